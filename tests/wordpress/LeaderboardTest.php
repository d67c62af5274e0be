<?php
/**
 * The leaderboard, as the public REST route and as the shortcode on a page: the best score of
 * each operative in the period, ties to the earlier upload, every id escaped.
 */

namespace Qendral\Tests;

use Qendral\Scores\Board;
use Qendral\Scores\Leaderboard;
use Qendral\Scores\Store;
use Qendral\Scores\Tables;

final class LeaderboardTest extends ScoreTestCase {

	const SCRIPT = '<script>alert(1)</script>';
	const SQL    = "x'); DROP TABLE wp_users; --";

	/** Upload ids by label. */
	private $ids = array();

	protected function setUp(): void {
		parent::setUp();
		self::truncate();
		// In upload order. NEO and TRINITY tie at 60: NEO uploaded first.
		$uploads = array(
			'neo_50'      => array( 'NEO', 50.0 ),
			'neo_60'      => array( 'NEO', 60.0 ),
			'trinity_60'  => array( 'TRINITY', 60.0 ),
			'morpheus_55' => array( 'MORPHEUS', 55.5 ),
			'script_40'   => array( self::SCRIPT, 40.0 ),
			'sql_30'      => array( self::SQL, 30.25 ),
			'spaces_20'   => array( '  ', 20.0 ),
			'neo_lower'   => array( 'neo', 70.0 ),
		);
		foreach ( $uploads as $label => list( $name, $wpm ) ) {
			$this->ids[ $label ] = $this->accepted(
				self::score(
					array(
						'username' => $name,
						'wpm'      => $wpm,
					)
				)
			);
		}
	}

	private function backdate( string $label, int $seconds ): void {
		global $wpdb;
		$wpdb->update( Tables::name( 'scores' ), array( 'received_at' => gmdate( 'Y-m-d H:i:s', time() - $seconds ) ), array( 'id' => $this->ids[ $label ]['id'] ) );
		self::forget_cached_boards();
	}

	/**
	 * The route's answer as [operative, wpm] pairs, after checking its shape.
	 *
	 * @param string $query The query string.
	 */
	private function board( string $query = '' ): array {
		$answer = Site::request( 'GET', '/wp-json/qendral/v1/leaderboard' . $query );
		$this->assertSame( 200, $answer['status'], $answer['body'] );
		$rows  = json_decode( $answer['body'], true );
		$pairs = array();
		foreach ( $rows as $i => $row ) {
			$this->assertSame( array( 'rank', 'operative', 'wpm', 'accuracy', 'date' ), array_keys( $row ) );
			$this->assertSame( $i + 1, $row['rank'] );
			$this->assertMatchesRegularExpression( '/\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\z/', $row['date'] );
			$pairs[] = array( $row['operative'], (float) $row['wpm'] ); // JSON writes 70.0 as 70
		}
		return $pairs;
	}

	public function test_best_score_per_operative_ties_to_the_earlier_upload(): void {
		$this->assertSame(
			array(
				array( 'neo', 70.0 ),
				array( 'NEO', 60.0 ),
				array( 'TRINITY', 60.0 ),
				array( 'MORPHEUS', 55.5 ),
				array( self::SCRIPT, 40.0 ),
				array( self::SQL, 30.25 ),
				array( '  ', 20.0 ),
			),
			$this->board()
		);
		$this->assertSame( array( array( 'neo', 70.0 ), array( 'NEO', 60.0 ) ), $this->board( '?limit=2' ) );
	}

	public function test_the_upload_answer_ranks_the_score_on_the_all_time_board(): void {
		$this->assertSame( 1, $this->ids['neo_50']['rank'] );
		$this->assertSame( 1, $this->ids['neo_60']['rank'] );
		$this->assertSame( 2, $this->ids['trinity_60']['rank'] ); // the tie goes to NEO's earlier upload
		$this->assertSame( 3, $this->ids['morpheus_55']['rank'] );
		$this->assertSame( 6, $this->ids['spaces_20']['rank'] );
		$this->assertSame( 1, $this->ids['neo_lower']['rank'] );
		// A score below the operative's best ranks where it would stand.
		$this->assertSame( 4, $this->accepted( self::score( array( 'username' => 'MORPHEUS', 'wpm' => 45.0 ) ) )['rank'] );
	}

