<?php
/**
 * Uploads per client address and minute, counted in transients so that several web servers
 * sharing an object cache (or the database) count together.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * A fixed one-minute window per client address.
 */
final class Rate_Limit {

	const OPTION           = 'qendral_scores_rate_limit';
	const DEFAULT_LIMIT    = 30;
	const TRANSIENT_PREFIX = 'qendral_rl_';

	/**
	 * Uploads allowed from one address in a minute: the option (Settings -> Qendral scores),
	 * then the filter `qendral_scores_rate_limit`. 0 or less turns the limit off.
	 */
	public static function limit(): int {
		$limit = (int) get_option( self::OPTION, self::DEFAULT_LIMIT );
		return (int) apply_filters( 'qendral_scores_rate_limit', $limit );
	}

	/**
	 * The address the request came from. Behind a reverse proxy, the filter
	 * `qendral_scores_client_address` can name the forwarded one.
	 */
	public static function client_address(): string {
		$address = isset( $_SERVER['REMOTE_ADDR'] ) ? sanitize_text_field( wp_unslash( $_SERVER['REMOTE_ADDR'] ) ) : '';
		return (string) apply_filters( 'qendral_scores_client_address', $address );
	}

	/**
	 * Counts one upload from the client. Returns 0 when it is within the limit, otherwise the
	 * seconds until the window ends (for Retry-After).
	 */
	public static function hit(): int {
		$limit = self::limit();
		if ( $limit <= 0 ) {
			return 0;
		}
		$now    = time();
		$window = intdiv( $now, MINUTE_IN_SECONDS );
		// The address itself is not kept, only a hash of it, and only for the minute.
		$name  = self::TRANSIENT_PREFIX . substr( hash( 'sha256', self::client_address() ), 0, 32 ) . '_' . $window;
		$count = (int) get_transient( $name );
		if ( $count >= $limit ) {
			return max( 1, ( $window + 1 ) * MINUTE_IN_SECONDS - $now );
		}
		set_transient( $name, $count + 1, 2 * MINUTE_IN_SECONDS );
		return 0;
	}
}
