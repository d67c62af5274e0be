<?php
/**
 * The leaderboard to browse, on its page: pages of the all-time board read live at any depth
 * (ties and whole numbers of words per minute across page boundaries), previous and next
 * links, the periods as links with the current one marked, and the search for an id's start,
 * case aside, each match with its all-time rank. Every step is a link or a GET form.
 */

namespace Qendral\Tests;

use Qendral\Scores\Board;
use Qendral\Scores\Operatives;
use Qendral\Scores\Store;
use Qendral\Scores\Tables;

final class BoardBrowseTest extends ScoreTestCase {

	/** The operatives of the board, best first: [id, wpm]. */
	private static $board = array();

	protected function setUp(): void {
		parent::setUp();
		self::truncate();
		// 130 operatives: three at each figure (ties, uploaded one after another), six in each
		// whole number of words per minute; every tenth with a worse score too.
		$scores      = array();
		self::$board = array();
		for ( $i = 0; $i < 130; ++$i ) {
			$id       = sprintf( 'OP_%03d', $i );
			$wpm      = 100 - intdiv( $i, 3 ) * 0.5;
			$scores[] = array( $id, $wpm, 95.0, gmdate( 'Y-m-d H:i:s', time() - 3600 + $i ) );
			if ( 0 === $i % 10 ) {
				$scores[] = array( $id, $wpm - 20, 90.0, gmdate( 'Y-m-d H:i:s', time() - 3000 + $i ) );
			}
			self::$board[] = array( $id, $wpm );
		}
		self::insert_scores( $scores );
	}

	/**
	 * The board's rows on a page as [rank, operative, wpm], read from its HTML.
	 *
	 * @param string $html The page.
	 */
	private static function rows_shown( string $html ): array {
		$xpath = new \DOMXPath( self::document( $html ) );
		$rows  = array();
		foreach ( $xpath->query( '//table[@class="qendral-leaderboard__table"]/tbody/tr' ) as $tr ) {
			$cells  = $xpath->query( './td', $tr );
			$rows[] = array( (int) $cells->item( 0 )->textContent, $cells->item( 1 )->textContent, (float) $cells->item( 2 )->textContent );
		}
		return $rows;
	}

	/**
	 * The expected rows from rank `$first` on, as rows_shown() gives them.
	 *
	 * @param int $first The first rank.
	 * @param int $count How many.
	 */
	private static function expected( int $first, int $count ): array {
		$rows = array();
		foreach ( array_slice( self::$board, $first - 1, $count ) as $i => list( $id, $wpm ) ) {
			$rows[] = array( $first + $i, $id, $wpm );
		}
		return $rows;
	}

	/**
	 * The address of the link that `$query` (XPath, under the board) finds, as the browser
	 * reads it, or null.
	 *
	 * @param string $html  The page.
	 * @param string $query Where the link is.
	 */
	private static function link( string $html, string $query ): ?string {
		$found = ( new \DOMXPath( self::document( $html ) ) )->query( '//div[@class="qendral-leaderboard"]' . $query . '/@href' );
		if ( 0 === $found->length ) {
			return null;
		}
		return $found->item( 0 )->nodeValue;
	}

	public function rows_a_page(): array {
		return array(
			'one'            => array( 1 ),
			'seven'          => array( 7 ),
			'fifty'          => array( 50 ),
			'a hundred'      => array( 100 ),
		);
	}

	/**
	 * @dataProvider rows_a_page
	 */
	public function test_the_all_time_pages_follow_one_another_at_any_size( int $per_page ): void {
		$shown = array();
		for ( $page = 1; ; ++$page ) {
			$part = Board::page( 'all', $page, $per_page );
			$this->assertSame( 130, $part['total'] );
			$this->assertSame( $page, $part['page'] );
			foreach ( $part['rows'] as $row ) {
				$shown[] = array( $row['rank'], $row['operative'], $row['wpm'] );
			}
			if ( $page * $per_page >= 130 ) {
				break;
			}
		}
		$this->assertSame( self::expected( 1, 130 ), $shown );
		// A page beyond the last is the last.
		$beyond = Board::page( 'all', 1000, $per_page );
		$this->assertSame( $page, $beyond['page'] );
		$this->assertSame( $part['rows'], $beyond['rows'] );
	}

