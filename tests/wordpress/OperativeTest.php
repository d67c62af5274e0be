<?php
/**
 * An operative's progress, on its page ([qendral_operative] at /operative/?operative=ID) and
 * as JSON (GET /wp-json/qendral/v1/operatives/ID): the chart's points (every mission, or the
 * latest missions one by one and the days before one point a day, days of the site's time zone
 * across its clock changes), the personal best and the best of the last 7 and 30 days, every id
 * shown exactly as sent, 404 for an id that never uploaded, the sums kept in step by uploads and
 * deletions and made afresh when the time zone changes, and what a page reads.
 */

namespace Qendral\Tests;

use Qendral\Scores\History;
use Qendral\Scores\Store;
use Qendral\Scores\Tables;

final class OperativeTest extends ScoreTestCase {

	protected function setUp(): void {
		parent::setUp();
		self::truncate();
		self::use_time_zone( '' );
	}

	public static function tearDownAfterClass(): void {
		self::use_time_zone( '' );
	}

	/**
	 * `$count` missions received from `$from` (UTC) on, one every `$every` seconds, each
	 * [id, wpm, accuracy, received_at].
	 *
	 * @param string $id       The operative.
	 * @param int    $count    How many.
	 * @param string $from     The first one's time, UTC.
	 * @param int    $every    Seconds between two.
	 * @param float  $wpm      Their words per minute.
	 * @param float  $accuracy Their accuracy.
	 */
	private static function missions( string $id, int $count, string $from, int $every, float $wpm, float $accuracy = 95.0 ): array {
		$missions = array();
		for ( $i = 0; $i < $count; ++$i ) {
			$missions[] = array( $id, $wpm, $accuracy, gmdate( 'Y-m-d H:i:s', strtotime( $from . ' UTC' ) + $i * $every ) );
		}
		return $missions;
	}

	/**
	 * The chart's points as [kind, day, missions, wpm, best wpm, accuracy].
	 *
	 * @param array $history What History::of() gave.
	 */
	private static function points( array $history ): array {
		return array_map( fn( $p ) => array( $p['kind'], $p['day'], $p['missions'], $p['wpm'], $p['wpm_best'], $p['accuracy'] ), $history['points'] );
	}

	/**
	 * How missions are drawn: the site's time zone, the missions, and the points expected: all
	 * of them, or how many and the day points among them.
	 */
	public function drawings(): array {
		$berlin = 'Europe/Berlin';
		return array(
			'one mission'                                  => array(
				'',
				array( array( 'NEO', 51.16, 98.5, '2026-06-01 10:00:00' ) ),
				array( 'points' => array( array( 'mission', '2026-06-01', 1, 51.16, 51.16, 98.5 ) ) ),
			),
			'missions on several days, each drawn'         => array(
				'',
				array( array( 'NEO', 40.0, 90.0, '2026-06-01 10:00:00' ), array( 'NEO', 60.0, 100.0, '2026-06-03 23:59:59' ), array( 'NEO', 50.0, 95.0, '2026-06-02 00:00:00' ) ),
				array( 'points' => array( array( 'mission', '2026-06-01', 1, 40.0, 40.0, 90.0 ), array( 'mission', '2026-06-02', 1, 50.0, 50.0, 95.0 ), array( 'mission', '2026-06-03', 1, 60.0, 60.0, 100.0 ) ) ),
			),
			'200 missions on one day, each drawn'          => array(
				'',
				self::missions( 'NEO', 200, '2026-06-01 00:00:00', 60, 42.0 ),
				array(
					'count' => 200,
					'days'  => array(),
				),
			),
			'201 missions on one day, drawn as the day'    => array(
				'',
				array_merge( self::missions( 'NEO', 200, '2026-06-01 00:00:00', 60, 40.0, 90.0 ), array( array( 'NEO', 241.0, 100.0, '2026-06-01 23:00:00' ) ) ),
				array( 'points' => array( array( 'day', '2026-06-01', 201, 41.0, 241.0, 90.05 ) ) ),
			),
			'the latest day one by one, the others by day' => array(
				'',
				array_merge( self::missions( 'NEO', 150, '2026-06-01 08:00:00', 60, 30.0 ), self::missions( 'NEO', 100, '2026-06-02 08:00:00', 60, 35.0 ), self::missions( 'NEO', 3, '2026-06-03 08:00:00', 60, 50.0 ) ),
				array(
					'count' => 5,
					'days'  => array( array( 'day', '2026-06-01', 150, 30.0, 30.0, 95.0 ), array( 'day', '2026-06-02', 100, 35.0, 35.0, 95.0 ) ),
				),
			),
			'a year of days: the latest 200 points'        => array(
				'',
				self::missions( 'NEO', 250, '2026-01-01 12:00:00', DAY_IN_SECONDS, 45.0 ),
				array(
					'count' => 200,
					// The 100 latest missions one by one, the 100 days before them day by day; the
					// first 50 days are not drawn.
					'first' => array( 'day', '2026-02-20', 1, 45.0, 45.0, 95.0 ),
					'kinds' => array(
						'day'     => 100,
						'mission' => 100,
					),
				),
			),
			// Berlin goes from 02:00 to 03:00 on 29 March: that day has 23 hours, from 23:00 UTC.
			'days of the site\'s zone when spring begins' => array(
				$berlin,
				array_merge(
					self::missions( 'NEO', 120, '2026-03-28 22:00:00', 30, 40.0 ),  // 23:00-23:59 on the 28th
					self::missions( 'NEO', 60, '2026-03-28 23:00:00', 60, 50.0 ),   // 00:00-00:59 on the 29th
					self::missions( 'NEO', 60, '2026-03-29 21:00:00', 60, 52.0 ),   // 23:00-23:59 CEST on the 29th
					array( array( 'NEO', 60.0, 95.0, '2026-03-29 22:30:00' ) )       // 00:30 on the 30th
				),
				array( 'points' => array( array( 'day', '2026-03-28', 120, 40.0, 40.0, 95.0 ), array( 'day', '2026-03-29', 120, 51.0, 52.0, 95.0 ), array( 'mission', '2026-03-30', 1, 60.0, 60.0, 95.0 ) ) ),
			),
			// From 03:00 back to 02:00 on 25 October: 25 hours, from 22:00 UTC the day before.
			'days of the site\'s zone when autumn begins' => array(
				$berlin,
				array_merge(
					self::missions( 'NEO', 101, '2026-10-24 22:00:00', 30, 40.0 ),  // 00:00-00:50 CEST on the 25th
					array( array( 'NEO', 70.0, 95.0, '2026-10-25 22:59:59' ) ),       // 23:59:59 CET on the 25th
					self::missions( 'NEO', 100, '2026-10-25 23:00:00', 30, 50.0 )   // the 26th
				),
				array(
					'count' => 101,
					'days'  => array( array( 'day', '2026-10-25', 102, 40.29, 70.0, 95.0 ) ),
				),
			),
		);
	}

