<?php
/**
 * Uploads per client address and minute: beyond the limit a 429 that stores nothing; the
 * count lives in a transient; no address is stored with a score. (Every other test runs with
 * the limit off, the option at 0.)
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Store;

final class RateLimitTest extends ScoreTestCase {

	private static function forget_counts(): void {
		global $wpdb;
		$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name LIKE %s OR option_name LIKE %s", '_transient_qendral_rl_%', '_transient_timeout_qendral_rl_%' ) );
	}

	protected function setUp(): void {
		parent::setUp();
		// The count is per minute: start early in one, so the whole test falls within it.
		if ( time() % 60 > 52 ) {
			sleep( 61 - time() % 60 );
		}
		self::forget_counts();
		update_option( Rate_Limit::OPTION, 3 );
	}

	protected function tearDown(): void {
		update_option( Rate_Limit::OPTION, 0 );
		self::forget_counts();
	}

	public function test_beyond_the_limit_uploads_get_429_and_are_not_stored(): void {
		$ids = array();
		for ( $i = 0; $i < 3; ++$i ) {
			$ids[] = $this->accepted( self::score( array( 'username' => 'RATE' ) ) )['id'];
		}
		$before = self::rows();
		$answer = Site::upload( self::json( self::score( array( 'username' => 'RATE' ) ) ), self::$key );
		$this->assertSame( 429, $answer['status'], $answer['body'] );
		$this->assertGreaterThanOrEqual( 1, (int) $answer['headers']['retry-after'] );
		$this->assertLessThanOrEqual( 60, (int) $answer['headers']['retry-after'] );
		// Every request counts, also one with a wrong key or a faulty body.
		$this->assertSame( 429, Site::upload( '{}', 'ABCDEFGHIJKLMNOPQR' )['status'] );
		$this->assertSame( $before, self::rows() );

		// The count is a transient, shared by every web server of the site.
		global $wpdb;
		$counts = $wpdb->get_col( $wpdb->prepare( "SELECT option_value FROM {$wpdb->options} WHERE option_name LIKE %s", '_transient_qendral_rl_%' ) );
		$this->assertSame( array( '3' ), $counts );

		// Raising the limit lets the client on at once.
		update_option( Rate_Limit::OPTION, 10 );
		$this->accepted( self::score( array( 'username' => 'RATE' ) ) );

		// Nothing of the client's address is kept with its scores.
		$columns = $wpdb->get_col( 'SHOW COLUMNS FROM ' . Store::table() );
		$this->assertSame( array( 'id', 'username', 'operative', 'wpm', 'accuracy', 'cpu_load', 'ram_load', 'start_time', 'end_time', 'received_at', 'score_hash' ), $columns );
		foreach ( $ids as $id ) {
			$row = self::row( $id );
			$this->assertNotContains( '127.0.0.1', $row );
			$this->assertNotContains( hash( 'sha256', '127.0.0.1' ), $row );
		}
	}
}
