<?php
/**
 * The upload body beyond the shared table of ContractTest: a body at the size limit, padded
 * with white space, stores its score once it fits and nothing when it does not; what passes is
 * stored exactly as sent.
 */

namespace Qendral\Tests;

final class BodyTest extends ScoreTestCase {

	public function test_more_than_8_kib_is_a_413_and_8_kib_is_taken(): void {
		$json   = self::json( self::score() );
		$before = self::rows();
		// JSON allows white space between tokens: the same score, padded to the size.
		$answer = Site::upload( str_pad( $json, 8193, ' ', STR_PAD_LEFT ), self::$key );
		$this->assertSame( 413, $answer['status'], $answer['body'] );
		$this->assertSame( $before, self::rows() );
		$this->assertSame( 413, Site::upload( str_repeat( 'x', 100000 ), self::$key )['status'] );

		$this->assertSame( 200, Site::upload( str_pad( $json, 8192, ' ', STR_PAD_LEFT ), self::$key )['status'] );
		$this->assertSame( $before + 1, self::rows() );
	}

	public function test_a_body_that_is_not_declared_json_is_refused(): void {
		$before = self::rows();
		$this->assertSame( 415, Site::upload( self::json( self::score() ), self::$key, 'text/plain' )['status'] );
		$this->assertSame( $before, self::rows() );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::$key, 'application/json; charset=utf-8' )['status'] );
	}

	/**
	 * Scores at the edges of what is allowed, each stored exactly as sent.
	 */
	public function edge_scores(): array {
		return array(
			'an id of two spaces'    => array( array( 'username' => '  ' ) ),
			'SQL in the id'          => array( array( 'username' => "x'); DROP TABLE wp_users; --" ) ),
			'markup in the id'       => array( array( 'username' => '<script>alert(1)</script>' ) ),
			'64 accented characters' => array( array( 'username' => str_repeat( 'é', 64 ) ) ),
			'outside the BMP'        => array( array( 'username' => "\u{1F6F0}\u{FE0F} OPERATIVE" ) ),
			'case and trailing space' => array( array( 'username' => 'neo ' ) ),
			'escapes in the id'      => array( array( 'username' => "a\\b\"c/d\u{200D}e" ) ),
			'accuracy 0'             => array( array( 'accuracy' => 0.0 ) ),
			'negative accuracy'      => array( array( 'accuracy' => -250.5 ) ),
			'the least accuracy'     => array( array( 'accuracy' => -1000000000.0 ) ),
			'zero-width joiners and marks' => array( array( 'username' => "\u{915}\u{94D}\u{200D}\u{937}\u{200C}\u{200E}\u{A0}" ) ),
			'the bounds'             => array(
				array(
					'wpm'      => 1000.0,
					'accuracy' => 100.0,
					'cpu_load' => 0.0,
					'ram_load' => 100.0,
				),
			),
			'whole numbers'          => array(
				array(
					'wpm'      => 0,
					'accuracy' => 100,
				),
			),
			'many decimals'          => array( array( 'wpm' => 42.123456789012 ) ),
			'no time between'        => array(
				array(
					'start_time' => '2026-12-20 22:00:00',
					'end_time'   => '2026-12-20 22:00:00',
				),
			),
			'29 February'            => array( array( 'start_time' => '2024-02-29 23:59:59' ) ),
			'across the autumn clock change' => array(
				array(
					'start_time' => '2026-10-25 02:50:00',
					'end_time'   => '2026-10-25 02:05:00',
				),
			),
			'end two hours before the start' => array(
				array(
					'start_time' => '2026-12-31 23:30:00',
					'end_time'   => '2026-12-31 21:30:00',
				),
			),
			'end one second before the start, over new year' => array(
				array(
					'start_time' => '2027-01-01 00:00:00',
					'end_time'   => '2026-12-31 23:59:59',
				),
			),
		);
	}

	/**
	 * @dataProvider edge_scores
	 */
	public function test_a_valid_score_is_stored_as_sent( array $changes ): void {
		$score = self::score( $changes );
		// The desktop's own writing: every character outside printable ASCII as a \u escape.
		$body = json_encode( $score, JSON_PRESERVE_ZERO_FRACTION | JSON_UNESCAPED_SLASHES );
		$this->assertTrue( mb_check_encoding( $body, 'ASCII' ) );
		$got = $this->accepted( $score );
		$row = self::row( $got['id'] );
		$this->assertSame( $score['username'], $row['username'] );
		foreach ( array( 'wpm', 'accuracy', 'cpu_load', 'ram_load' ) as $member ) {
			$this->assertSame( (float) $score[ $member ], (float) $row[ $member ], $member );
		}
		$this->assertSame( $score['start_time'], $row['start_time'] );
		$this->assertSame( $score['end_time'], $row['end_time'] );
		$this->assertEqualsWithDelta( time(), strtotime( $row['received_at'] . ' UTC' ), 120 );
		global $wpdb;
		$this->assertSame( $wpdb->prefix . 'users', $wpdb->get_var( $wpdb->prepare( 'SHOW TABLES LIKE %s', $wpdb->prefix . 'users' ) ) );
	}

	public function test_success_is_200_with_exactly_the_id_and_the_rank(): void {
		$answer = Site::upload( self::json( self::score( array( 'username' => 'SHAPE' ) ) ), self::$key );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringStartsWith( 'application/json', $answer['headers']['content-type'] );
		$got = json_decode( $answer['body'], true );
		$this->assertSame( array( 'id', 'rank' ), array_keys( $got ) );
		$this->assertSame( 'SHAPE', self::row( $got['id'] )['username'] );
		$this->assertGreaterThanOrEqual( 1, $got['rank'] );
	}
}
