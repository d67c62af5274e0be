<?php
/**
 * Removes everything the plugin keeps: its tables, its options and its cached boards.
 * WordPress runs this file when the plugin is deleted from the Plugins screen, with the plugin
 * inactive: none of its code is loaded but what this file loads.
 *
 * @package Qendral\Scores
 */

defined( 'WP_UNINSTALL_PLUGIN' ) || exit;

require_once __DIR__ . '/includes/load.php';

if ( is_multisite() ) {
	// Every site of the network: get_sites() stops at 100 unless told otherwise.
	foreach ( get_sites(
		array(
			'fields' => 'ids',
			'number' => 0,
		)
	) as $qendral_site_id ) {
		switch_to_blog( $qendral_site_id );
		\Qendral\Scores\Schema::uninstall();
		restore_current_blog();
	}
} else {
	\Qendral\Scores\Schema::uninstall();
}
