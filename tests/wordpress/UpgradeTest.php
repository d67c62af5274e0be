<?php
/**
 * A site that ran an earlier version of the plugin is brought up to date when WordPress next
 * loads the plugin, or when it is activated, the scores and settings kept. From version 1.0
 * (schema 1: the scores table alone, the rate limit's counters in transients) the best scores
 * are filled in from the scores and the old counters go; from 1.0 and 1.1 (schema 2) the single
 * key of the site becomes the desktop "Desktop 1", so the desktops holding it keep uploading;
 * from 1.3 (schema 4) each operative's missions are counted and summed up per day.
 * Several requests arriving at once upgrade it once between them.
 */

namespace Qendral\Tests;

use Qendral\Scores\Board;
use Qendral\Scores\History;
use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Schema;
use Qendral\Scores\Desktops;
use Qendral\Scores\Uplink_Key;
use Qendral\Scores\Tables;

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

	/** The scores table as version 1.1 made it (schema 2). */
	const VERSION_1_1_TABLES = array(
		'scores'   => "CREATE TABLE %s (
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
  KEY wpm_recent (wpm,received_at,operative),
  KEY received_at (received_at)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
		'best'     => "CREATE TABLE %s (
  operative char(64) CHARACTER SET ascii NOT NULL,
  score_id bigint(20) unsigned NOT NULL,
  wpm double NOT NULL,
  PRIMARY KEY  (operative),
  KEY board (wpm,score_id)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
		'counts'   => "CREATE TABLE %s (
  bucket smallint(5) unsigned NOT NULL,
  operatives int(10) NOT NULL,
  PRIMARY KEY  (bucket)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
		'counters' => "CREATE TABLE %s (
  client char(64) CHARACTER SET ascii NOT NULL,
  minute int(10) unsigned NOT NULL,
  hits int(10) unsigned NOT NULL,
  PRIMARY KEY  (client,minute),
  KEY minute (minute)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
	);

	/** The site's single key, as versions 1.0 and 1.1 had it. */
	private static $single_key;

	/** Version 1's scores: [username, wpm], in upload order. NEO's two 60s tie. */
	const VERSION_1_SCORES = array( array( 'NEO', 50.0 ), array( 'NEO', 60.0 ), array( 'TRINITY', 60.0 ), array( 'NEO', 60.0 ), array( 'neo', 70.25 ), array( 'MORPHEUS', 55.5 ), array( 'TRINITY', 12.0 ) );

	/**
	 * Removes every table of the plugin's and makes the single key of versions 1.0 and 1.1.
	 */
	private static function without_any_table(): void {
		global $wpdb;
		foreach ( Schema::tables() as $table ) {
			$wpdb->query( "DROP TABLE IF EXISTS {$table}" );
		}
		self::$single_key = Uplink_Key::generate();
		update_option( Uplink_Key::SINGLE_KEY_OPTION, Uplink_Key::digest( self::$single_key ), false );
	}

	/**
	 * Adds version 1's scores to the scores table, as uploads made them.
	 */
	private static function with_version_1_scores(): void {
		global $wpdb;
		foreach ( self::VERSION_1_SCORES as $i => list( $name, $wpm ) ) {
			$wpdb->insert(
				Tables::name( 'scores' ),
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
	}

	/**
	 * Puts the site back to what version 1 left: its table and rows, its key, its schema
	 * option, two of its counters; none of the later tables.
	 */
	private static function as_version_1_left_it(): void {
		global $wpdb;
		self::without_any_table();
		$wpdb->query( sprintf( self::VERSION_1_TABLE, Tables::name( 'scores' ) ) );
		self::with_version_1_scores();
		$minute = intdiv( time(), 60 );
		foreach ( array( 'a1b2', 'c3d4' ) as $address ) {
			add_option( "_transient_timeout_qendral_rl_{$address}_{$minute}", time() + 120, '', 'no' );
			add_option( "_transient_qendral_rl_{$address}_{$minute}", '3', '', 'no' );
		}
		update_option( Schema::OPTION, '1' );
		wp_cache_flush();
	}

	/**
	 * Puts the site back to what version 1.1 left: its tables, the scores with their best
	 * scores and counts, its key and its schema option; no desktops' table.
	 */
	private static function as_version_1_1_left_it(): void {
		global $wpdb;
		self::without_any_table();
		$tables = array(
			'scores'   => Tables::name( 'scores' ),
			'best'     => Tables::name( 'best_scores' ),
			'counts'   => Tables::name( 'best_counts' ),
			'counters' => Tables::name( 'rate_counters' ),
		);
		foreach ( $tables as $which => $table ) {
			$wpdb->query( sprintf( self::VERSION_1_1_TABLES[ $which ], $table ) );
		}
		self::with_version_1_scores();
		$wpdb->query( "INSERT INTO {$tables['best']} (operative, score_id, wpm) SELECT s.operative, MIN(s.id), s.wpm FROM {$tables['scores']} s JOIN (SELECT operative, MAX(wpm) AS wpm FROM {$tables['scores']} GROUP BY operative) m ON m.operative = s.operative AND m.wpm = s.wpm GROUP BY s.operative, s.wpm" );
		$wpdb->query( "INSERT INTO {$tables['counts']} (bucket, operatives) SELECT FLOOR(wpm), COUNT(*) FROM {$tables['best']} GROUP BY FLOOR(wpm)" );
		update_option( Schema::OPTION, '2' );
		wp_cache_flush();
	}

	/**
	 * The scores table's indexes, by name, sorted.
	 */
	private static function indexes(): array {
		global $wpdb;
		$names = array_values( array_unique( $wpdb->get_col( 'SHOW INDEX FROM ' . Tables::name( 'scores' ), 2 ) ) );
		sort( $names );
		return $names;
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

	/**
	 * The sites an earlier version left.
	 */
	public function earlier_versions(): array {
		return array(
			'1.0' => array( 'as_version_1_left_it' ),
			'1.1' => array( 'as_version_1_1_left_it' ),
		);
	}

	/**
	 * @dataProvider earlier_versions
	 */
	public function test_loading_the_plugin_brings_the_site_up_to_date( string $left ): void {
		update_option( Rate_Limit::OPTION, 9 );
		self::$left();
		$reports = Site::reports_during( fn() => $this->requests_at_once( 8 ) );
		$this->assert_brought_up_to_date( $reports );
	}

	/**
	 * @dataProvider earlier_versions
	 */
	public function test_activating_the_plugin_brings_the_site_up_to_date( string $left ): void {
		update_option( Rate_Limit::OPTION, 9 );
		deactivate_plugins( self::PLUGIN );
		self::$left();
		$reports = Site::reports_during(
			function () {
				$run = Site::php( 'require_once ABSPATH . "wp-admin/includes/plugin.php"; exit( null === activate_plugin( "' . self::PLUGIN . '" ) ? 0 : 1 );' );
				$this->assertSame( array( 0, '' ), array( $run['status'], $run['output'] ) );
			}
		);
		$this->assert_brought_up_to_date( $reports );
	}

	/**
	 * An earlier version of the plugin beside this one, from its zip in fixtures/, as a plugin of
	 * its own (the folder qendral-scores-VERSION); returns its plugin file. One of the two is
	 * active at a time, as a site rolled back or brought up to date has one of them.
	 *
	 * @param string $version The version: 1.1.0, 1.2.0 or 1.3.0.
	 */
	private static function earlier_plugin( string $version ): string {
		$folder = WP_PLUGIN_DIR . "/qendral-scores-{$version}";
		if ( ! is_dir( $folder ) ) {
			$work = sys_get_temp_dir() . '/qendral-plugin-' . $version . '-' . getmypid();
			exec( 'python3 -c ' . escapeshellarg( 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' ) . ' ' . escapeshellarg( __DIR__ . "/fixtures/qendral-scores-{$version}.zip" ) . ' ' . escapeshellarg( $work ), $output, $status );
			if ( 0 !== $status || ! rename( $work . '/qendral-scores', $folder ) ) {
				throw new \RuntimeException( "the plugin's version {$version} could not be put beside this one" );
			}
			rmdir( $work );
		}
		return "qendral-scores-{$version}/qendral-scores.php";
	}

	/**
	 * Removes an earlier version that earlier_plugin() put beside this one.
	 *
	 * @param string $plugin Its plugin file.
	 */
	private static function remove_plugin( string $plugin ): void {
		$files = new \RecursiveIteratorIterator( new \RecursiveDirectoryIterator( WP_PLUGIN_DIR . '/' . dirname( $plugin ), \FilesystemIterator::SKIP_DOTS ), \RecursiveIteratorIterator::CHILD_FIRST );
		foreach ( $files as $file ) {
			$file->isDir() ? rmdir( $file->getPathname() ) : unlink( $file->getPathname() );
		}
		rmdir( WP_PLUGIN_DIR . '/' . dirname( $plugin ) );
	}

	/**
	 * Deactivates the version `$from` and activates `$to`, each in a request of its own, as a
	 * site owner who rolls the plugin back or forward does.
	 *
	 * @param string $from The active version's plugin file.
	 * @param string $to   The other's.
	 */
	private function switch_plugin( string $from, string $to ): void {
		foreach ( array( 'deactivate_plugins( "' . $from . '" ); exit( 0 );', 'exit( null === activate_plugin( "' . $to . '" ) ? 0 : 1 );' ) as $step ) {
			$run = Site::php( 'require_once ABSPATH . "wp-admin/includes/plugin.php"; ' . $step );
			$this->assertSame( array( 0, '' ), array( $run['status'], $run['output'] ), $run['output'] );
		}
		wp_cache_flush();
	}

	/**
	 * The answers to an upload with each of `$keys`.
	 *
	 * @param string[] $keys The keys.
	 * @return int[]
	 */
	private static function statuses_of( array $keys ): array {
		return array_map( fn( $key ) => Site::upload( self::json( self::score() ), $key )['status'], $keys );
	}

	public function test_a_rollback_to_1_1_keeps_the_single_key_and_the_upgrade_after_it_adds_no_desktop(): void {
		global $wpdb;
		$old = self::earlier_plugin( '1.1.0' );
		self::as_version_1_1_left_it();
		$this->requests_at_once( 1 );
		$first = self::$single_key;
		$lab   = self::new_desktop( 'Lab PC 1' )['key'];
		$this->assertSame( array( 200, 200 ), self::statuses_of( array( $first, $lab ) ) );
		try {
			// Rolled back, 1.1 still takes its single key; it knows no other desktop.
			$this->switch_plugin( self::PLUGIN, $old );
			$this->assertSame( '2', get_option( Schema::OPTION ) );
			$this->assertSame( array( 200, 401 ), self::statuses_of( array( $first, $lab ) ) );
			// 1.1 makes a new key, which stops the old one.
			$second = trim( Site::php( 'echo \\Qendral\\Scores\\Uplink_Key::rotate();' )['output'] );
			$this->assertTrue( Uplink_Key::well_formed( $second ), $second );
			$this->assertSame( array( 401, 200 ), self::statuses_of( array( $first, $second ) ) );

			// Up to date again: still one "Desktop 1", holding 1.1's new key, and the others.
			$this->switch_plugin( $old, self::PLUGIN );
			$this->assertSame( Schema::VERSION, get_option( Schema::OPTION ) );
			$this->assertSame( array( 'Desktop 1', 'Lab PC 1' ), $wpdb->get_col( 'SELECT name FROM ' . Tables::name( 'desktops' ) . ' WHERE revoked_at IS NULL ORDER BY id' ) );
			$this->assertSame( array( 401, 200, 200 ), self::statuses_of( array( $first, $second, $lab ) ) );

			// Revoked, the single key is gone for good: a rollback does not bring it back.
			$this->assertTrue( Desktops::revoke( (int) $wpdb->get_var( 'SELECT id FROM ' . Tables::name( 'desktops' ) . " WHERE name = 'Desktop 1'" ) ) );
			$this->switch_plugin( self::PLUGIN, $old );
			$this->assertSame( array( 401 ), self::statuses_of( array( $second ) ) );
			$this->switch_plugin( $old, self::PLUGIN );
			$this->assertSame( array( 401, 200 ), self::statuses_of( array( $second, $lab ) ) );
		} finally {
			if ( is_plugin_active( $old ) ) {
				$this->switch_plugin( $old, self::PLUGIN );
			}
			self::remove_plugin( $old );
		}
	}

	public function test_an_upgrade_from_1_2_keeps_every_desktop_and_compares_names_from_then_on(): void {
		global $wpdb;
		$old = self::earlier_plugin( '1.2.0' );
		try {
			// A site of 1.1 with its key that 1.2 brought up to date.
			self::without_any_table();
			$this->switch_plugin( self::PLUGIN, $old );
			// 1.2 took names that differ by nothing to see, and the same name twice at once.
			$names = array( 'Race PC', 'Race PC', 'Lab PC 7', "Lab\u{00A0}PC 7" );
			$made  = Site::php( 'echo json_encode( array_map( fn( $name ) => \\Qendral\\Scores\\Desktops::add( $name )["key"], json_decode( ' . var_export( json_encode( $names ), true ) . ' ) ) );' );
			$keys  = json_decode( $made['output'], true );
			$this->assertCount( 4, $keys, $made['output'] );
			$this->switch_plugin( $old, self::PLUGIN );
		} finally {
			if ( is_plugin_active( $old ) ) {
				$this->switch_plugin( $old, self::PLUGIN );
			}
			self::remove_plugin( $old );
		}
		$this->assertSame( Schema::VERSION, get_option( Schema::OPTION ) );
		// Every desktop goes on uploading, "Desktop 1" (the single key, adopted by 1.2) too.
		$this->assertSame( array( 200, 200, 200, 200, 200 ), self::statuses_of( array_merge( $keys, array( self::$single_key ) ) ) );
		// Those names are taken from now on, each in every look.
		foreach ( array( 'Race PC', 'Lab PC 7', "Lab \u{2060}PC 7", 'Desktop 1' ) as $name ) {
			$refused = Desktops::parse_name( $name );
			$this->assertSame( 'qendral_desktop_name_taken', is_wp_error( $refused ) ? $refused->get_error_code() : $refused, $name );
		}
		$this->assertSame( 5, (int) $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Tables::name( 'desktops' ) . ' WHERE revoked_at IS NULL' ) );
	}

	public function test_an_upgrade_from_1_3_sums_up_each_operatives_missions(): void {
		global $wpdb;
		$old = self::earlier_plugin( '1.3.0' );
		try {
			self::without_any_table();
			$this->switch_plugin( self::PLUGIN, $old );
			$this->assertSame( '4', get_option( Schema::OPTION ) );
			// Scores uploaded to 1.3.0 from a desktop of its own.
			$key = trim( Site::php( 'echo \\Qendral\\Scores\\Desktops::add( "Lab PC 13" )["key"];' )['output'] );
			foreach ( array( array( 'NEO', 40.0 ), array( 'NEO', 55.0 ), array( 'NEO', 50.0 ), array( 'Émile', 60.0 ), array( 'TANK', 30.0 ) ) as list( $name, $wpm ) ) {
				$this->assertSame(
					200,
					Site::upload(
						self::json(
							self::score(
								array(
									'username' => $name,
									'wpm'      => $wpm,
								)
							)
						),
						$key
					)['status']
				);
			}
			// The first of them three days ago.
			$wpdb->query( $wpdb->prepare( 'UPDATE ' . Tables::name( 'scores' ) . ' SET received_at = %s ORDER BY id LIMIT 1', gmdate( 'Y-m-d H:i:s', time() - 3 * DAY_IN_SECONDS ) ) );
			$this->switch_plugin( $old, self::PLUGIN );
		} finally {
			if ( is_plugin_active( $old ) ) {
				$this->switch_plugin( $old, self::PLUGIN );
			}
			self::remove_plugin( $old );
		}
		$this->assertSame( Schema::VERSION, get_option( Schema::OPTION ) );
		$this->assertSame( array( 'PRIMARY', 'operative_best', 'operative_recent', 'received_at', 'score_hash', 'wpm_recent' ), self::indexes() );
		$history = History::of( 'NEO' );
		$this->assertSame( 3, $history['missions'] );
		$this->assertSame( 55.0, $history['best']['wpm'] );
		$this->assertSame(
			array( gmdate( 'Y-m-d', time() - 3 * DAY_IN_SECONDS ), gmdate( 'Y-m-d' ), gmdate( 'Y-m-d' ) ),
			array_column( $history['points'], 'day' )
		);
		$this->assertSame( array( 'Émile' ), array_column( Board::found( 'é' )['rows'], 'operative' ) );
		$this->assertSame( 200, Site::request( 'GET', '/wp-json/qendral/v1/operatives/TANK' )['status'] );
		// The desktop goes on uploading, and its next score is counted in.
		$this->assertSame( 200, Site::upload( self::json( self::score( array( 'username' => 'NEO' ) ) ), $key )['status'] );
		$this->assertSame( 4, History::of( 'NEO' )['missions'] );
	}

	/**
	 * The site has this version's layout with the earlier version's data, the single key as
	 * "Desktop 1", and no trace of version 1's counters; the upgrade made PHP report nothing.
	 *
	 * @param string[] $reports What PHP reported meanwhile.
	 */
	private function assert_brought_up_to_date( array $reports ): void {
		global $wpdb;
		$this->assertSame( array(), preg_grep( '#qendral-scores|database error#', $reports ) );
		wp_cache_flush();
		$this->assertSame( Schema::VERSION, get_option( Schema::OPTION ) );
		$this->assertSame( count( self::VERSION_1_SCORES ), self::rows() );
		$this->assertSame( array( 'PRIMARY', 'operative_best', 'operative_recent', 'received_at', 'score_hash', 'wpm_recent' ), self::indexes() );
		$this->assertSame( array_fill( 0, count( self::VERSION_1_SCORES ), '0' ), $wpdb->get_col( 'SELECT desktop_id FROM ' . Tables::name( 'scores' ) ), 'the desktop of an earlier score is unknown' );
		$this->assertSame( array(), $wpdb->get_col( "SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE '%qendral\\_rl\\_%'" ) );
		$this->assertSame( '9', (string) get_option( Rate_Limit::OPTION ) );

		// The best scores were filled in: the board and the ranks are version 1's scores'.
		$board = json_decode( Site::request( 'GET', '/wp-json/qendral/v1/leaderboard' )['body'], true );
		$this->assertSame(
			array( array( 'neo', 70.25 ), array( 'NEO', 60.0 ), array( 'TRINITY', 60.0 ), array( 'MORPHEUS', 55.5 ) ),
			array_map( fn( $row ) => array( $row['operative'], (float) $row['wpm'] ), $board )
		);
		$this->assertSame( array( 2, 3, 5, 6 ), array_map( 'intval', $wpdb->get_col( 'SELECT score_id FROM ' . Tables::name( 'best_scores' ) . ' ORDER BY score_id' ) ) );
		// The single key is the first desktop's, and still works.
		$desktops = $wpdb->get_results( 'SELECT id, name, key_hash, revoked_at FROM ' . Tables::name( 'desktops' ), ARRAY_A );
		$this->assertCount( 1, $desktops );
		$this->assertSame( array( 'Desktop 1', Uplink_Key::digest( self::$single_key ), null, 0 ), array( $desktops[0]['name'], $desktops[0]['key_hash'], $desktops[0]['revoked_at'], Desktops::uploads( (int) $desktops[0]['id'] ) ) );
		// The single key's option is kept for a rollback, and names the desktop that took it.
		$this->assertSame( Uplink_Key::digest( self::$single_key ), get_option( Uplink_Key::SINGLE_KEY_OPTION ) );
		$this->assertSame( (int) $desktops[0]['id'], (int) get_option( Uplink_Key::ADOPTED_OPTION ) );
		update_option( Rate_Limit::OPTION, 0 );
		self::$key = self::$single_key;
		$stored    = $this->accepted( self::score( array( 'username' => 'TANK', 'wpm' => 58.0 ) ) );
		$this->assertSame( 4, $stored['rank'] );
		$this->assertSame( $desktops[0]['id'], self::row( $stored['id'] )['desktop_id'] );
		$this->assertSame( 1, Desktops::uploads( (int) $desktops[0]['id'] ) );

		// Run again, the upgrade changes nothing.
		$again = Site::php( 'exit( \\Qendral\\Scores\\Schema::install() ? 0 : 1 );' );
		$this->assertSame( array( 0, '' ), array( $again['status'], $again['output'] ) );
		$this->assertSame( '1', $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Tables::name( 'desktops' ) ) );
		$this->assertSame( count( self::VERSION_1_SCORES ) + 1, self::rows() );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::$single_key )['status'] );
	}
}
