<?php
/**
 * Deactivating keeps every score, desktop and setting; deleting the plugin (WordPress runs its
 * uninstall.php in a request of its own, the plugin inactive, none of its code loaded) leaves
 * no table, no option and no counter behind, the desktops' table included, and the plugin
 * installed again starts with no desktop. Runs last: it ends with the plugin active again, on
 * an empty table.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Desktops;
use Qendral\Scores\Uplink_Key;
use Qendral\Scores\Version_Text;

final class UninstallTest extends ScoreTestCase {

	const PLUGIN = 'qendral-scores/qendral-scores.php';

	private static function leftovers(): array {
		global $wpdb;
		wp_cache_flush();
		return array(
			'tables'  => $wpdb->get_col( $wpdb->prepare( 'SHOW TABLES LIKE %s', '%qendral%' ) ),
			'options' => $wpdb->get_col( $wpdb->prepare( "SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE %s", '%qendral%' ) ),
		);
	}

	/**
	 * Runs `$code` as WordPress would in a request of its own; asserts it ran cleanly.
	 *
	 * @param string $code PHP statements.
	 */
	private function in_a_fresh_process( string $code ): void {
		$run = Site::php( 'require_once ABSPATH . "wp-admin/includes/plugin.php"; ' . $code );
		$this->assertSame( array( 0, '' ), array( $run['status'], $run['output'] ), $run['output'] );
	}

	public function test_deactivating_keeps_the_data_and_uninstalling_removes_it(): void {
		$id = $this->accepted( self::score( array( 'username' => 'BEFORE_UNINSTALL' ) ) )['id'];
		update_option( Version_Text::OPTION, '1.2' );
		update_option( Rate_Limit::OPTION, 5 );
		Site::upload( self::json( self::score() ), self::$key );
		global $wpdb;
		$this->assertSame( '1', $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Rate_Limit::table() ), 'a rate-limit counter' );
		$old_key = self::$key;
		// A site that never loaded this version since an update still has the single key.
		update_option( Uplink_Key::SINGLE_KEY_OPTION, Uplink_Key::digest( Uplink_Key::generate() ), false );

		$this->in_a_fresh_process( 'deactivate_plugins( "' . self::PLUGIN . '" );' );
		wp_cache_flush();
		$this->assertFalse( is_plugin_active( self::PLUGIN ) );
		$this->assertSame( 'BEFORE_UNINSTALL', self::row( $id )['username'] );
		$this->assertSame( '1.2', get_option( Version_Text::OPTION ) );
		$this->assertTrue( Desktops::any_in_use() );
		// Inactive, the route is gone.
		$this->assertSame( 404, Site::upload( self::json( self::score() ), self::$key )['status'] );

		$this->in_a_fresh_process( 'uninstall_plugin( "' . self::PLUGIN . '" );' );
		$this->assertSame(
			array(
				'tables'  => array(),
				'options' => array(),
			),
			self::leftovers()
		);

		// Installed again, it starts empty and refuses every upload, the old key's too, until
		// a desktop is added.
		$this->in_a_fresh_process( 'if ( null !== activate_plugin( "' . self::PLUGIN . '" ) ) { exit( 1 ); }' );
		$this->assertSame( 0, self::rows() );
		$this->assertFalse( Desktops::any_in_use() );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), $old_key )['status'] );
		update_option( Rate_Limit::OPTION, 0 );
		self::$key = self::new_desktop( 'after reinstalling' )['key'];
		$this->accepted( self::score() );
		$this->assertSame( 1, self::rows() );
	}
}
