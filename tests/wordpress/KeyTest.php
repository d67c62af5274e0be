<?php
/**
 * The desktops' keys at the upload route: each desktop uploads with its own key; every kind of
 * wrong key, a revoked desktop's included, gets the same 401 and stores nothing; revoking one
 * desktop stops its key at once, on every web server, and keeps its scores; the site keeps only
 * a hash of each key, notes a desktop's use at most once an hour and counts its uploads.
 */

namespace Qendral\Tests;

use Qendral\Scores\Desktops;
use Qendral\Scores\Uplink_Key;
use Qendral\Scores\Tables;

final class KeyTest extends ScoreTestCase {

	/**
	 * A key that was a desktop's until it was revoked.
	 */
	private static function revoked_key(): string {
		$desktop = self::new_desktop( 'revoked at once' );
		Desktops::revoke( $desktop['id'] );
		return $desktop['key'];
	}

	public function wrong_keys(): array {
		return array(
			'missing'          => array( fn( $key ) => null ),
			'empty'            => array( fn( $key ) => '' ),
			'another key'      => array( fn( $key ) => 'A' === $key[0] ? 'B' . substr( $key, 1 ) : 'A' . substr( $key, 1 ) ),
			'lower case'       => array( fn( $key ) => strtolower( $key ) ),
			'one short'        => array( fn( $key ) => substr( $key, 0, 17 ) ),
			'one too many'     => array( fn( $key ) => $key . 'A' ),
			'a space inside'   => array( fn( $key ) => substr( $key, 0, 9 ) . ' ' . substr( $key, 10 ) ),
			'not the alphabet' => array( fn( $key ) => substr( $key, 0, 17 ) . '-' ),
			'twice'            => array( fn( $key ) => $key . ', ' . $key ),
			'its hash'         => array( fn( $key ) => Uplink_Key::digest( $key ) ),
			'revoked'          => array( fn( $key ) => self::revoked_key() ),
		);
	}

	/**
	 * @dataProvider wrong_keys
	 */
	public function test_a_wrong_key_gets_the_one_401_and_stores_nothing( callable $wrong ): void {
		$reference = Site::upload( self::json( self::score() ), null );
		$this->assertSame( 401, $reference['status'] );
		$before = self::rows();

		$answer = Site::upload( self::json( self::score() ), $wrong( self::$key ) );
		$this->assertSame( 401, $answer['status'] );
		$this->assertSame( $reference['body'], $answer['body'] );
		$this->assertSame( $reference['headers']['content-type'], $answer['headers']['content-type'] );
		$this->assertSame( $before, self::rows() );
	}

	public function test_the_key_is_checked_before_the_body(): void {
		$before = self::rows();
		foreach ( array( '{"wpm": 1}', 'not json', str_repeat( ' ', 9000 ) ) as $body ) {
			$this->assertSame( 401, Site::upload( $body, 'ABCDEFGHIJKLMNOPQR' )['status'], $body );
			$this->assertSame( 401, Site::upload( $body, self::revoked_key() )['status'], $body );
		}
		$this->assertSame( $before, self::rows() );
	}

	/**
	 * Uploads a score with `$key` through every web server of the site; returns the statuses
	 * and the ids stored.
	 *
	 * @param string $key A key.
	 */
	private static function upload_on_each_server( string $key ): array {
		$statuses = array();
		$ids      = array();
		foreach ( array_keys( Site::web_ports() ) as $i ) {
			$answer     = Site::upload( self::json( self::score() ), $key, 'application/json', Site::ROUTE, Site::on_server( $i + 1 ) );
			$statuses[] = $answer['status'];
			$ids[]      = json_decode( $answer['body'], true )['id'] ?? null;
		}
		return array( $statuses, array_filter( $ids ) );
	}

	public function test_revoking_a_desktop_stops_its_key_at_once_everywhere_and_keeps_its_scores(): void {
		$lab    = self::new_desktop( 'Lab PC 1' );
		$laptop = self::new_desktop( 'Laptop' );
		$every  = array_fill( 0, count( Site::web_ports() ), 200 );

		list( $statuses, $lab_ids ) = self::upload_on_each_server( $lab['key'] );
		$this->assertSame( $every, $statuses );
		list( $statuses, $laptop_ids ) = self::upload_on_each_server( $laptop['key'] );
		$this->assertSame( $every, $statuses );
		foreach ( array( $lab['id'] => $lab_ids, $laptop['id'] => $laptop_ids ) as $desktop => $ids ) {
			foreach ( $ids as $id ) {
				$this->assertSame( (string) $desktop, self::row( $id )['desktop_id'] );
			}
		}

		$this->assertTrue( Desktops::revoke( $lab['id'] ) );
		// The very next upload, on either web server, is refused; the other desktop goes on.
		list( $statuses, $ids ) = self::upload_on_each_server( $lab['key'] );
		$this->assertSame( array_fill( 0, count( Site::web_ports() ), 401 ), $statuses );
		$this->assertSame( array(), $ids );
		list( $statuses ) = self::upload_on_each_server( $laptop['key'] );
		$this->assertSame( $every, $statuses );

		// Its scores and its row stay; its hash is gone.
		foreach ( $lab_ids as $id ) {
			$this->assertSame( (string) $lab['id'], self::row( $id )['desktop_id'] );
		}
		$row = self::desktop( $lab['id'] );
		$this->assertSame( 'Lab PC 1', $row['name'] );
		$this->assertNull( $row['key_hash'] );
		$this->assertNotNull( $row['revoked_at'] );
		$this->assertFalse( Desktops::revoke( $lab['id'] ), 'revoked twice' );
		$this->assertFalse( Desktops::revoke( 0 ) );
	}

