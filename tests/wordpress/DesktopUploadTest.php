<?php
/**
 * End to end, as a site owner and a desktop user do it: the owner sets the latest version and
 * adds the desktop "Lab PC 3" through the admin screens (a logged-in session over HTTPS) and
 * takes the uplink.conf the page offers; the user puts it in the user settings folder and
 * starts the program (tests/e2e/wordpress_upload_test, on the test X server) with no score
 * server variable in its environment. The program shows the site's version, records a mission
 * and uploads it; the admin list of recent scores names "Lab PC 3", and the leaderboard page,
 * rendered by headless Chromium, shows the score. Two more runs upload two more missions of the
 * same operative, and its page, followed from the board's link, shows three points and the
 * best of them. After "Revoke", the program's next upload from that desktop fails while another
 * desktop's still goes through.
 *
 * scripts/test-plugin names the program in QENDRAL_DESKTOP_PROGRAM; without it, the class is
 * skipped.
 */

namespace Qendral\Tests;

use Qendral\Scores\Desktops;
use Qendral\Scores\Tables;

final class DesktopUploadTest extends ScoreTestCase {

	/** The version the site announces; the program's own is older. */
	const LATEST = '1.2';

	/** How long one run of the program may take, in seconds. */
	const RUN_LIMIT = 180;

	private static $admin;

	/**
	 * The folders made for the desktops' users, removed at the end.
	 *
	 * @var string[]
	 */
	private static $homes = array();

	public static function setUpBeforeClass(): void {
		if ( ! getenv( 'QENDRAL_DESKTOP_PROGRAM' ) ) {
			self::markTestSkipped( 'no program to run (scripts/test-plugin names it in QENDRAL_DESKTOP_PROGRAM)' );
		}
		parent::setUpBeforeClass();
		self::$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
	}

	public static function tearDownAfterClass(): void {
		foreach ( self::$homes as $home ) {
			exec( 'rm -rf ' . escapeshellarg( $home ) );
		}
	}

	/**
	 * Adds a desktop as the site owner does; returns its id, the key shown and the file offered.
	 *
	 * @param string $name The desktop's name.
	 */
	private function add_as_the_site_owner( string $name ): array {
		$answer = DesktopsPageTest::add_through_the_page( self::$admin, $name );
		$this->assertSame( 200, $answer['status'] );
		$key  = DesktopsPageTest::shown_key( $answer );
		$file = DesktopsPageTest::offered_file( $answer );
		$this->assertNotNull( $key, $answer['body'] );
		$this->assertNotNull( $file );
		// The list shows it, in use.
		$listed = preg_match( '#<tr data-desktop="(\d+)">\s*<td class="qendral-desktop__name"[^>]*>' . preg_quote( esc_html( $name ), '#' ) . '</td>(?:(?!</tr>).)*value="revoke_desktop"#s', $answer['body'], $row );
		$this->assertSame( 1, $listed, $answer['body'] );
		return array(
			'id'   => (int) $row[1],
			'key'  => $key,
			'file' => $file,
		);
	}

	/**
	 * A home folder for a user of the desktop, with `$file` as the user's uplink.conf. The
	 * site's certificate comes from a certificate authority of its own: as the file's comment
	 * says, the user saves that authority's PEM file beside it and names it in `ca_file`.
	 *
	 * @param string $file The file the site offered.
	 */
	private static function home_with( string $file ): string {
		$home = sys_get_temp_dir() . '/qendral-desktop-' . bin2hex( random_bytes( 6 ) );
		mkdir( $home . '/.config/qendral-terminal', 0700, true );
		chmod( $home, 0700 );
		chmod( $home . '/.config', 0700 );
		self::$homes[] = $home;
		$folder        = $home . '/.config/qendral-terminal';
		copy( getenv( 'QENDRAL_SITE_CA' ), $folder . '/site-ca.pem' );
		file_put_contents( $folder . '/uplink.conf', $file . "ca_file = site-ca.pem\n" );
		chmod( $folder . '/uplink.conf', 0600 );
		return $home;
	}

