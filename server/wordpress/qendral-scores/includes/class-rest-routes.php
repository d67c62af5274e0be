<?php
/**
 * The REST routes: the upload the desktop posts to, the public leaderboard and each operative's
 * progress.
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
 * POST /qendral/v1/submit-score, GET /qendral/v1/leaderboard and GET /qendral/v1/operatives/<id>.
 */
final class Rest_Routes {

	/** The upload handler's callback: what the checks know an upload by. */
	const SUBMIT_CALLBACK = array( self::class, 'submit' );

	/**
	 * Each upload request's outcome of the checks, kept for the request's life so that the
	 * body is parsed, and the upload counted, once.
	 *
	 * @var \WeakMap|null
	 */
	private static $checked = null;

	/**
	 * Registers the routes.
	 */
	public static function register(): void {
		$upload = Contract::upload();
		register_rest_route(
			$upload['namespace'],
			$upload['route'],
			array(
				array(
					'methods'             => WP_REST_Server::CREATABLE,
					'callback'            => self::SUBMIT_CALLBACK,
					'permission_callback' => array( self::class, 'permitted' ),
					// The body is checked whole, strictly, by Score_Body (see check()); WordPress's
					// own argument checks would take "42" for a number.
					'args'                => array(),
				),
				'schema' => array( Score_Body::class, 'schema' ),
			)
		);
		register_rest_route(
			$upload['namespace'],
			'/leaderboard',
			array(
				'methods'             => WP_REST_Server::READABLE,
				'callback'            => array( self::class, 'leaderboard' ),
				'permission_callback' => '__return_true',
				'args'                => array(
					'limit'  => array(
						'description' => __( 'How many operatives to list.', 'qendral-scores' ),
						'type'        => 'integer',
						'minimum'     => 1,
						'maximum'     => Board::MAX_LIMIT,
						'default'     => 10,
					),
					'period' => array(
						'description' => __( 'Uploads of the last day, week (7 days), month (30 days) or all.', 'qendral-scores' ),
						'type'        => 'string',
						'enum'        => array_keys( Board::PERIODS ),
						'default'     => 'all',
					),
				),
			)
		);
		self::register_operatives( $upload['namespace'] );
	}

	/**
	 * Registers GET /operatives/<id>, the id percent-encoded as in any address, and
	 * GET /operatives?id=<id>, which reaches every id: one with a slash too (a web server may
	 * refuse an encoded slash in a path, as Apache does unless told otherwise), and one that
	 * ends in "/" or "\" (WordPress takes those off the end of a route).
	 *
	 * @param string $space The routes' namespace.
	 */
	private static function register_operatives( string $space ): void {
		$route = array(
			'methods'             => WP_REST_Server::READABLE,
			'callback'            => array( self::class, 'operative' ),
			'permission_callback' => '__return_true',
			'args'                => array(
				'id' => array(
					'description' => __( 'The operative id, exactly as the desktop sent it.', 'qendral-scores' ),
					'type'        => 'string',
					'required'    => true,
				),
			),
		);
		register_rest_route( $space, '/operatives', $route );
		// WordPress hands a pretty route's parts over as the address has them, still encoded.
		$route['callback'] = fn( WP_REST_Request $request ) => self::operative( $request, rawurldecode( (string) $request['id'] ) );
		register_rest_route( $space, '/operatives/(?P<id>.+)', $route );
	}

	/**
	 * Runs before WordPress's own checks of the request (its JSON parsing among them) take
	 * effect, so that an upload meets its checks in a fixed order (see check()). An upload is
	 * known by the handler WordPress matched, not by how its route was spelt: WordPress
	 * matches routes regardless of case, and before a trailing newline.
	 *
	 * @param mixed           $response The result so far (an error of WordPress's, or null).
	 * @param array           $handler  The matched route handler.
	 * @param WP_REST_Request $request  The request.
	 * @return mixed
	 */
	public static function gate( $response, $handler, $request ) {
		if ( ! $request instanceof WP_REST_Request || ! is_array( $handler ) || ( $handler['callback'] ?? null ) !== self::SUBMIT_CALLBACK ) {
			return $response;
		}
		// WordPress refused the request already, as it refuses the route in a batch request:
		// that answer stands. Only its verdict on the JSON gives way to the checks' order.
		if ( is_wp_error( $response ) && 'rest_invalid_json' !== $response->get_error_code() ) {
			return $response;
		}
		$checked = self::checked( $request );
		return is_wp_error( $checked ) ? $checked : $response;
	}

	/**
	 * The checks' outcome for this request, worked out on the first call.
	 *
	 * @param WP_REST_Request $request An upload.
	 * @return array|WP_Error The checked score (`score`) and the desktop that sent it (`desktop`,
	 *                        its id), or the answer refusing it.
	 */
	private static function checked( WP_REST_Request $request ) {
		self::$checked = self::$checked ?? new \WeakMap();
		if ( ! isset( self::$checked[ $request ] ) ) {
			self::$checked[ $request ] = self::check( $request );
		}
		return self::$checked[ $request ];
	}