	public function test_with_no_desktop_in_use_every_upload_is_refused(): void {
		global $wpdb;
		$keys = array( self::$key, self::new_desktop( 'the last one' )['key'] );
		foreach ( $wpdb->get_col( 'SELECT id FROM ' . Tables::name( 'desktops' ) . ' WHERE revoked_at IS NULL' ) as $id ) {
			Desktops::revoke( (int) $id );
		}
		try {
			$before = self::rows();
			foreach ( array_merge( $keys, array( 'ABCDEFGHIJKLMNOPQR', '' ) ) as $key ) {
				$this->assertSame( 401, Site::upload( self::json( self::score() ), $key )['status'] );
			}
			$this->assertSame( $before, self::rows() );
		} finally {
			self::$key = self::new_desktop( 'after the last one' )['key'];
		}
	}

	public function test_only_a_hash_of_a_key_is_kept(): void {
		global $wpdb;
		$desktop = self::new_desktop( 'hashed' );
		$this->assertSame( Uplink_Key::digest( $desktop['key'] ), self::desktop( $desktop['id'] )['key_hash'] );
		$like = '%' . $wpdb->esc_like( $desktop['key'] ) . '%';
		$this->assertSame( '0', $wpdb->get_var( $wpdb->prepare( "SELECT COUNT(*) FROM {$wpdb->options} WHERE option_value LIKE %s", $like ) ) );
		$this->assertSame( '0', $wpdb->get_var( $wpdb->prepare( 'SELECT COUNT(*) FROM ' . Tables::name( 'desktops' ) . ' WHERE CONCAT_WS(" ", name, key_hash) LIKE %s', $like ) ) );
		// Each addition draws a key of its own.
		$this->assertNotSame( $desktop['key'], self::new_desktop( 'hashed too' )['key'] );
	}

	/**
	 * Sets a desktop's "last used" `$ago` seconds back.
	 *
	 * @param int $id  The desktop.
	 * @param int $ago Seconds.
	 */
	private static function last_used_ago( int $id, int $ago ): void {
		global $wpdb;
		$wpdb->update( Tables::name( 'desktops' ), array( 'last_used_at' => gmdate( 'Y-m-d H:i:s', time() - $ago ) ), array( 'id' => $id ) );
	}

	private static function seconds_since_last_use( int $id ): ?int {
		$last = self::desktop( $id )['last_used_at'];
		return null === $last ? null : time() - strtotime( $last . ' UTC' );
	}

	public function test_last_used_is_noted_at_most_once_an_hour(): void {
		$desktop = self::new_desktop( 'noted hourly' );
		$this->assertNull( self::desktop( $desktop['id'] )['last_used_at'] );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $desktop['key'] )['status'] );
		$this->assertLessThan( 60, self::seconds_since_last_use( $desktop['id'] ) );

		// Noted 59 minutes ago: the next upload writes nothing.
		self::last_used_ago( $desktop['id'], 59 * 60 );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $desktop['key'] )['status'] );
		$this->assertGreaterThanOrEqual( 59 * 60, self::seconds_since_last_use( $desktop['id'] ) );

		// Over an hour ago: noted again.
		self::last_used_ago( $desktop['id'], 61 * 60 );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $desktop['key'] )['status'] );
		$this->assertLessThan( 60, self::seconds_since_last_use( $desktop['id'] ) );
	}

	public function test_uploads_are_counted_per_desktop_each_stored_score_once(): void {
		$first  = self::new_desktop( 'counted' );
		$second = self::new_desktop( 'counted too' );
		$retry  = self::json( self::score() );
		foreach ( array( $retry, $retry, self::json( self::score() ), $retry ) as $body ) {
			$this->assertSame( 200, Site::upload( $body, $first['key'] )['status'] );
		}
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $second['key'] )['status'] );
		// Refused uploads count nothing.
		$this->assertSame( 400, Site::upload( self::json( self::score( array( 'wpm' => -1 ) ) ), $second['key'] )['status'] );
		$this->assertSame( array( 2, 1 ), array( Desktops::uploads( $first['id'] ), Desktops::uploads( $second['id'] ) ) );
	}
}
