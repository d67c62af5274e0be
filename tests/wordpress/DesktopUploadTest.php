<?php
/**
 * The end of the end-to-end test: the desktop program (run before this suite by
 * scripts/test-plugin, under Xvfb) uploaded a mission's score; it is in the table, and the
 * leaderboard page rendered by headless Chromium shows it.
 */

namespace Qendral\Tests;

use Qendral\Scores\Store;

final class DesktopUploadTest extends ScoreTestCase {

	private static function operative(): string {
		$operative = getenv( 'QENDRAL_DESKTOP_OPERATIVE' );
		if ( ! $operative ) {
			self::markTestSkipped( 'no desktop upload ran before this suite (scripts/test-plugin runs one)' );
		}
		return $operative;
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
		// Trust exactly the site's certificate, by its public key.
		$details = openssl_pkey_get_details( openssl_pkey_get_public( file_get_contents( getenv( 'QENDRAL_SITE_FOLDER' ) . '/tls/server.pem' ) ) );
		$der     = base64_decode( preg_replace( '/-----[^-]+-----|\s/', '', $details['key'] ) );
		$spki    = base64_encode( hash( 'sha256', $der, true ) );
		$command = array_merge(
			array(
				'chromium',
				'--headless',
				'--disable-gpu',
				'--no-first-run',
				'--disable-background-networking',
				'--disable-component-update',
				'--disable-sync',
				'--user-data-dir=' . $profile,
				'--ignore-certificate-errors-spki-list=' . $spki,
				// Nothing but this machine is reached, whatever the page asks for.
				'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost',
				'--hide-scrollbars',
			),
			0 === posix_geteuid() ? array( '--no-sandbox' ) : array(),
			$arguments,
			array( getenv( 'QENDRAL_SITE_ORIGIN' ) . $path )
		);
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

	public function test_the_desktop_score_is_in_the_table(): void {
		global $wpdb;
		$rows = $wpdb->get_results( $wpdb->prepare( 'SELECT * FROM ' . Store::table() . ' WHERE username = %s', self::operative() ), ARRAY_A );
		$this->assertCount( 1, $rows );
		$row = $rows[0];
		$this->assertGreaterThan( 0.0, (float) $row['wpm'] );
		$this->assertLessThanOrEqual( 100.0, (float) $row['accuracy'] );
		$this->assertMatchesRegularExpression( '/\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\z/', $row['start_time'] );
		$this->assertGreaterThanOrEqual( $row['start_time'], $row['end_time'] );
		$this->assertEqualsWithDelta( time(), strtotime( $row['received_at'] . ' UTC' ), 600 );
	}

	public function test_chromium_renders_the_leaderboard_page_with_it(): void {
		$operative = self::operative();
		// Company for the picture: two scores from other operatives around the desktop's.
		global $wpdb;
		$desktop = (float) $wpdb->get_var( $wpdb->prepare( 'SELECT wpm FROM ' . Store::table() . ' WHERE username = %s', $operative ) );
		$this->assertGreaterThan( 8.0, $desktop, 'typed at about 200 words per minute' );
		$this->accepted( self::score( array( 'username' => 'TRINITY', 'wpm' => round( $desktop + 12.5, 2 ), 'accuracy' => 97.3 ) ) );
		$this->accepted( self::score( array( 'username' => 'MORPHEUS', 'wpm' => round( max( 0.5, $desktop - 7.25 ), 2 ), 'accuracy' => 91.04 ) ) );

		$dom = self::chromium( '/leaderboard/', array( '--dump-dom' ) );
		preg_match_all( '#<td class="qendral-leaderboard__operative"><code>([^<]*)</code></td>#', $dom, $names );
		$this->assertSame( array( 'TRINITY', esc_html( $operative ), 'MORPHEUS' ), $names[1] );

		$folder = getenv( 'QENDRAL_SCREENSHOT_DIR' ) ?: sys_get_temp_dir();
		foreach ( array( 'leaderboard.png' => '1000,720', 'leaderboard-phone.png' => '390,720' ) as $name => $size ) {
			$file = $folder . '/' . $name;
			@unlink( $file ); // phpcs:ignore
			self::chromium( '/leaderboard/', array( '--window-size=' . $size, '--screenshot=' . $file ) );
			$this->assertFileExists( $file );
			$this->assertSame( "\x89PNG", substr( file_get_contents( $file ), 0, 4 ) );
		}
	}
}