	/**
	 * The upload's checks, in this order: the key and the rate limit (429 beyond the limit, the
	 * uploads with a desktop's key and the requests with a wrong one counted apart; otherwise
	 * 401, the same answer for every kind of wrong key, a revoked desktop's included), the size
	 * (413), the type (415), the body (400).
	 *
	 * @param WP_REST_Request $request An upload.
	 * @return array|WP_Error
	 */
	private static function check( WP_REST_Request $request ) {
		if ( ! Schema::current() ) {
			return self::not_stored(); // Another request is bringing the tables up to date.
		}
		$upload      = Contract::upload();
		$desktop     = Desktops::of_key( $request->get_header( Uplink_Key::header() ) );
		$retry_after = Rate_Limit::hit( null === $desktop ? Rate_Limit::WRONG_KEYS : Rate_Limit::UPLOADS );
		if ( $retry_after > 0 ) {
			if ( ! headers_sent() ) {
				header( 'Retry-After: ' . $retry_after );
			}
			return new WP_Error(
				Contract::error_code( 429 ),
				__( 'Too many uploads from this address; try again in a minute.', 'qendral-scores' ),
				array(
					'status'      => 429,
					'retry_after' => $retry_after,
				)
			);
		}
		if ( null === $desktop ) {
			/* translators: %s: the header's name, X-Qendral-Key */
			return self::refusal( 401, sprintf( __( 'A valid %s is required.', 'qendral-scores' ), Uplink_Key::header() ) );
		}
		$body = (string) $request->get_body();
		if ( strlen( $body ) > $upload['max_bytes'] ) {
			/* translators: %d: the largest body taken, in bytes */
			return self::refusal( 413, sprintf( __( 'The body is larger than %d bytes.', 'qendral-scores' ), $upload['max_bytes'] ) );
		}
		$type = strtolower( trim( explode( ';', (string) $request->get_header( 'Content-Type' ) )[0] ) );
		if ( $upload['media_type'] !== $type ) {
			/* translators: %s: the body's media type, application/json */
			return self::refusal( 415, sprintf( __( 'The body must be %s.', 'qendral-scores' ), $upload['media_type'] ) );
		}
		$score = Score_Body::parse( $body );
		if ( is_wp_error( $score ) ) {
			return $score;
		}
		return array(
			'score'   => $score,
			'desktop' => (int) $desktop->id,
		);
	}

	/**
	 * The answer refusing an upload, under the contract's code for its status.
	 *
	 * @param int    $status  The status.
	 * @param string $message Why.
	 */
	private static function refusal( int $status, string $message ): WP_Error {
		return new WP_Error( Contract::error_code( $status ), $message, array( 'status' => $status ) );
	}

	/**
	 * The route's permission: the checks' outcome, which gate() met first, so the key is
	 * looked up once per request.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return true|WP_Error
	 */
	public static function permitted( WP_REST_Request $request ) {
		$checked = self::checked( $request );
		return is_wp_error( $checked ) ? $checked : true;
	}

	/**
	 * The answer when the database did not take a score.
	 */
	private static function not_stored(): WP_Error {
		return self::refusal( 503, __( 'The score could not be stored; try again later.', 'qendral-scores' ) );
	}

	/**
	 * Stores the score (once, however often the same body comes) and answers 200 with its id and
	 * its place on the all-time leaderboard.
	 *
	 * @param WP_REST_Request $request The request, past gate().
	 * @return WP_REST_Response|WP_Error
	 */
	public static function submit( WP_REST_Request $request ) {
		$checked = self::checked( $request );
		if ( is_wp_error( $checked ) ) {
			return $checked;
		}
		$id = Store::add( $checked['score'], $checked['desktop'] );
		if ( ! $id ) {
			return self::not_stored();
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
	 * A moment as the routes write it: ISO 8601 in UTC.
	 *
	 * @param int $time Seconds since the epoch.
	 */
	private static function date( int $time ): string {
		return gmdate( 'Y-m-d\TH:i:s\Z', $time );
	}

	/**
	 * A score of an operative's progress as JSON, or null.
	 *
	 * @param array|null $point A mission point of History::of(), or null.
	 */
	private static function score_json( ?array $point ): ?array {
		return null === $point ? null : array(
			'wpm'      => $point['wpm'],
			'accuracy' => $point['accuracy'],
			'date'     => self::date( $point['time'] ),
		);
	}

	/**
	 * An operative's progress as JSON: what its page shows, the chart's points included (a
	 * mission, or a day drawn as one point: its start, its missions, their mean and best words
	 * per minute and their mean accuracy). 404 for an id that never uploaded a score.
	 *
	 * @param WP_REST_Request $request The request.
	 * @param string|null     $id      The id, when not the request's `id` as it is.
	 * @return WP_REST_Response|WP_Error
	 */
	public static function operative( WP_REST_Request $request, ?string $id = null ) {
		$history = History::of( $id ?? (string) $request['id'] );
		if ( null === $history ) {
			return new WP_Error( 'qendral_unknown_operative', __( 'No score was uploaded under this operative id.', 'qendral-scores' ), array( 'status' => 404 ) );
		}
		$points = array();
		foreach ( $history['points'] as $point ) {
			$points[] = array(
				'kind'     => $point['kind'],
				'date'     => self::date( $point['start'] ),
				'day'      => $point['day'],
				'missions' => $point['missions'],
				'wpm'      => $point['wpm'],
				'wpm_best' => $point['wpm_best'],
				'accuracy' => $point['accuracy'],
			);
		}
		return new WP_REST_Response(
			array(
				'operative'    => $history['operative'],
				'missions'     => $history['missions'],
				'best'         => self::score_json( $history['best'] ),
				'best_7_days'  => self::score_json( $history['best_week'] ),
				'best_30_days' => self::score_json( $history['best_month'] ),
				'time_zone'    => $history['zone'],
				'points'       => $points,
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
		foreach ( Board::top( (string) $request['period'], (int) $request['limit'] ) as $row ) {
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
