<?php
/**
 * What the public pages cost the database, statement by statement: the all-time leaderboard (a
 * page near the top, one deep down, the last, a search) and an operative's page, each rendered
 * as a visitor asks for it. Every statement they send to the plugin's tables is run again on
 * its own and its handler reads (index entries and rows InnoDB read) set beside the rows it
 * returned: none may read more than it returns plus what does not grow with the scores, on
 * tables of thousands of them, so that a scan, or an index range that grows with the table,
 * fails. The plan of each is printed with the failure. (Another period's board is a cached
 * list; what computing it reads is in scripts/bench-plugin.)
 */

namespace Qendral\Tests;

use Qendral\Scores\Leaderboard;
use Qendral\Scores\Operative_Page;
use Qendral\Scores\Tables;

final class RowsReadTest extends ScoreTestCase {

	/** Lookups by key beside a range: the score a subquery reads by its id, a range's end. */
	const BY_KEY = 16;

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::truncate();
		$scores = array();
		$now    = time();
		// 3,000 operatives, best scores from 40 to 60 words per minute (150 in each whole number,
		// 9 or 10 in each sixteenth of one, as a class of typists crowds together), each with a
		// worse score a month earlier.
		for ( $i = 0; $i < 3000; ++$i ) {
			$id       = sprintf( 'OP_%04d', $i );
			$wpm      = round( 40 + ( $i * 7919 % 3000 ) * 20 / 3000, 2 );
			$scores[] = array( $id, $wpm, 95.0, gmdate( 'Y-m-d H:i:s', $now - ( $i % 20 ) * DAY_IN_SECONDS - $i ) );
			$scores[] = array( $id, $wpm / 2, 90.0, gmdate( 'Y-m-d H:i:s', $now - ( 30 + $i % 20 ) * DAY_IN_SECONDS - $i ) );
		}
		// An operative with 3,000 missions over 1,000 days, and one with 5.
		for ( $i = 0; $i < 3000; ++$i ) {
			$scores[] = array( 'NEO', 40 + $i % 37, 96.0, gmdate( 'Y-m-d H:i:s', $now - ( 3000 - $i ) * 28800 ) );
		}
		for ( $i = 0; $i < 5; ++$i ) {
			$scores[] = array( 'TRINITY', 50 + $i, 97.0, gmdate( 'Y-m-d H:i:s', $now - ( 5 - $i ) * HOUR_IN_SECONDS ) );
		}
		self::insert_scores( $scores );
	}

	public static function tearDownAfterClass(): void {
		$_GET = array();
		self::truncate();
		// WordPress was loaded inside the bootstrap's function here, so the shortcodes it keeps in
		// a global were never registered in this process and the operative's page was not found
		// when the board looked for it: not what the site's own requests must go on believing.
		Operative_Page::forget_page();
	}

	/**
	 * The handler reads of this connection so far.
	 */
	private static function reads(): int {
		global $wpdb;
		return (int) array_sum( array_column( $wpdb->get_results( "SHOW SESSION STATUS LIKE 'Handler_read%'", ARRAY_N ), 1 ) );
	}

	/**
	 * The statements to the plugin's tables that `$render` sends, as they were sent.
	 *
	 * @param callable $render What a request runs.
	 */
	private static function statements( callable $render ): array {
		global $wpdb;
		$sent   = array();
		$listen = function ( $query ) use ( &$sent, $wpdb ) {
			if ( str_contains( $query, $wpdb->prefix . 'qendral_' ) ) {
				$sent[] = $query;
			}
			return $query;
		};
		add_filter( 'query', $listen );
		try {
			$render();
		} finally {
			remove_filter( 'query', $listen );
		}
		return $sent;
	}

	/**
	 * The pages, as the query of their address asks for them, and the rows (the board's) or
	 * points (the chart's) each shows.
	 */
	public function pages(): array {
		$board    = fn() => Leaderboard::render( array() );
		$operator = fn() => Operative_Page::render();
		$rows     = '//table[@class="qendral-leaderboard__table"]/tbody/tr';
		$points   = '//*[local-name()="g"][@class="qendral-chart__wpm"]/*[local-name()="circle"]';
		return array(
			'the board\'s first page'          => array( $board, array(), $rows, 50 ),
			'the board\'s page 50'             => array( $board, array( Leaderboard::PAGE_ARG => '50' ), $rows, 50 ),
			'the board\'s last page'           => array( $board, array( Leaderboard::PAGE_ARG => '61' ), $rows, 2 ),
			'a search matching 100'            => array( $board, array( Leaderboard::SEARCH_ARG => 'op_12' ), $rows, 50 ),
			'a search matching one'            => array( $board, array( Leaderboard::SEARCH_ARG => 'OP_2999' ), $rows, 1 ),
			'an operative with 3,000 missions' => array( $operator, array( Operative_Page::PARAMETER => 'NEO' ), $points, 200 ),
			'an operative with 5 missions'     => array( $operator, array( Operative_Page::PARAMETER => 'TRINITY' ), $points, 5 ),
			'an operative that never uploaded' => array( $operator, array( Operative_Page::PARAMETER => 'SMITH' ), $points, 0 ),
		);
	}

	/**
	 * @dataProvider pages
	 */
	public function test_no_statement_reads_more_than_the_page_shows_and_a_constant( callable $render, array $query, string $items, int $shown ): void {
		global $wpdb;
		$_GET = $query;
		wp_cache_flush();
		$html = '';
		$sent = self::statements(
			function () use ( $render, &$html ) {
				$html = $render();
			}
		);
		$this->assertSame( $shown, ( new \DOMXPath( self::document( $html ) ) )->query( $items )->length );
		$this->assertNotEmpty( $sent );
		// Beyond what the page shows, a statement may read the counts of best scores (a row per
		// whole number of words per minute: at most 1,001, however many scores, and a row per
		// sixteenth of one within a whole number), the best scores of one sixteenth (the
		// all-time board and a rank read them whole) and a few rows by key.
		$counts = count( $wpdb->get_col( 'SELECT bucket FROM ' . Tables::name( 'best_counts' ) ) );
		$slack  = $counts + 16 + (int) $wpdb->get_var( 'SELECT MAX(operatives) FROM ' . Tables::name( 'best_fine_counts' ) ) + self::BY_KEY;
		$this->assertLessThan( 80, $slack );
		$own = -self::reads() + self::reads();
		foreach ( $sent as $statement ) {
			$before   = self::reads();
			$returned = count( $wpdb->get_results( $statement, ARRAY_N ) );
			$read     = self::reads() - $before - $own;
			$plan     = json_encode( $wpdb->get_results( 'EXPLAIN ' . $statement, ARRAY_A ) );
			$this->assertLessThanOrEqual( $shown + $slack, $read, "$statement\nreturned $returned rows\n$plan" );
		}
	}
}
