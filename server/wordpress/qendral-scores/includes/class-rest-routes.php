<?php
/**
 * The REST routes: the upload the desktop posts to and the public leaderboard.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

use WP_Error;
use WP_REST_Request;
use WP_REST_Response;
use WP_REST_Server;

defined( 'ABSPATH' ) || exit;

/**
 * POST /qendral/v1/submit-score and GET /qendral/v1/leaderboard.
 */
final class Rest_Routes {

	const NAMESPACE = 'qendral/v1';
	const SUBMIT    = '/submit-score';

	/**
	 * Registers both routes.
	 */
	public static function register(): void {
		register_rest_route(
			self::NAMESPACE,
			self::SUBMIT,
			array(
				array(
					'methods'             => WP_REST_Server::CREATABLE,
					'callback'            => array( self::class, 'submit' ),
					'permission_callback' => array( self::class, 'may_submit' ),
					// The body is checked whole, strictly, by Score_Body (see gate()); WordPress's
					// own argument checks would take "42" for a number.
					'args'                => array(),
				),
				'schema' => array( Score_Body::class, 'schema' ),
			)
		);
		register_rest_route(
			self::NAMESPACE,
			'/leaderboard',
			array(
				'methods'             => WP_REST_Server::READABLE,
				'callback'            => array( self::class, 'leaderboard' ),
				'permission_callback' => '__return_true',
				'args'                => array(
					'limit'  => array(
						'description' => 'How many operatives to list.',
						'type'        => 'integer',
						'minimum'     => 1,
						'maximum'     => 100,
						'default'     => 10,
					),
					'period' => array(
						'description' => 'Uploads of the last day, week (7 days), month (30 days) or all.',
						'type'        => 'string',
						'enum'        => array_keys( Store::PERIODS ),
						'default'     => 'all',
					),
				),
			)
		);
	}

	/**
	 * Runs before WordPress's own checks of the request (its JSON parsing among them) take
	 * effect, so that an upload meets its checks in a fixed order: the rate limit (429), the key
	 * (401, the same answer for every kind of wrong key), the size (413), the body (400).
	 *
	 * @param mixed           $response The result so far (an error of WordPress's, or null).
	 * @param array           $handler  The matched route handler.
	 * @param WP_REST_Request $request  The request.
	 * @return mixed
	 */
	public static function gate( $response, $handler, $request ) {
		if ( ! $request instanceof WP_REST_Request || '/' . self::NAMESPACE . self::SUBMIT !== $request->get_route()
			|| 'POST' !== $request->get_method() ) {
			return $response;
		}
		$retry_after = Rate_Limit::hit();
		if ( $retry_after > 0 ) {
			if ( ! headers_sent() ) {
				header( 'Retry-After: ' . $retry_after );
			}
			return new WP_Error(
				'qendral_rate_limited',
				'Too many uploads from this address; try again in a minute.',
				array(
					'status'      => 429,
					'retry_after' => $retry_after,
				)
			);
		}
		$allowed = self::may_submit( $request );
		if ( true !== $allowed ) {
			return $allowed;
		}
		if ( strlen( $request->get_body() ) > Score_Body::MAX_BYTES ) {
			return new WP_Error( 'qendral_too_large', 'The body is larger than 8 KiB.', array( 'status' => 413 ) );
		}
		$type = strtolower( trim( explode( ';', (string) $request->get_header( 'Content-Type' ) )[0] ) );
		if ( 'application/json' !== $type ) {
			return new WP_Error( 'qendral_not_json', 'The body must be application/json.', array( 'status' => 415 ) );
		}
		$score = Score_Body::parse( $request->get_body() );
		return is_wp_error( $score ) ? $score : $response;
	}

	/**
	 * The key check: true, or the one 401 answer.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return true|WP_Error
	 */
	public static function may_submit( WP_REST_Request $request ) {
		if ( Uplink_Key::matches( $request->get_header( Uplink_Key::HEADER ) ) ) {
			return true;
		}
		return new WP_Error( 'qendral_unauthorized', 'A valid X-Qendral-Key is required.', array( 'status' => 401 ) );
	}

	/**
	 * Stores the score (once, however often the same body comes) and answers 200 with its id and
	 * its place on the all-time leaderboard.
	 *
	 * @param WP_REST_Request $request The request, past gate().
	 * @return WP_REST_Response|WP_Error
	 */
	public static function submit( WP_REST_Request $request ) {
		$score = Score_Body::parse( $request->get_body() );
		if ( is_wp_error( $score ) ) {
			return $score;
		}
		$id = Store::add( $score );
		if ( ! $id ) {
			return new WP_Error( 'qendral_not_stored', 'The score could not be stored.', array( 'status' => 503 ) );
		}
		return new WP_REST_Response(
			array(
				'id'   => $id,
				'rank' => Store::rank_of( $id ),
			),
			200
		);
	}

	/**
	 * The public leaderboard as JSON.
	 *
	 * @param WP_REST_Request $request The request, its arguments checked by the schema.
	 */
	public static function leaderboard( WP_REST_Request $request ): WP_REST_Response {
		$rows = array();
		foreach ( Store::leaderboard( (int) $request['limit'], (string) $request['period'] ) as $row ) {
			$rows[] = array(
				'rank'      => $row['rank'],
				'operative' => $row['operative'],
				'wpm'       => $row['wpm'],
				'accuracy'  => $row['accuracy'],
				'date'      => gmdate( 'Y-m-d\TH:i:s\Z', strtotime( $row['received_at'] . ' UTC' ) ),
			);
		}
		return new WP_REST_Response( $rows, 200 );
	}
}
