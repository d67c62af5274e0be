<?php
/**
 * The upload's checks in front of the store (429, 401, 413, 415) hold for every request that
 * reaches the upload handler, however its route is spelt, and a batch request can neither
 * reach the handler nor make PHP report anything.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;

final class UploadGateTest extends ScoreTestCase {

	protected function tearDown(): void {
		parent::tearDown();
		update_option( Rate_Limit::OPTION, 0 );
		RateLimitTest::forget_counts();
	}

	/**
	 * Spellings that WordPress routes to the upload handler: its route matching ignores case,
	 * and its `$` also matches before a trailing newline.
	 */
	public function spellings(): array {
		return array(
			'as the desktop spells it'      => array( Site::ROUTE ),
			'upper case'                    => array( '/wp-json/qendral/v1/SUBMIT-SCORE' ),
			'mixed case'                    => array( '/wp-json/Qendral/V1/Submit-Score' ),
			'rest_route'                    => array( '/?rest_route=/qendral/v1/submit-score' ),
			'rest_route, a trailing newline' => array( '/?rest_route=/qendral/v1/submit-score%0A' ),
			'rest_route, upper case'        => array( '/?rest_route=/QENDRAL/V1/SUBMIT-SCORE' ),
		);
	}

	/**
	 * @dataProvider spellings
	 */
	public function test_every_spelling_meets_every_check( string $path ): void {
		$before = self::rows();
		$json   = self::json( self::score() );
		$this->assertSame( 401, Site::upload( $json, 'ABCDEFGHIJKLMNOPQR', 'application/json', $path )['status'] );
		$this->assertSame( 413, Site::upload( str_pad( $json, 8193, ' ', STR_PAD_LEFT ), self::$key, 'application/json', $path )['status'] );
		$this->assertSame( 413, Site::upload( str_repeat( ' ', 1 << 20 ) . $json, self::$key, 'application/json', $path )['status'] );
		$this->assertSame( 415, Site::upload( $json, self::$key, 'text/plain', $path )['status'] );
		$this->assertSame( $before, self::rows() );

		// The spelling does reach the handler: a valid score is stored through it.
		$this->assertSame( 200, Site::upload( $json, self::$key, 'application/json', $path )['status'] );
		$this->assertSame( $before + 1, self::rows() );

		// And it counts against the limit like any other upload.
		self::stop_rate_clock();
		RateLimitTest::forget_counts();
		update_option( Rate_Limit::OPTION, 2 );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::$key, 'application/json', $path )['status'] );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::$key )['status'] );
		$this->assertSame( 429, Site::upload( self::json( self::score() ), self::$key, 'application/json', $path )['status'] );
		$this->assertSame( $before + 3, self::rows() );
	}

	/**
	 * A body far beyond anything the site takes, sent without a key in each way a client can
	 * send it, through each spelling of the REST path: the web server refuses it before PHP
	 * reads it (PHP itself would hand it whole to WordPress, which runs out of memory reading it).
	 */
	public function huge_bodies(): array {
		$cases = array();
		foreach ( array( Site::ROUTE, '/index.php' . Site::ROUTE, '/?rest_route=/qendral/v1/submit-score', '/wp-json/wp/v2/posts' ) as $path ) {
			foreach ( array( 'with its length' => false, 'chunked' => true ) as $how => $chunked ) {
				$cases[ "200 MiB {$how} to {$path}" ] = array( $path, 200 << 20, $chunked );
			}
			$cases[ "100 KiB chunked to {$path}" ] = array( $path, 100 << 10, true );
		}
		return $cases;
	}

	/**
	 * @dataProvider huge_bodies
	 */
	public function test_a_huge_body_is_refused_before_php_reads_it( string $path, int $bytes, bool $chunked ): void {
		$answer  = null;
		$reports = Site::reports_during(
			function () use ( $path, $bytes, $chunked, &$answer ) {
				$answer = Site::stream_upload( $path, $bytes, $chunked );
			}
		);
		$this->assertSame( 413, $answer['status'], substr( $answer['body'], 0, 300 ) );
		// The web server's own answer, not WordPress's (a JSON error) nor the plugin's.
		$this->assertStringStartsWith( 'text/html', $answer['headers']['content-type'] ?? '' );
		$this->assertStringContainsString( 'Request Entity Too Large', $answer['body'] );
		$this->assertSame( array(), preg_grep( '/PHP (Fatal|Warning|Notice)|memory/i', $reports ) );
	}

	/**
	 * Batch requests naming the upload route (WordPress's /batch/v1 takes sub-requests with
	 * headers and body parameters, but no raw body).
	 */
	public function batches(): array {
		$upload = fn( string $path ) => fn( string $key, array $score ) => array(
			'method'  => 'POST',
			'path'    => $path,
			'headers' => array(
				'Content-Type'  => 'application/json',
				'X-Qendral-Key' => $key,
			),
			'body'    => $score,
		);
		return array(
			'one upload'                   => array( array( $upload( '/qendral/v1/submit-score' ) ), 'normal' ),
			'upper case'                   => array( array( $upload( '/qendral/v1/SUBMIT-SCORE' ) ), 'normal' ),
			'two, every one validated'     => array( array( $upload( '/qendral/v1/submit-score' ), $upload( '/qendral/v1/submit-score' ) ), 'require-all-validate' ),
			'without a key'                => array( array( fn( $key, $score ) => array( 'path' => '/qendral/v1/submit-score', 'body' => $score ) ), 'normal' ),
		);
	}

	/**
	 * @dataProvider batches
	 */
	public function test_a_batch_request_gets_a_207_of_refusals_and_stores_nothing( array $subrequests, string $validation ): void {
		$before  = self::rows();
		$answer  = null;
		$reports = Site::reports_during(
			function () use ( $subrequests, $validation, &$answer ) {
				$requests = array();
				foreach ( $subrequests as $make ) {
					$requests[] = $make( self::$key, self::score() );
				}
				$answer = Site::request(
					'POST',
					'/wp-json/batch/v1',
					array( 'Content-Type: application/json' ),
					json_encode(
						array(
							'validation' => $validation,
							'requests'   => $requests,
						)
					)
				);
			}
		);
		$this->assertSame( array(), $reports );
		$this->assertSame( 207, $answer['status'], $answer['body'] );
		$responses = json_decode( $answer['body'], true )['responses'];
		$this->assertCount( count( $subrequests ), $responses );
		foreach ( $responses as $response ) {
			if ( null === $response ) {
				continue; // require-all-validate leaves the requests that passed empty
			}
			$this->assertSame( 400, $response['status'], json_encode( $response ) );
			$this->assertSame( 'rest_batch_not_allowed', $response['body']['code'] );
		}
		$this->assertSame( $before, self::rows() );
	}
}