	/**
	 * @dataProvider drawings
	 */
	public function test_the_chart_draws_missions_one_by_one_or_by_day( string $zone, array $missions, array $expected ): void {
		self::use_time_zone( $zone );
		// An operative beside, whose missions fall on the same days.
		self::insert_scores( array_merge( $missions, self::missions( 'TRINITY', 3, $missions[0][3], 1, 99.0 ) ) );
		$history = History::of( 'NEO' );
		$this->assertNotNull( $history );
		$this->assertSame( count( $missions ), $history['missions'] );
		$points = self::points( $history );
		$times  = array_column( $history['points'], 'time' );
		$sorted = $times;
		sort( $sorted );
		$this->assertSame( $sorted, $times, 'the earliest point first' );
		foreach ( $history['points'] as $point ) {
			if ( 'mission' === $point['kind'] ) {
				$this->assertSame( wp_date( 'Y-m-d', $point['time'] ), $point['day'], 'a mission on its day of the site\'s zone' );
			}
		}
		if ( isset( $expected['points'] ) ) {
			$this->assertEqualsWithDelta( $expected['points'], $points, 1e-9 );
			return;
		}
		$this->assertCount( $expected['count'], $points );
		if ( isset( $expected['days'] ) ) {
			$this->assertEqualsWithDelta( $expected['days'], array_values( array_filter( $points, fn( $p ) => 'day' === $p[0] ) ), 1e-9 );
		}
		if ( isset( $expected['first'] ) ) {
			$this->assertEqualsWithDelta( $expected['first'], $points[0], 1e-9 );
		}
		if ( isset( $expected['kinds'] ) ) {
			$this->assertSame( $expected['kinds'], array_count_values( array_column( $points, 0 ) ) );
		}
	}

	public function test_an_id_that_never_uploaded_has_no_history(): void {
		self::insert_scores( self::missions( 'NEO', 1, '2026-06-01 10:00:00', 1, 50.0 ) );
		foreach ( array( 'NOBODY', 'neo', 'NEO ', '', str_repeat( 'N', 65 ), "\xff" ) as $id ) {
			$this->assertNull( History::of( $id ), bin2hex( $id ) );
		}
	}