	/**
	 * Runs the program's test `$test` as the user of `$home`, with an environment of the
	 * display, the search path and the user's folders only; asserts it passed.
	 *
	 * @param string $home      The user's home folder.
	 * @param string $test      AMissionTypedElsewhereIsUploadedToThePlugin or
	 *                          AnUploadTheSiteRefusesShowsTheFailure.
	 * @param string $operative The operative id to type.
	 */
	private function run_program( string $home, string $test, string $operative ): void {
		$environment = array(
			'PATH'                      => getenv( 'PATH' ),
			'DISPLAY'                   => (string) getenv( 'DISPLAY' ),
			'HOME'                      => $home,
			'XDG_CONFIG_HOME'           => $home . '/.config',
			// No machine-wide settings file of this machine's is read.
			'XDG_CONFIG_DIRS'           => $home . '/no-machine-settings',
			'LANG'                      => 'C.UTF-8',
			'QT_QPA_PLATFORM'           => 'xcb',
			'SDL_AUDIODRIVER'           => 'dummy',
			'QENDRAL_DESKTOP_OPERATIVE' => $operative,
			'QENDRAL_DESKTOP_LATEST'    => self::LATEST,
			'QENDRAL_DESKTOP_ORIGIN'    => getenv( 'QENDRAL_SITE_ORIGIN' ),
		);
		if ( getenv( 'XAUTHORITY' ) ) {
			$environment['XAUTHORITY'] = getenv( 'XAUTHORITY' );
		}
		$log     = $home . '/program.log';
		$command = array( getenv( 'QENDRAL_DESKTOP_PROGRAM' ), '--gtest_brief=1', '--gtest_filter=WordPressUpload.' . $test );
		$process = proc_open( $command, array( 0 => array( 'file', '/dev/null', 'r' ), 1 => array( 'file', $log, 'w' ), 2 => array( 'file', $log, 'a' ) ), $pipes, $home, $environment );
		$this->assertIsResource( $process );
		// Only the first look after the end tells the exit status.
		$until  = microtime( true ) + self::RUN_LIMIT;
		$status = proc_get_status( $process );
		while ( $status['running'] && microtime( true ) < $until ) {
			usleep( 100000 );
			$status = proc_get_status( $process );
		}
		if ( $status['running'] ) {
			proc_terminate( $process, SIGKILL );
		}
		proc_close( $process );
		$output = (string) file_get_contents( $log );
		$this->assertFalse( $status['running'], 'the program did not end within ' . self::RUN_LIMIT . " s:\n" . $output );
		$this->assertSame( 0, $status['exitcode'], $output );
		$this->assertStringContainsString( '[  PASSED  ] 1 test', $output );
	}

	/**
	 * The rows of the recent scores on the settings page: operative => desktop, as shown.
	 */
	private static function recent_scores_listed(): array {
		preg_match_all( '#<td class="qendral-scores__operative"[^>]*>([^<]*)</td>\s*<td class="qendral-scores__desktop"[^>]*>\s*([^<]*?)\s*</td>#', self::$admin->page()['body'], $rows, PREG_SET_ORDER );
		return array_column( $rows, 2, 1 );
	}

	private static function scores_of( string $operative ): array {
		global $wpdb;
		return $wpdb->get_results( $wpdb->prepare( 'SELECT * FROM ' . Tables::name( 'scores' ) . ' WHERE username = %s', $operative ), ARRAY_A );
	}

	private static function new_operative(): string {
		return 'NEO_' . strtoupper( bin2hex( random_bytes( 2 ) ) );
	}

