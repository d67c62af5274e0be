<?php
/**
 * Removes everything the plugin keeps: the scores table, its options and its rate-limit
 * counters. WordPress runs this file when the plugin is deleted from the Plugins screen.
 *
 * @package Qendral\Scores
 */

defined( 'WP_UNINSTALL_PLUGIN' ) || exit;

require_once __DIR__ . '/includes/class-store.php';
require_once __DIR__ . '/includes/class-uplink-key.php';
require_once __DIR__ . '/includes/class-rate-limit.php';

/**
 * Removes this site's table, options and counters.
 */
function qendral_scores_uninstall_site(): void {
	global $wpdb;
	\Qendral\Scores\Store::drop();
	foreach ( \Qendral\Scores\Store::option_names() as $option ) {
		delete_option( $option );
	}
	// The counters are transients; without an object cache they live in the options table.
	$prefix = '_transient_' . \Qendral\Scores\Rate_Limit::TRANSIENT_PREFIX;
	$names  = $wpdb->get_col(
		$wpdb->prepare(
			"SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE %s",
			$wpdb->esc_like( $prefix ) . '%'
		)
	);
	foreach ( $names as $name ) {
		delete_transient( substr( $name, strlen( '_transient_' ) ) );
	}
}

if ( is_multisite() ) {
	foreach ( get_sites( array( 'fields' => 'ids' ) ) as $qendral_site_id ) {
		switch_to_blog( $qendral_site_id );
		qendral_scores_uninstall_site();
		restore_current_blog();
	}
} else {
	qendral_scores_uninstall_site();
}
