<?php
/**
 * Deactivating keeps every score and setting; uninstalling leaves no table, no option and no
 * counter behind. Runs last: it ends with the plugin active again, on an empty table.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Store;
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

	public function test_deactivating_keeps_the_data_and_uninstalling_removes_it(): void {
		$id = $this->accepted( self::score( array( 'username' => 'BEFORE_UNINSTALL' ) ) )['id'];
		update_option( Version_Text::OPTION, '1.2' );
		update_option( Rate_Limit::OPTION, 5 );
		Site::upload( self::json( self::score() ), self::$key ); // leaves a rate-limit counter

		deactivate_plugins( self::PLUGIN );
		wp_cache_flush();
		$this->assertFalse( is_plugin_active( self::PLUGIN ) );
		$this->assertSame( 'BEFORE_UNINSTALL', self::row( $id )['username'] );
		$this->assertSame( '1.2', get_option( Version_Text::OPTION ) );
		$this->assertTrue( Uplink_Key::exists() );
		$this->assertNotEmpty( preg_grep( '/^_transient_qendral_rl_/', self::leftovers()['options'] ) );
		// Inactive, the route is gone.
		$this->assertSame( 404, Site::upload( self::json( self::score() ), self::$key )['status'] );

		uninstall_plugin( self::PLUGIN );
		$this->assertSame(
			array(
				'tables'  => array(),
				'options' => array(),
			),
			self::leftovers()
		);

		// Installed again, it starts empty and refuses uploads until a key is generated.
		$this->assertNull( activate_plugin( self::PLUGIN ) );
		$this->assertSame( 0, self::rows() );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), self::$key )['status'] );
		update_option( Rate_Limit::OPTION, 0 );
		self::$key = Uplink_Key::rotate();
		$this->accepted( self::score() );
		$this->assertSame( 1, self::rows() );
	}
}