	/**
	 * Runs headless Chromium on the page with `$arguments`; returns its standard output.
	 *
	 * @param string   $path      The page.
	 * @param string[] $arguments More options.
	 */
	private static function chromium( string $path, array $arguments ): string {
		$profile = sys_get_temp_dir() . '/qendral-chromium-' . bin2hex( random_bytes( 6 ) );
		mkdir( $profile, 0700 );
		$command = array_merge( Browser::options( $profile ), $arguments, array( getenv( 'QENDRAL_SITE_ORIGIN' ) . $path ) );
		$process = proc_open( $command, array( 1 => array( 'pipe', 'w' ), 2 => array( 'file', $profile . '.log', 'w' ) ), $pipes, $profile );
		$output  = stream_get_contents( $pipes[1] );
		fclose( $pipes[1] );
		$status = proc_close( $process );
		$log    = (string) @file_get_contents( $profile . '.log' ); // phpcs:ignore
		@unlink( $profile . '.log' ); // phpcs:ignore
		exec( 'rm -rf ' . escapeshellarg( $profile ) );
		if ( 0 !== $status ) {
			throw new \RuntimeException( "chromium exited with {$status}: {$log}" );
		}
		return $output;
	}

	public function test_lab_pc_3_uploads_with_the_file_the_site_offered(): array {
		$saved = self::$admin->browse( 'save_settings', array( 'latest_version' => self::LATEST ) );
		$this->assertStringContainsString( 'Settings saved.', $saved['body'] );
		$lab = $this->add_as_the_site_owner( 'Lab PC 3' );
		DesktopsPageTest::assert_a_file_the_desktop_takes( $lab['file'], $lab['key'] );
		$lab['home'] = self::home_with( $lab['file'] );

		$operative = self::new_operative();
		$this->run_program( $lab['home'], 'AMissionTypedElsewhereIsUploadedToThePlugin', $operative );

		$rows = self::scores_of( $operative );
		$this->assertCount( 1, $rows );
		$row = $rows[0];
		$this->assertSame( (string) $lab['id'], $row['desktop_id'] );
		$this->assertGreaterThan( 8.0, (float) $row['wpm'], 'typed at about 200 words per minute' );
		$this->assertLessThanOrEqual( 100.0, (float) $row['accuracy'] );
		$this->assertMatchesRegularExpression( '/\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\z/', $row['start_time'] );
		$this->assertGreaterThanOrEqual( $row['start_time'], $row['end_time'] );
		$this->assertEqualsWithDelta( time(), strtotime( $row['received_at'] . ' UTC' ), 600 );
		// The owner sees which desktop sent it, and the desktop's count and use.
		$this->assertSame( 'Lab PC 3', self::recent_scores_listed()[ $operative ] ?? null );
		$this->assertSame( 1, Desktops::uploads( $lab['id'] ) );
		$this->assertNotNull( self::desktop( $lab['id'] )['last_used_at'] );
		$lab['operative'] = $operative;
		return $lab;
	}

	/**
	 * @depends test_lab_pc_3_uploads_with_the_file_the_site_offered
	 */
	public function test_chromium_renders_the_leaderboard_page_with_it( array $lab ): void {
		$operative = $lab['operative'];
		// Company for the picture: two scores from other operatives around the desktop's.
		global $wpdb;
		$desktop = (float) $wpdb->get_var( $wpdb->prepare( 'SELECT wpm FROM ' . Tables::name( 'scores' ) . ' WHERE username = %s', $operative ) );
		$this->assertGreaterThan( 8.0, $desktop, 'typed at about 200 words per minute' );
		$this->accepted( self::score( array( 'username' => 'TRINITY', 'wpm' => round( $desktop + 12.5, 2 ), 'accuracy' => 97.3 ) ) );
		$this->accepted( self::score( array( 'username' => 'MORPHEUS', 'wpm' => round( max( 0.5, $desktop - 7.25 ), 2 ), 'accuracy' => 91.04 ) ) );

		$dom = self::chromium( '/leaderboard/', array( '--dump-dom' ) );
		$this->assertSame( array( 'TRINITY', esc_html( $operative ), 'MORPHEUS' ), LeaderboardTest::operative_cells( $dom ) );

		$folder = getenv( 'QENDRAL_SCREENSHOT_DIR' ) ?: sys_get_temp_dir();
		foreach ( array( 'leaderboard.png' => '1000,720', 'leaderboard-phone.png' => '390,720' ) as $name => $size ) {
			$file = $folder . '/' . $name;
			@unlink( $file ); // phpcs:ignore
			self::chromium( '/leaderboard/', array( '--window-size=' . $size, '--screenshot=' . $file ) );
			$this->assertFileExists( $file );
			$this->assertSame( "\x89PNG", substr( file_get_contents( $file ), 0, 4 ) );
		}
	}

