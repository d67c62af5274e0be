<?php
/**
 * The upload body: exactly the eight members, each checked; a fault is a 400 naming the member
 * and stores nothing; what passes is stored as sent.
 */

namespace Qendral\Tests;

final class BodyTest extends ScoreTestCase {

	/**
	 * Each case: the member the answer must name, and the body (from a valid score).
	 */
	public function faulty_bodies(): array {
		$with    = fn( array $changes ) => fn() => self::json( self::score( $changes ) );
		$without = fn( string $member ) => function () use ( $member ) {
			$score = self::score();
			unset( $score[ $member ] );
			return self::json( $score );
		};
		// The valid body with one value's JSON text replaced, for texts json_encode cannot write.
		$raw = fn( string $member, string $text ) => fn() => preg_replace_callback(
			'/"' . $member . '": ?(?:"[^"]*"|[^,}]*)/',
			fn() => '"' . $member . '": ' . $text,
			self::json( self::score() )
		);
		$cases = array();
		foreach ( array( 'username', 'wpm', 'accuracy', 'source', 'cpu_load', 'ram_load', 'start_time', 'end_time' ) as $member ) {
			$cases[ "$member missing" ] = array( $member, $without( $member ) );
		}
		return $cases + array(
			'username a number'         => array( 'username', $with( array( 'username' => 42 ) ) ),
			'username null'             => array( 'username', $with( array( 'username' => null ) ) ),
			'username empty'            => array( 'username', $with( array( 'username' => '' ) ) ),
			'username 65 characters'    => array( 'username', $with( array( 'username' => str_repeat( 'A', 65 ) ) ) ),
			'username 65 accented'      => array( 'username', $with( array( 'username' => str_repeat( 'é', 65 ) ) ) ),
			'username invalid UTF-8'    => array( 'username', $raw( 'username', "\"NE\xffO\"" ) ),
			'username unpaired surrogate' => array( 'body', $raw( 'username', '"NE\\ud800O"' ) ),
			'username with NUL'         => array( 'username', $with( array( 'username' => "NE\0O" ) ) ),
			'username with ESC'         => array( 'username', $with( array( 'username' => "NE\eO" ) ) ),
			'username with a tab'       => array( 'username', $with( array( 'username' => "NE\tO" ) ) ),
			'username with DEL'         => array( 'username', $with( array( 'username' => "NE\x7FO" ) ) ),
			'username with a C1 control' => array( 'username', $with( array( 'username' => "NE\u{9B}O" ) ) ),
			'username with an override' => array( 'username', $with( array( 'username' => "NE\u{202E}O" ) ) ),
			'username with an embedding' => array( 'username', $with( array( 'username' => "NE\u{202A}O" ) ) ),
			'username with an isolate'  => array( 'username', $with( array( 'username' => "NE\u{2066}O" ) ) ),
			'username with a pop directional isolate' => array( 'username', $with( array( 'username' => "NE\u{2069}O" ) ) ),
			'username with an override as raw UTF-8' => array( 'username', $raw( 'username', "\"NE\u{202E}O\"" ) ),
			'wpm a string'              => array( 'wpm', $with( array( 'wpm' => '51.16' ) ) ),
			'wpm below 0'               => array( 'wpm', $with( array( 'wpm' => -0.01 ) ) ),
			'wpm above 1000'            => array( 'wpm', $with( array( 'wpm' => 1000.01 ) ) ),
			'wpm infinite'              => array( 'wpm', $raw( 'wpm', '1e999' ) ),
			'accuracy a boolean'        => array( 'accuracy', $with( array( 'accuracy' => true ) ) ),
			'accuracy above 100'        => array( 'accuracy', $with( array( 'accuracy' => 100.01 ) ) ),
			'accuracy minus infinity'   => array( 'accuracy', $raw( 'accuracy', '-1e999' ) ),
			'accuracy below 0'          => array( 'accuracy', $with( array( 'accuracy' => -0.01 ) ) ),
			'accuracy -1e308'           => array( 'accuracy', $raw( 'accuracy', '-1e308' ) ),
			'source another'            => array( 'source', $with( array( 'source' => 'web' ) ) ),
			'source upper case'         => array( 'source', $with( array( 'source' => 'DESKTOP' ) ) ),
			'cpu_load null'             => array( 'cpu_load', $with( array( 'cpu_load' => null ) ) ),
			'cpu_load below 0'          => array( 'cpu_load', $with( array( 'cpu_load' => -0.1 ) ) ),
			'cpu_load above 100'        => array( 'cpu_load', $with( array( 'cpu_load' => 100.1 ) ) ),
			'ram_load an array'         => array( 'ram_load', $with( array( 'ram_load' => array( 40.0 ) ) ) ),
			'ram_load above 100'        => array( 'ram_load', $with( array( 'ram_load' => 100.5 ) ) ),
			'start_time a number'       => array( 'start_time', $with( array( 'start_time' => 1766268000 ) ) ),
			'start_time ISO 8601'       => array( 'start_time', $with( array( 'start_time' => '2026-12-20T22:00:00' ) ) ),
			'start_time no seconds'     => array( 'start_time', $with( array( 'start_time' => '2026-12-20 22:00' ) ) ),
			'start_time 30 February'    => array( 'start_time', $with( array( 'start_time' => '2026-02-30 22:00:00' ) ) ),
			'start_time hour 24'        => array( 'start_time', $with( array( 'start_time' => '2026-12-20 24:00:00' ) ) ),
			'end_time an object'        => array( 'end_time', $with( array( 'end_time' => array( 'at' => 1 ) ) ) ),
			// The desktop sends local times: across the autumn clock change the end can read up
			// to an hour before the start, never more than two.
			'end_time 2 h 1 s before start' => array( 'end_time', $with( array( 'end_time' => '2026-12-20 19:59:59' ) ) ),
			'end_time a day before start' => array( 'end_time', $with( array( 'end_time' => '2026-12-19 22:00:00' ) ) ),
			'end_time trailing newline' => array( 'end_time', $with( array( 'end_time' => "2026-12-20 22:10:00\n" ) ) ),
			'an extra member'           => array( 'extra', $with( array( 'extra' => 1 ) ) ),
			'a member twice'            => array( 'wpm', fn() => substr( self::json( self::score() ), 0, -1 ) . ', "wpm": 12.0}' ),
			'not JSON'                  => array( 'body', fn() => "{username: 'NEO'}" ),
			'empty'                     => array( 'body', fn() => '' ),
			'a JSON array'              => array( 'body', fn() => '[' . self::json( self::score() ) . ']' ),
			'a JSON string'             => array( 'body', fn() => '"NEO"' ),
			'JSON null'                 => array( 'body', fn() => 'null' ),
			'an object and more'        => array( 'body', fn() => self::json( self::score() ) . ' {}' ),
		);
	}

	/**
	 * @dataProvider faulty_bodies
	 */
	public function test_a_faulty_body_is_a_400_naming_the_member( string $member, callable $body ): void {
		$before = self::rows();
		$answer = Site::upload( $body(), self::$key );
		$this->assertSame( 400, $answer['status'], $answer['body'] );
		$this->assertStringStartsWith( 'application/json', $answer['headers']['content-type'] );
		$error = json_decode( $answer['body'], true );
		$this->assertSame( $member, $error['data']['member'] ?? null, $answer['body'] );
		$this->assertStringContainsString( $member, $error['message'] );
		$this->assertSame( $before, self::rows() );
	}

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