	public function test_previous_and_next_lead_through_the_pages(): void {
		$page = Site::request( 'GET', '/leaderboard/' );
		$this->assertSame( self::expected( 1, 50 ), self::rows_shown( $page['body'] ) );
		$this->assertNull( self::link( $page['body'], '//a[@rel="prev"]' ) );
		$this->assertStringContainsString( 'PAGE 1 / 3', $page['body'] );

		$second = Site::request( 'GET', self::link( $page['body'], '//a[@rel="next"]' ) );
		$this->assertSame( self::expected( 51, 50 ), self::rows_shown( $second['body'] ) );
		$third = Site::request( 'GET', self::link( $second['body'], '//a[@rel="next"]' ) );
		$this->assertSame( self::expected( 101, 30 ), self::rows_shown( $third['body'] ) );
		$this->assertNull( self::link( $third['body'], '//a[@rel="next"]' ) );
		$back = Site::request( 'GET', self::link( $third['body'], '//a[@rel="prev"]' ) );
		$this->assertSame( self::rows_shown( $second['body'] ), self::rows_shown( $back['body'] ) );

		// Whatever a page's query says, a board is shown.
		foreach ( array( 'abc', '-3', '0', '99999999999999999999' ) as $asked ) {
			$this->assertNotEmpty( self::rows_shown( Site::request( 'GET', '/leaderboard/?board_page=' . $asked )['body'] ), $asked );
		}
	}

	public function test_the_periods_are_links_and_the_current_one_is_marked(): void {
		global $wpdb;
		// The first 60 operatives uploaded this week, the others 20 days ago.
		$wpdb->query( $wpdb->prepare( 'UPDATE ' . Tables::name( 'scores' ) . ' SET received_at = %s WHERE username >= %s', gmdate( 'Y-m-d H:i:s', time() - 20 * DAY_IN_SECONDS ), 'OP_060' ) );
		self::forget_cached_boards();
		$titles = array(
			'all'   => 'ALL_TIME',
			'month' => 'LAST_30_DAYS',
			'week'  => 'LAST_7_DAYS',
			'day'   => 'LAST_24_HOURS',
		);
		$page   = Site::request( 'GET', '/leaderboard/' )['body'];
		foreach ( $titles as $period => $title ) {
			$href = self::link( $page, '//nav[@class="qendral-leaderboard__periods"]//a[text()="' . $title . '"]' );
			$this->assertNotNull( $href, $period );
			$board  = Site::request( 'GET', $href )['body'];
			$xpath  = new \DOMXPath( self::document( $board ) );
			$marked = $xpath->query( '//nav[@class="qendral-leaderboard__periods"]//a[@aria-current="page"]' );
			$this->assertSame( 1, $marked->length, $period );
			$this->assertSame( $title, $marked->item( 0 )->textContent );
			$this->assertStringContainsString( '&gt;&gt;&gt; TOP_OPERATIVES : ' . $title, $board );
			$rows = self::rows_shown( $board );
			if ( 'week' === $period || 'day' === $period ) {
				$this->assertSame( self::expected( 1, 50 ), $rows, $period );
				// The period's next page keeps the period.
				$next = Site::request( 'GET', self::link( $board, '//a[@rel="next"]' ) )['body'];
				$this->assertSame( self::expected( 51, 10 ), self::rows_shown( $next ), $period );
				$this->assertStringContainsString( 'TOP_OPERATIVES : ' . $title, $next );
			} else {
				$this->assertSame( self::expected( 1, 50 ), $rows, $period );
				$this->assertStringContainsString( 'PAGE 1 / 3', $board );
			}
		}
	}

	public function test_a_busy_periods_pages_are_its_best_thousand(): void {
		global $wpdb;
		self::truncate();
		// 5,000 uploads this week from 1,200 operatives (more than a period keeps), figures of
		// one decimal so that ties are many, and older uploads that beat them all.
		$scores = array();
		for ( $i = 0; $i < 5000; ++$i ) {
			$scores[] = array( sprintf( 'W_%04d', ( $i * 7 ) % 1200 ), 20 + ( $i * 37 ) % 400 / 10, 95.0, gmdate( 'Y-m-d H:i:s', time() - 3 * DAY_IN_SECONDS + $i ) );
		}
		for ( $i = 0; $i < 300; ++$i ) {
			$scores[] = array( sprintf( 'W_%04d', $i ), 150.0, 95.0, gmdate( 'Y-m-d H:i:s', time() - 20 * DAY_IN_SECONDS + $i ) );
		}
		self::insert_scores( $scores );
		// The week's board worked out from the scores: each operative's best of the week.
		$best = array();
		foreach ( $wpdb->get_results( $wpdb->prepare( 'SELECT id, username, wpm FROM ' . Tables::name( 'scores' ) . ' WHERE received_at >= %s', gmdate( 'Y-m-d H:i:s', time() - 7 * DAY_IN_SECONDS ) ), ARRAY_A ) as $row ) {
			$kept = $best[ $row['username'] ] ?? null;
			if ( null === $kept || (float) $row['wpm'] > (float) $kept['wpm'] || ( (float) $row['wpm'] === (float) $kept['wpm'] && (int) $row['id'] < (int) $kept['id'] ) ) {
				$best[ $row['username'] ] = $row;
			}
		}
		usort( $best, fn( $a, $b ) => array( (float) $b['wpm'], (int) $a['id'] ) <=> array( (float) $a['wpm'], (int) $b['id'] ) );
		$expected = array();
		foreach ( array_slice( $best, 0, Board::PERIOD_DEPTH ) as $i => $row ) {
			$expected[] = array( $i + 1, $row['username'], (float) $row['wpm'] );
		}
		$shown = array();
		for ( $page = 1; $page <= 10; ++$page ) {
			foreach ( Board::page( 'week', $page, 100 )['rows'] as $row ) {
				$shown[] = array( $row['rank'], $row['operative'], $row['wpm'] );
			}
		}
		$this->assertSame( $expected, $shown );
		$this->assertSame( Board::PERIOD_DEPTH, Board::page( 'week', 1, 100 )['total'] );
	}