	public function test_the_best_of_all_time_and_of_the_last_7_and_30_days(): void {
		$now = time();
		$ago = fn( int $days ) => gmdate( 'Y-m-d H:i:s', $now - $days * DAY_IN_SECONDS );
		self::insert_scores(
			array(
				array( 'NEO', 90.0, 91.0, $ago( 40 ) ),
				array( 'NEO', 70.0, 92.0, $ago( 10 ) ),
				array( 'NEO', 70.0, 93.0, $ago( 9 ) ),  // as good, later: not the best
				array( 'NEO', 60.0, 94.0, $ago( 2 ) ),
				array( 'NEO', 50.0, 95.0, $ago( 0 ) ),
				array( 'TRINITY', 99.0, 99.0, $ago( 0 ) ),
			)
		);
		$history = History::of( 'NEO' );
		$best    = fn( $point ) => array( $point['wpm'], $point['accuracy'], gmdate( 'Y-m-d H:i:s', $point['time'] ) );
		$this->assertSame( array( 90.0, 91.0, $ago( 40 ) ), $best( $history['best'] ) );
		$this->assertSame( array( 70.0, 92.0, $ago( 10 ) ), $best( $history['best_month'] ) );
		$this->assertSame( array( 60.0, 94.0, $ago( 2 ) ), $best( $history['best_week'] ) );

		self::truncate();
		self::insert_scores( array( array( 'NEO', 80.0, 90.0, $ago( 31 ) ) ) );
		$history = History::of( 'NEO' );
		$this->assertSame( array( 80.0, 90.0, $ago( 31 ) ), $best( $history['best'] ) );
		$this->assertNull( $history['best_week'] );
		$this->assertNull( $history['best_month'] );
	}

	/**
	 * The operatives' rows and days as the tables hold them, in a fixed order.
	 */
	private static function sums(): array {
		global $wpdb;
		return array(
			$wpdb->get_results( 'SELECT operative, folded, missions FROM ' . Tables::name( 'operatives' ) . ' ORDER BY operative', ARRAY_A ),
			$wpdb->get_results( 'SELECT operative, day, missions, ROUND(wpm_sum, 6) AS wpm_sum, ROUND(accuracy_sum, 6) AS accuracy_sum, best_id, best_wpm FROM ' . Tables::name( 'operative_days' ) . ' ORDER BY operative, day', ARRAY_A ),
		);
	}

	public function test_uploads_and_deletions_keep_the_sums_as_the_scores_give_them(): void {
		$ids = array();
		foreach ( array( array( 'NEO', 50.0 ), array( 'NEO', 60.0 ), array( 'NEO', 60.0 ), array( 'Neo', 10.0 ), array( 'TANK', 30.0 ), array( 'NEO', 40.0 ) ) as list( $name, $wpm ) ) {
			$ids[] = $this->accepted(
				self::score(
					array(
						'username' => $name,
						'wpm'      => $wpm,
					)
				)
			)['id'];
		}
		// Made afresh from the scores, the sums are what the uploads kept.
		$kept = self::sums();
		\Qendral\Scores\Operatives::rebuild();
		History::rebuild();
		$this->assertSame( self::sums(), $kept );
		$this->assertSame( array( 'neo', 'neo', 'tank' ), self::folded_in_order() );
		$this->assertSame( array( 4, 60.0, $ids[1] ), self::day_of( 'NEO' ) );

		Store::delete( $ids[1] ); // the day's best: the other 60, uploaded later, takes its place
		$this->assertSame( array( 3, 60.0, $ids[2] ), self::day_of( 'NEO' ) );
		Store::delete( $ids[0] );
		Store::delete( $ids[4] ); // TANK's only score: TANK is gone
		$this->assertSame( 2, History::of( 'NEO' )['missions'] );
		$this->assertNull( History::of( 'TANK' ) );
		$kept = self::sums();
		\Qendral\Scores\Operatives::rebuild();
		History::rebuild();
		$this->assertSame( self::sums(), $kept );
	}

	/**
	 * The operatives' folded ids, sorted.
	 */
	private static function folded_in_order(): array {
		global $wpdb;
		return $wpdb->get_col( 'SELECT folded FROM ' . Tables::name( 'operatives' ) . ' ORDER BY folded' );
	}

	/**
	 * An operative's one day: [missions, best wpm, best id].
	 *
	 * @param string $id The operative.
	 */
	private static function day_of( string $id ): array {
		global $wpdb;
		$day = $wpdb->get_row( $wpdb->prepare( 'SELECT missions, best_wpm, best_id FROM ' . Tables::name( 'operative_days' ) . ' WHERE operative = %s', hash( 'sha256', $id ) ), ARRAY_A );
		return array( (int) $day['missions'], (float) $day['best_wpm'], (int) $day['best_id'] );
	}

