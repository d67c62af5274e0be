<?php
/**
 * A retry after a lost answer sends the identical body: the score is stored once and the
 * retry gets the first id.
 */

namespace Qendral\Tests;

final class RetryTest extends ScoreTestCase {

	public function test_the_same_body_again_is_stored_once_and_answered_with_the_first_id(): void {
		$body   = self::json( self::score( array( 'username' => 'RETRY' ) ) );
		$before = self::rows();
		$first  = Site::upload( $body, self::$key );
		$this->assertSame( 200, $first['status'] );
		$second = Site::upload( $body, self::$key );
		$this->assertSame( 200, $second['status'] );
		$this->assertSame( json_decode( $first['body'], true )['id'], json_decode( $second['body'], true )['id'] );
		$this->assertSame( $before + 1, self::rows() );

		// The same figures written differently (member order, spacing) are the same score.
		$reordered = json_decode( $body, true );
		$reordered = array_reverse( $reordered, true );
		$third     = Site::upload( json_encode( $reordered, JSON_PRESERVE_ZERO_FRACTION | JSON_PRETTY_PRINT ), self::$key );
		$this->assertSame( json_decode( $first['body'], true )['id'], json_decode( $third['body'], true )['id'] );
		$this->assertSame( $before + 1, self::rows() );
	}

	public function test_a_later_end_time_is_another_score(): void {
		$score  = self::score( array( 'username' => 'RETRY_LATER' ) );
		$first  = $this->accepted( $score );
		$later  = $this->accepted( array( 'end_time' => gmdate( 'Y-m-d H:i:s', strtotime( $score['end_time'] . ' UTC' ) + 1 ) ) + $score );
		$this->assertNotSame( $first['id'], $later['id'] );
	}

	public function test_identical_uploads_at_the_same_moment_are_stored_once(): void {
		$body    = self::json( self::score( array( 'username' => 'RETRY_TOGETHER' ) ) );
		$before  = self::rows();
		$answers = Site::upload_together( array_fill( 0, 8, $body ), self::$key );
		$ids     = array();
		foreach ( $answers as $answer ) {
			$this->assertSame( 200, $answer['status'], $answer['body'] );
			$ids[] = json_decode( $answer['body'], true )['id'];
		}
		$this->assertCount( 1, array_unique( $ids ) );
		$this->assertSame( $before + 1, self::rows() );
	}
}