	/**
	 * Searches and the ids they find: those that are the text, case aside, first, then those
	 * that start with it in the order of their ids in lower case (ids alike but for case in
	 * the order of their keys).
	 */
	public function searches(): array {
		return array(
			'an id, case aside, then those it starts' => array( 'neo', array( 'NEO', 'neo' ), array( 'Neo_2', 'NEON' ) ),
			'a capital letter'                        => array( 'N', array(), array( 'ne%d', 'ne_x', 'NEO', 'neo', 'Neo_2', 'NEON' ) ),
			'an underscore, no wildcard'              => array( 'NE_', array(), array( 'ne_x' ) ),
			'a percent sign, no wildcard'             => array( '100%', array( '100%' ), array() ),
			'beyond ASCII, case aside'                => array( 'é', array(), array( 'Émile', 'émile2' ) ),
			'inside an id is no start'                => array( 'eo', array(), array() ),
			'spaces as typed'                         => array( '  ', array( '  ' ), array() ),
		);
	}

	/**
	 * @dataProvider searches
	 */
	public function test_the_search_finds_ids_by_their_start_case_aside( string $typed, array $exact, array $starting ): void {
		foreach ( array( 'NEO', 'neo', 'Neo_2', 'NEON', 'XNEO', 'ne_x', 'ne%d', '100%', 'Émile', 'émile2', '  ' ) as $i => $name ) {
			$this->accepted(
				self::score(
					array(
						'username' => $name,
						'wpm'      => 30.0 + $i,
					)
				)
			);
		}
		$page = Site::request( 'GET', '/leaderboard/?board_search=' . rawurlencode( $typed ) );
		$this->assertSame( 200, $page['status'] );
		$rows  = self::rows_shown( $page['body'] );
		$found = array_column( $rows, 1 );
		$this->assertEqualsCanonicalizing( $exact, array_slice( $found, 0, count( $exact ) ), 'the exact matches first' );
		$this->assertSame( $starting, array_slice( $found, count( $exact ) ) );
		// Each with its place on the all-time board.
		global $wpdb;
		foreach ( $rows as list( $rank, $name ) ) {
			$best = (int) $wpdb->get_var( $wpdb->prepare( 'SELECT score_id FROM ' . Tables::name( 'best_scores' ) . ' WHERE operative = %s', hash( 'sha256', $name ) ) );
			$this->assertSame( Store::rank_of( $best ), $rank, $name );
		}
		if ( ! $rows ) {
			$this->assertStringContainsString( 'NO_OPERATIVE_FOUND', $page['body'] );
		}
		$this->assertSame( $typed, self::value_shown( $page['body'], 'qendral-board-search-1' ) );
	}

	public function test_a_search_lists_the_first_fifty_and_says_there_are_more(): void {
		$page = Site::request( 'GET', '/leaderboard/?board_search=op_' )['body'];
		$rows = self::rows_shown( $page );
		$this->assertCount( Operatives::FOUND, $rows );
		$this->assertSame( array_map( fn( $i ) => sprintf( 'OP_%03d', $i ), range( 0, 49 ) ), array_column( $rows, 1 ) );
		$this->assertStringContainsString( 'MORE_THAN_50_FOUND', $page );
		$exact = self::rows_shown( Site::request( 'GET', '/leaderboard/?board_search=op_129' )['body'] );
		$this->assertSame( array( array( 130, 'OP_129', self::$board[129][1] ) ), $exact );
	}

	public function test_the_search_box_holds_what_was_typed_as_text(): void {
		$typed = '"><script>alert(1)</script>&amp;';
		$page  = Site::request( 'GET', '/leaderboard/?board_search=' . rawurlencode( $typed ) )['body'];
		$this->assertStringNotContainsString( '<script>alert(1)', $page );
		$this->assertSame( $typed, self::value_shown( $page, 'qendral-board-search-1' ) );
		$this->assertSame( $typed, ( new \DOMXPath( self::document( $page ) ) )->query( '//p[@class="qendral-leaderboard__title"]/code' )->item( 0 )->textContent );
		// The form sends the search to the board's page by GET, with no script.
		$form = ( new \DOMXPath( self::document( $page ) ) )->query( '//form[@class="qendral-leaderboard__search"]' )->item( 0 );
		$this->assertSame( array( 'get', '/leaderboard/' ), array( $form->getAttribute( 'method' ), $form->getAttribute( 'action' ) ) );
	}
}