	public function test_a_new_time_zone_moves_the_missions_to_its_days(): void {
		// 23:30 UTC on 1 June: the 1st in UTC, the 2nd in Tokyo.
		self::insert_scores( self::missions( 'NEO', 201, '2026-06-01 23:30:00', 1, 50.0 ) );
		$this->assertSame( array( '2026-06-01' ), array_column( History::of( 'NEO' )['points'], 'day' ) );
		// As a request that saves the setting does it, at its end.
		$saved = Site::php( 'update_option( "timezone_string", "Asia/Tokyo" );' );
		$this->assertSame( array( 0, '' ), array( $saved['status'], $saved['output'] ) );
		wp_cache_flush();
		$this->assertSame( array( '2026-06-02' ), array_column( History::of( 'NEO' )['points'], 'day' ) );
		$this->assertSame( 'Asia/Tokyo', get_option( History::ZONE_OPTION ) );
	}

	/**
	 * Index entries and rows MariaDB read on this connection so far (InnoDB's handler reads).
	 */
	private static function rows_read(): int {
		global $wpdb;
		return (int) array_sum( array_column( $wpdb->get_results( "SHOW SESSION STATUS LIKE 'Handler_read%'", ARRAY_N ), 1 ) );
	}

	public function test_a_page_reads_about_what_it_shows_however_many_missions(): void {
		// 20 missions a day for 400 days: 8,000 in all, and others' around them.
		$missions = array();
		for ( $day = 0; $day < 400; ++$day ) {
			$missions = array_merge( $missions, self::missions( 'NEO', 20, gmdate( 'Y-m-d H:i:s', strtotime( '2025-01-01 08:00:00 UTC' ) + $day * DAY_IN_SECONDS ), 60, 40.0 + $day % 50 ) );
		}
		self::insert_scores( array_merge( $missions, self::missions( 'TRINITY', 2000, '2025-01-01 08:00:00', 3600, 70.0 ) ) );
		$before  = self::rows_read();
		$history = History::of( 'NEO' );
		$read    = self::rows_read() - $before;
		$this->assertSame( 8000, $history['missions'] );
		$this->assertCount( History::POINTS, $history['points'] );
		// The days drawn and read, the missions drawn one by one, and a few rows by key.
		$this->assertLessThan( 2 * History::POINTS + 60, $read );
	}

	/**
	 * Ids that a page must show as the very characters sent.
	 */
	const IDS = array(
		'markup'     => '<b>bold</b><script>alert(1)</script>',
		'entities'   => 'A&amp;B &lt;3 &#x41;',
		'quotes'     => 'O\'Neil "the one"',
		'right to left' => "\u{05E9}\u{05DC}\u{05D5}\u{05DD} world \u{200F}!",
		'64 characters' => 'ÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉéÉé',
		'a plus and a slash' => 'a+b/c?d#e%20f',
		'two spaces' => '  ',
	);

	public function test_the_page_and_the_json_show_every_id_exactly_as_sent(): void {
		$this->assertSame( 64, mb_strlen( self::IDS['64 characters'] ) );
		foreach ( self::IDS as $case => $id ) {
			$this->accepted(
				self::score(
					array(
						'username' => $id,
						'wpm'      => 77.25,
					)
				)
			);
			$page = Site::request( 'GET', '/operative/?operative=' . rawurlencode( $id ) );
			$this->assertSame( 200, $page['status'], $case );
			$this->assertStringNotContainsString( '<b>bold', $page['body'], $case );
			$xpath = new \DOMXPath( self::document( $page['body'] ) );
			$this->assertSame( $id, $xpath->query( '//p[@class="qendral-leaderboard__title"]/code' )->item( 0 )->textContent, $case );
			$this->assertStringContainsString( $id, $xpath->query( '//*[local-name()="svg"]/*[local-name()="title"]' )->item( 0 )->textContent, $case );
			$this->assertStringStartsWith( $id . ' · ', $xpath->query( '//head/title' )->item( 0 )->textContent, $case );
			$this->assertSame( '77.25 WPM, 98.50%', trim( preg_replace( '/\s+\S+ \S+\z/', '', $xpath->query( '//dd[@class="qendral-operative__best"]' )->item( 0 )->textContent ) ), $case );

			// Apache, as configured by default, refuses a path with an encoded slash in it: an id
			// with a slash is asked for by the query only.
			$asked = array( '/wp-json/qendral/v1/operatives?id=' . rawurlencode( $id ) );
			if ( false === strpos( $id, '/' ) ) {
				$asked[] = '/wp-json/qendral/v1/operatives/' . rawurlencode( $id );
			}
			foreach ( $asked as $path ) {
				$json = Site::request( 'GET', $path );
				$this->assertSame( 200, $json['status'], $case . ': ' . $json['body'] );
				$this->assertSame( $id, json_decode( $json['body'], true )['operative'], $case );
			}
		}
		// The board links each name to its page.
		$links = ( new \DOMXPath( self::document( Site::request( 'GET', '/leaderboard/' )['body'] ) ) )->query( '//td[@class="qendral-leaderboard__operative"]/a/@href' );
		$asked = array();
		foreach ( $links as $link ) {
			parse_str( (string) wp_parse_url( $link->nodeValue, PHP_URL_QUERY ), $query );
			$this->assertSame( '/operative/', wp_parse_url( $link->nodeValue, PHP_URL_PATH ) );
			$asked[] = $query['operative'];
		}
		$expected = array_values( self::IDS );
		sort( $expected );
		sort( $asked );
		$this->assertSame( $expected, $asked );
	}