	public function test_periods_count_uploads_of_the_last_day_week_and_thirty_days(): void {
		$this->backdate( 'neo_60', 2 * DAY_IN_SECONDS );      // NEO's best: this week only
		$this->backdate( 'trinity_60', 10 * DAY_IN_SECONDS ); // TRINITY: this month only
		$this->backdate( 'morpheus_55', 40 * DAY_IN_SECONDS ); // MORPHEUS: all time only
		$this->backdate( 'neo_lower', 25 * HOUR_IN_SECONDS );
		$recent = array( array( self::SCRIPT, 40.0 ), array( self::SQL, 30.25 ), array( '  ', 20.0 ) );

		$this->assertSame( array_merge( array( array( 'NEO', 50.0 ) ), $recent ), $this->board( '?period=day' ) );
		$this->assertSame( array_merge( array( array( 'neo', 70.0 ), array( 'NEO', 60.0 ) ), $recent ), $this->board( '?period=week' ) );
		$this->assertSame( array_merge( array( array( 'neo', 70.0 ), array( 'NEO', 60.0 ), array( 'TRINITY', 60.0 ) ), $recent ), $this->board( '?period=month' ) );
		$this->assertCount( 7, $this->board( '?period=all' ) );
	}

	public function test_the_route_refuses_parameters_outside_its_schema(): void {
		foreach ( array( '?period=year', '?limit=0', '?limit=101', '?limit=ten' ) as $query ) {
			$this->assertSame( 400, Site::request( 'GET', '/wp-json/qendral/v1/leaderboard' . $query )['status'], $query );
		}
	}

	/**
	 * The cell of an operative's id as the page writes it: the id escaped in <code>, in a link
	 * to the operative's page that names the id percent-encoded.
	 *
	 * @param string $escaped The id as the cell writes it.
	 * @param string $id      The id.
	 */
	private static function operative_cell( string $escaped, string $id ): string {
		return '<td class="qendral-leaderboard__operative"><a href="' . esc_url( home_url( '/operative/' ) . '?operative=' . rawurlencode( $id ) ) . '"><code>' . $escaped . '</code></a></td>';
	}

	/**
	 * The ids as the board's cells write them, escaped, in the order of the rows.
	 *
	 * @param string $html A page.
	 */
	public static function operative_cells( string $html ): array {
		preg_match_all( '#<td class="qendral-leaderboard__operative">(?:<a href="[^"]*">)?<code>([^<]*)</code>(?:</a>)?</td>#', $html, $names );
		return $names[1];
	}

	public function test_the_page_shows_every_id_as_text(): void {
		$page = Site::request( 'GET', '/leaderboard/' );
		$this->assertSame( 200, $page['status'] );
		$html = $page['body'];
		$this->assertStringNotContainsString( self::SCRIPT, $html );
		$this->assertStringContainsString( self::operative_cell( '&lt;script&gt;alert(1)&lt;/script&gt;', self::SCRIPT ), $html );
		$this->assertStringContainsString( self::operative_cell( 'x&#039;); DROP TABLE wp_users; --', self::SQL ), $html );
		$this->assertStringContainsString( self::operative_cell( '  ', '  ' ), $html );
		$this->assertStringContainsString( 'qendral-scores/assets/leaderboard.css', $html );

		$this->assertSame( array( 'neo', 'NEO', 'TRINITY', 'MORPHEUS', '&lt;script&gt;alert(1)&lt;/script&gt;', 'x&#039;); DROP TABLE wp_users; --', '  ' ), self::operative_cells( $html ) );
		preg_match_all( '#<td class="qendral-leaderboard__wpm">([^<]*)</td>#', $html, $wpm );
		$this->assertSame( array( '70.00', '60.00', '60.00', '55.50', '40.00', '30.25', '20.00' ), $wpm[1] );
	}

