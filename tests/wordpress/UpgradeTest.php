<?php
/**
 * A site that ran the plugin's first version (schema 1: the scores table alone, the rate
 * limit's counters in transients) is brought up to date when WordPress next loads the plugin,
 * or when it is activated: the scores, the key and the settings stay, the best scores are
 * filled in from the scores, the old counters go. Several requests arriving at once upgrade it
 * once between them.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Schema;
use Qendral\Scores\Store;

final class UpgradeTest extends ScoreTestCase {

	const PLUGIN = 'qendral-scores/qendral-scores.php';

	/** The scores table as version 1 made it. */
	const VERSION_1_TABLE = "CREATE TABLE %s (
  id bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  username varchar(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  operative char(64) CHARACTER SET ascii NOT NULL,
  wpm double NOT NULL,
  accuracy double NOT NULL,
  cpu_load double NOT NULL,
  ram_load double NOT NULL,
  start_time datetime NOT NULL,
  end_time datetime NOT NULL,
  received_at datetime NOT NULL,
  score_hash char(64) CHARACTER SET ascii NOT NULL,
  PRIMARY KEY  (id),
  UNIQUE KEY score_hash (score_hash),
  KEY operative_best (operative,wpm,id),
  KEY wpm_order (wpm,id),
  KEY received_at (received_at)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci";

	/** Version 1's scores: [username, wpm], in upload order. NEO's two 60s tie. */
	const VERSION_1_SCORES = array( array( 'NEO', 50.0 ), array( 'NEO', 60.0 ), array( 'TRINITY', 60.0 ), array( 'NEO', 60.0 ), array( 'neo', 70.25 ), array( 'MORPHEUS', 55.5 ), array( 'TRINITY', 12.0 ) );

	/**
	 * Puts the site back to what version 1 left: its table and rows, its schema option, two of
	 * its counters; none of version 2's tables.
	 */
	private static function as_version_1_left_it(): void {
		global $wpdb;
		foreach ( Schema::tables() as $table ) {
			$wpdb->query( "DROP TABLE IF EXISTS {$table}" );
		}
		$wpdb->query( sprintf( self::VERSION_1_TABLE, Store::table() ) );
		foreach ( self::VERSION_1_SCORES as $i => list( $name, $wpm ) ) {
			$wpdb->insert(
				Store::table(),
				array(
					'username'    => $name,
					'operative'   => hash( 'sha256', $name ),
					'wpm'         => $wpm,
					'accuracy'    => 97.5,
					'cpu_load'    => 10.0,
					'ram_load'    => 20.0,
					'start_time'  => '2026-12-20 22:00:00',
					'end_time'    => '2026-12-20 22:05:0' . $i,
					'received_at' => gmdate( 'Y-m-d H:i:s', time() - 100 + $i ),
					'score_hash'  => hash( 'sha256', 'version 1 score ' . $i ),
				)
			);
		}
		$minute = intdiv( time(), 60 );
		foreach ( array( 'a1b2', 'c3d4' ) as $address ) {
			add_option( "_transient_timeout_qendral_rl_{$address}_{$minute}", time() + 120, '', 'no' );
			add_option( "_transient_qendral_rl_{$address}_{$minute}", '3', '', 'no' );
		}
		update_option( Schema::OPTION, '1' );
		wp_cache_flush();
	}

	private static function indexes(): array {
		global $wpdb;
		return array_values( array_unique( $wpdb->get_col( 'SHOW INDEX FROM ' . Store::table(), 2 ) ) );
	}

	/**
	 * Several requests at once, the first after the plugin's files were replaced.
	 *
	 * @param int $count How many.
	 */
	private function requests_at_once( int $count ): void {
		$handles = array();
		$multi   = curl_multi_init();
		for ( $i = 0; $i < $count; ++$i ) {
			$handles[] = curl_init( getenv( 'QENDRAL_SITE_ORIGIN' ) . '/wp-json/qendral/v1/leaderboard' );
			curl_setopt_array(
				end( $handles ),
				array(
					CURLOPT_RETURNTRANSFER => true,
					CURLOPT_CAINFO         => getenv( 'QENDRAL_SITE_CA' ),
				)
			);
			curl_multi_add_handle( $multi, end( $handles ) );
		}
		do {
			curl_multi_exec( $multi, $running );
			curl_multi_select( $multi, 1.0 );
		} while ( $running );
		foreach ( $handles as $curl ) {
			$this->assertSame( 200, curl_getinfo( $curl, CURLINFO_RESPONSE_CODE ) );
			curl_multi_remove_handle( $multi, $curl );
		}
		curl_multi_close( $multi );
	}

	public function test_loading_the_plugin_brings_a_version_1_site_up_to_date(): void {
		update_option( Rate_Limit::OPTION, 9 );
		self::as_version_1_left_it();
		$reports = Site::reports_during( fn() => $this->requests_at_once( 8 ) );
		$this->assert_brought_up_to_date( $reports );
	}

	public function test_activating_the_plugin_brings_a_version_1_site_up_to_date(): void {
		update_option( Rate_Limit::OPTION, 9 );
		deactivate_plugins( self::PLUGIN );
		self::as_version_1_left_it();
		$reports = Site::reports_during(
			function () {
				$run = Site::php( 'require_once ABSPATH . "wp-admin/includes/plugin.php"; exit( null === activate_plugin( "' . self::PLUGIN . '" ) ? 0 : 1 );' );
				$this->assertSame( array( 0, '' ), array( $run['status'], $run['output'] ) );
			}
		);
		$this->assert_brought_up_to_date( $reports );
	}

	/**
	 * The site has version 2's layout with version 1's data, and no trace of version 1's
	 * counters; the upgrade made PHP report nothing.
	 *
	 * @param string[] $reports What PHP reported meanwhile.
	 */
	private function assert_brought_up_to_date( array $reports ): void {
		global $wpdb;
		$this->assertSame( array(), preg_grep( '#qendral-scores|database error#', $reports ) );
		wp_cache_flush();
		$this->assertSame( Schema::VERSION, get_option( Schema::OPTION ) );
		$this->assertSame( count( self::VERSION_1_SCORES ), self::rows() );
		$this->assertSame( array( 'PRIMARY', 'score_hash', 'operative_best', 'received_at', 'wpm_recent' ), self::indexes() );
		$this->assertSame( array(), $wpdb->get_col( "SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE '%qendral\\_rl\\_%'" ) );
		$this->assertSame( '9', (string) get_option( Rate_Limit::OPTION ) );

		// The best scores were filled in: the board and the ranks are version 1's scores'.
		$board = json_decode( Site::request( 'GET', '/wp-json/qendral/v1/leaderboard' )['body'], true );
		$this->assertSame(
			array( array( 'neo', 70.25 ), array( 'NEO', 60.0 ), array( 'TRINITY', 60.0 ), array( 'MORPHEUS', 55.5 ) ),
			array_map( fn( $row ) => array( $row['operative'], (float) $row['wpm'] ), $board )
		);
		$this->assertSame( array( 2, 3, 5, 6 ), array_map( 'intval', $wpdb->get_col( 'SELECT score_id FROM ' . Store::best_table() . ' ORDER BY score_id' ) ) );
		// Version 1's key still works.
		update_option( Rate_Limit::OPTION, 0 );
		$this->assertSame( 4, $this->accepted( self::score( array( 'username' => 'TANK', 'wpm' => 58.0 ) ) )['rank'] );
	}
}