	public function test_the_json_of_an_operative(): void {
		$first = $this->accepted(
			self::score(
				array(
					'username' => 'NEO',
					'wpm'      => 40.5,
					'accuracy' => 90.0,
				)
			)
		);
		$this->accepted(
			self::score(
				array(
					'username' => 'NEO',
					'wpm'      => 55.0,
					'accuracy' => -12.5,
				)
			)
		);
		$answer = Site::request( 'GET', '/wp-json/qendral/v1/operatives/NEO' );
		$this->assertSame( 200, $answer['status'] );
		$json = json_decode( $answer['body'], true );
		$this->assertSame( array( 'operative', 'missions', 'best', 'best_7_days', 'best_30_days', 'time_zone', 'points' ), array_keys( $json ) );
		$this->assertSame( array( 'NEO', 2, '+00:00' ), array( $json['operative'], $json['missions'], $json['time_zone'] ) );
		$this->assertSame( array( 55, -12.5 ), array( $json['best']['wpm'], $json['best']['accuracy'] ) );
		$this->assertSame( $json['best'], $json['best_7_days'] );
		$this->assertSame( $json['best'], $json['best_30_days'] );
		$this->assertMatchesRegularExpression( '/\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\z/', $json['best']['date'] );
		$this->assertSame( gmdate( 'Y-m-d\TH:i:s\Z', strtotime( self::row( $first['id'] )['received_at'] . ' UTC' ) ), $json['points'][0]['date'] );
		$this->assertSame(
			array(
				array( 'mission', 1, 40.5, 40.5, 90 ),
				array( 'mission', 1, 55, 55, -12.5 ),
			),
			array_map( fn( $p ) => array( $p['kind'], $p['missions'], $p['wpm'], $p['wpm_best'], $p['accuracy'] ), $json['points'] )
		);
	}

	/**
	 * Asks for ids that never uploaded, or none at all.
	 */
	public function test_an_unknown_id_answers_404_with_a_message(): void {
		$this->accepted( self::score( array( 'username' => 'ends/' ) ) );
		$asked = array(
			'/wp-json/qendral/v1/operatives/NOBODY'                       => 404,
			'/wp-json/qendral/v1/operatives/neo'                          => 404,
			'/wp-json/qendral/v1/operatives/' . str_repeat( 'N', 65 )     => 404,
			'/wp-json/qendral/v1/operatives/%FF'                          => 404,
			'/wp-json/qendral/v1/operatives/ends'                         => 404,
			'/wp-json/qendral/v1/operatives?id=ends%2F'                   => 200,
			'/wp-json/qendral/v1/operatives'                              => 400,
		);
		foreach ( $asked as $path => $status ) {
			$answer = Site::request( 'GET', $path );
			$this->assertSame( $status, $answer['status'], $path . ': ' . $answer['body'] );
			if ( 404 === $status ) {
				$this->assertSame( 'qendral_unknown_operative', json_decode( $answer['body'], true )['code'] );
			}
		}
		$page = Site::request( 'GET', '/operative/?operative=NOBODY' );
		$this->assertSame( 404, $page['status'] );
		$this->assertStringContainsString( 'UNKNOWN_OPERATIVE', $page['body'] );
		$this->assertStringNotContainsString( 'qendral-chart', $page['body'] );
		// Without an id, the page asks for one.
		$page = Site::request( 'GET', '/operative/' );
		$this->assertSame( 200, $page['status'] );
		$this->assertSame( '', self::value_shown( $page['body'], 'qendral-operative-lookup-1' ) );
	}
}