	public function test_the_shortcode_takes_limit_and_period_and_falls_back_on_nonsense(): void {
		$this->backdate( 'neo_lower', 2 * DAY_IN_SECONDS );
		// The shortcode's renderer with the attributes a page gives it (the page test above
		// shows the shortcode itself registered and working).
		$names = function ( string $shortcode ) {
			$atts = shortcode_parse_atts( trim( substr( $shortcode, strlen( '[qendral_leaderboard' ) ), ' ]' ) );
			return self::operative_cells( Leaderboard::render( $atts ) );
		};
		$this->assertSame( array( 'NEO', 'TRINITY' ), $names( '[qendral_leaderboard limit="2" period="day"]' ) );
		$this->assertSame( array( 'neo', 'NEO', 'TRINITY' ), $names( '[qendral_leaderboard limit="3" period="week"]' ) );
		$this->assertCount( 7, $names( '[qendral_leaderboard limit="many" period="forever"]' ) ); // 10, all
		$this->assertCount( 1, $names( '[qendral_leaderboard limit="-5"]' ) );
		self::truncate();
		$this->assertStringContainsString( 'NO_SCORES_ARCHIVED', Leaderboard::render( '' ) );
	}

	/**
	 * Ids that look like markup or character references, each shown as the very characters
	 * sent: on the page, in the route's JSON and in the settings page's list.
	 */
	const LOOKALIKES = array( 'A&amp;B', '&lt;b&gt;', 'x&#39;y', '&nbsp;', '&copy', 'A & B', '&#x41;', '&amp;amp;' );

	/**
	 * The text of every cell of the class in `$html`, decoded as a browser reads it.
	 *
	 * @param string $html  A page.
	 * @param string $class The cells' class.
	 */
	private static function cells( string $html, string $class ): array {
		preg_match_all( '#<td class="' . $class . '"[^>]*>(?:<a href="[^"]*">)?(?:<code>)?(.*?)(?:</code>)?(?:</a>)?</td>#s', $html, $cells );
		return array_map( fn( $cell ) => html_entity_decode( $cell, ENT_QUOTES | ENT_HTML5, 'UTF-8' ), $cells[1] );
	}

	public function test_ids_that_look_like_markup_show_exactly_as_sent(): void {
		self::truncate();
		foreach ( self::LOOKALIKES as $i => $name ) {
			$this->accepted(
				self::score(
					array(
						'username' => $name,
						'wpm'      => 90.0 - $i,
					)
				)
			);
		}
		$this->assertSame( self::LOOKALIKES, self::cells( Site::request( 'GET', '/leaderboard/' )['body'], 'qendral-leaderboard__operative' ) );
		$this->assertSame( self::LOOKALIKES, array_column( json_decode( Site::request( 'GET', '/wp-json/qendral/v1/leaderboard' )['body'], true ), 'operative' ) );
		$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
		$this->assertSame( array_reverse( self::LOOKALIKES ), self::cells( $admin->page()['body'], 'qendral-scores__operative' ) );
	}

	/**
	 * The all-time places of every stored score, worked out from the scores alone: one more
	 * than the other operatives with a best score that beats it.
	 */
	private static function places_from_the_scores(): array {
		global $wpdb;
		$scores = $wpdb->get_results( 'SELECT id, operative, wpm FROM ' . Tables::name( 'scores' ), ARRAY_A );
		$beats  = fn( $a, $b ) => (float) $a['wpm'] > (float) $b['wpm'] || ( (float) $a['wpm'] === (float) $b['wpm'] && (int) $a['id'] < (int) $b['id'] );
		$best   = array();
		foreach ( $scores as $score ) {
			if ( ! isset( $best[ $score['operative'] ] ) || $beats( $score, $best[ $score['operative'] ] ) ) {
				$best[ $score['operative'] ] = $score;
			}
		}
		$places = array();
		foreach ( $scores as $score ) {
			$ahead = array_filter( $best, fn( $other ) => $other['operative'] !== $score['operative'] && $beats( $other, $score ) );
			$places[ (int) $score['id'] ] = count( $ahead ) + 1;
		}
		ksort( $places );
		return $places;
	}