	/**
	 * @depends test_lab_pc_3_uploads_with_the_file_the_site_offered
	 */
	public function test_three_missions_of_one_operative_are_three_points_on_its_page( array $lab ): array {
		$operative = $lab['operative'];
		// Two more missions of the same operative from Lab PC 3, a run of the program each.
		for ( $run = 0; $run < 2; ++$run ) {
			$this->run_program( $lab['home'], 'AMissionTypedElsewhereIsUploadedToThePlugin', $operative );
		}
		$rows = self::scores_of( $operative );
		$this->assertCount( 3, $rows );
		// The best: the most words per minute, the earlier upload among equals.
		usort( $rows, fn( $a, $b ) => array( (float) $b['wpm'], (int) $a['id'] ) <=> array( (float) $a['wpm'], (int) $b['id'] ) );
		$best = $rows[0];

		$browser = new Browser();
		$browser->open( '/leaderboard/' );
		$browser->click( '.qendral-leaderboard__operative a[href*="' . $operative . '"]' );
		$this->assertSame( array(), $browser->errors() );
		$xpath = new \DOMXPath( self::document( $browser->dom() ) );
		$this->assertSame( $operative, $xpath->query( '//p[@class="qendral-leaderboard__title"]/code' )->item( 0 )->textContent );
		$this->assertSame( 3, $xpath->query( '//*[local-name()="g"][@class="qendral-chart__wpm"]/*[local-name()="circle"]' )->length );
		$this->assertSame( '3', $xpath->query( '//dd[@class="qendral-operative__missions"]' )->item( 0 )->textContent );
		$shown = $xpath->query( '//dd[@class="qendral-operative__best"]' )->item( 0 );
		$this->assertSame( sprintf( '%.2f WPM, %.2f%%', $best['wpm'], $best['accuracy'] ), trim( $shown->firstChild->textContent ) );
		$this->assertSame( gmdate( 'c', strtotime( $best['received_at'] . ' UTC' ) ), $xpath->query( './time/@datetime', $shown )->item( 0 )->nodeValue );
		return $lab;
	}

	/**
	 * @depends test_lab_pc_3_uploads_with_the_file_the_site_offered
	 */
	public function test_after_revoking_lab_pc_3_its_upload_fails_and_another_desktops_works( array $lab ): void {
		$other = $this->add_as_the_site_owner( 'Büro; Raum [2]' );
		DesktopsPageTest::assert_a_file_the_desktop_takes( $other['file'], $other['key'] );
		$other['home'] = self::home_with( $other['file'] );
		$revoked       = self::$admin->browse( 'revoke_desktop', array(), $lab['id'] );
		$this->assertStringContainsString( esc_html( 'The desktop "Lab PC 3" was revoked' ), $revoked['body'] );

		$refused = self::new_operative();
		$this->run_program( $lab['home'], 'AnUploadTheSiteRefusesShowsTheFailure', $refused );
		$this->assertSame( array(), self::scores_of( $refused ) );

		$accepted = self::new_operative();
		$this->run_program( $other['home'], 'AMissionTypedElsewhereIsUploadedToThePlugin', $accepted );
		$rows = self::scores_of( $accepted );
		$this->assertCount( 1, $rows );
		$this->assertSame( (string) $other['id'], $rows[0]['desktop_id'] );

		// Lab PC 3's three scores are kept, and named as a revoked desktop's.
		$listed = self::recent_scores_listed();
		$this->assertSame( 'Lab PC 3 (revoked)', $listed[ $lab['operative'] ] ?? null );
		$this->assertSame( esc_html( 'Büro; Raum [2]' ), $listed[ $accepted ] ?? null );
		$this->assertCount( 3, self::scores_of( $lab['operative'] ) );
		$this->assertSame( 3, Desktops::uploads( $lab['id'] ) );
	}
}
