<?php
/**
 * Two web servers (two Apache instances, one WordPress tree) on one database, as a site that
 * outgrew one machine has them behind a load balancer: the rate limit counts uploads across
 * both, the same body sent to both at the same moment is stored once, and both show the same
 * board, a score stored through one at once on the other's.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;

final class TwoWebServersTest extends ScoreTestCase {

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		if ( count( Site::web_ports() ) < 2 ) {
			self::markTestSkipped( 'the site has one web server (scripts/test-plugin starts two: scripts/wordpress-site --web-servers 2)' );
		}
	}

	protected function tearDown(): void {
		parent::tearDown();
		update_option( Rate_Limit::OPTION, 0 );
		RateLimitTest::forget_counts();
	}

	/**
	 * Uploads through web server `$server`; asserts that server answered.
	 *
	 * @param int   $server 1 or 2.
	 * @param array $score  The score.
	 */
	private function upload_on( int $server, array $score ): array {
		$answer = Site::upload( self::json( $score ), self::$key, 'application/json', Site::ROUTE, Site::on_server( $server ) );
		$this->assertSame( (string) $server, $answer['headers']['x-qendral-web-server'] ?? null );
		return $answer;
	}

	public function test_the_limit_counts_uploads_to_both(): void {
		self::stop_rate_clock();
		RateLimitTest::forget_counts();
		update_option( Rate_Limit::OPTION, 3 );
		$statuses = array();
		foreach ( array( 1, 2, 1, 2, 1 ) as $server ) {
			$statuses[] = $this->upload_on( $server, self::score() )['status'];
		}
		$this->assertSame( array( 200, 200, 200, 429, 429 ), $statuses );
	}

	public function test_the_same_body_sent_to_both_at_once_is_stored_once(): void {
		$before = self::rows();
		for ( $round = 0; $round < 4; ++$round ) {
			$body    = self::json( self::score( array( 'username' => 'TWINS' ) ) );
			$answers = Site::upload_together( array_fill( 0, 8, $body ), self::$key, array( 1, 2, 1, 2, 1, 2, 1, 2 ) );
			$this->assertSame( Site::web_ports(), array_values( array_unique( array_column( $answers, 'port' ) ) ) );
			$ids = array();
			foreach ( $answers as $answer ) {
				$this->assertSame( 200, $answer['status'], $answer['body'] );
				$ids[] = json_decode( $answer['body'], true )['id'];
			}
			$this->assertCount( 1, array_unique( $ids ), "round {$round}" );
		}
		$this->assertSame( $before + 4, self::rows() );
	}

	public function test_both_show_the_same_board_and_a_new_score_at_once(): void {
		self::truncate();
		foreach ( array( 'SWITCH' => 61.0, 'APOC' => 58.5, 'DOZER' => 44.25 ) as $name => $wpm ) {
			$this->upload_on(
				'APOC' === $name ? 2 : 1,
				self::score(
					array(
						'username' => $name,
						'wpm'      => $wpm,
					)
				)
			);
		}
		$board = function ( int $server, string $period ): array {
			$answer = Site::request( 'GET', '/wp-json/qendral/v1/leaderboard?period=' . $period, array(), null, Site::on_server( $server ) );
			$this->assertSame( 200, $answer['status'] );
			return array_column( json_decode( $answer['body'], true ), 'operative' );
		};
		foreach ( array( 'all', 'month', 'week', 'day' ) as $period ) {
			$this->assertSame( array( 'SWITCH', 'APOC', 'DOZER' ), $board( 1, $period ), $period );
			$this->assertSame( $board( 1, $period ), $board( 2, $period ), $period );
		}
		// Both have the boards cached now; a better score through one is on the other's at once.
		$this->upload_on(
			2,
			self::score(
				array(
					'username' => 'DOZER',
					'wpm'      => 70.0,
				)
			)
		);
		foreach ( array( 'all', 'day' ) as $period ) {
			$this->assertSame( array( 'DOZER', 'SWITCH', 'APOC' ), $board( 1, $period ), $period );
		}
		$page = fn( int $server ) => Site::request( 'GET', '/leaderboard/', array(), null, Site::on_server( $server ) );
		$this->assertSame( 200, $page( 2 )['status'] );
		preg_match_all( '#<tr>.*?</tr>#s', $page( 1 )['body'], $rows_1 );
		preg_match_all( '#<tr>.*?</tr>#s', $page( 2 )['body'], $rows_2 );
		$this->assertCount( 4, $rows_1[0] ); // the head and three operatives
		$this->assertSame( $rows_1[0], $rows_2[0] );
	}
}