	public function test_the_best_scores_and_their_counts_follow_uploads_and_deletions(): void {
		global $wpdb;
		self::truncate();
		$uploads = array(
			array( 'TANK', 41.5 ),
			array( 'TANK', 41.99 ),   // better, same bucket, another sixteenth
			array( 'DOZER', 41.99 ),  // ties TANK, uploaded later
			array( 'TANK', 80.0 ),    // better, another bucket
			array( 'TANK', 79.0 ),    // not better
			array( 'MOUSE', 1000.0 ), // the top of the range
			array( 'MOUSE', 0.0 ),
			array( 'CYPHER', 41.0 ),
			array( 'SWITCH', 41.95 ),  // below DOZER in the same sixteenth
			array( 'APOC', 41.9375 ),  // the sixteenth's very bottom
		);
		$ids     = array();
		foreach ( $uploads as list( $name, $wpm ) ) {
			$ids[] = $this->accepted(
				self::score(
					array(
						'username' => $name,
						'wpm'      => $wpm,
					)
				)
			)['id'];
		}
		$agree = function ( string $when ) use ( $wpdb ) {
			$stored = array_map( 'intval', $wpdb->get_col( 'SELECT id FROM ' . Tables::name( 'scores' ) . ' ORDER BY id' ) );
			$this->assertSame( self::places_from_the_scores(), array_combine( $stored, array_map( array( Store::class, 'rank_of' ), $stored ) ), $when );
			$this->assertSame(
				$wpdb->get_results( 'SELECT FLOOR(wpm) AS bucket, COUNT(*) AS operatives FROM ' . Tables::name( 'best_scores' ) . ' GROUP BY FLOOR(wpm) ORDER BY 1', ARRAY_A ),
				$wpdb->get_results( 'SELECT bucket, operatives FROM ' . Tables::name( 'best_counts' ) . ' WHERE operatives <> 0 ORDER BY 1', ARRAY_A ),
				$when
			);
			$this->assertSame(
				$wpdb->get_results( 'SELECT FLOOR(wpm * 16) AS fine, COUNT(*) AS operatives FROM ' . Tables::name( 'best_scores' ) . ' GROUP BY FLOOR(wpm * 16) ORDER BY 1', ARRAY_A ),
				$wpdb->get_results( 'SELECT fine, operatives FROM ' . Tables::name( 'best_fine_counts' ) . ' WHERE operatives <> 0 ORDER BY 1', ARRAY_A ),
				$when
			);
			$this->assertSame( array_map( array( Store::class, 'rank_of' ), $stored ), array_values( Store::ranks_of( $stored ) ), $when );
		};
		$agree( 'after the uploads' );
		$this->assertSame( array( 'MOUSE', 'TANK', 'DOZER', 'SWITCH', 'APOC', 'CYPHER' ), array_column( Board::top( 'all', 10 ), 'operative' ) );

		Store::delete( $ids[3] ); // TANK's best: its 79 takes the place
		$agree( 'after deleting a best score' );
		Store::delete( $ids[6] ); // not MOUSE's best
		$agree( 'after deleting another score' );
		Store::delete( $ids[7] ); // CYPHER's only score
		$agree( 'after deleting an operative\'s only score' );
		Store::delete( $ids[4] ); // TANK's best again: back to 41.99, ahead of DOZER's tie
		$agree( 'after deleting a best score for a tie' );
		$this->assertSame( array( array( 'MOUSE', 1000.0 ), array( 'TANK', 41.99 ), array( 'DOZER', 41.99 ), array( 'SWITCH', 41.95 ), array( 'APOC', 41.9375 ) ), array_map( fn( $row ) => array( $row['operative'], $row['wpm'] ), Board::top( 'all', 10 ) ) );
	}
}
