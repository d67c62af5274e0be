<?php
/**
 * Uploads per client and minute, counted in a table of the plugin's own, so that several web
 * servers sharing the database count together, and atomically, so that parallel uploads never
 * get past the limit.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * A fixed one-minute window per client. A client is an IPv4 address, or an IPv6 /64: a host
 * is given a whole /64 and can pick any address in it.
 */
final class Rate_Limit {

	const OPTION        = 'qendral_scores_rate_limit';
	const DEFAULT_LIMIT = 30;
	const MAX_LIMIT     = 1000000;

	/**
	 * What a client's requests are counted as: uploads with a desktop's key, and requests
	 * with a missing or wrong key, each against the limit on its own, so that a machine sending
	 * wrong keys behind the same address (a lab's NAT) does not stop the desktops there.
	 */
	const UPLOADS    = 'uploads';
	const WRONG_KEYS = 'wrong-keys';

	/**
	 * The clock the minutes are counted by: a callable that returns the time in seconds since
	 * the epoch. A site whose requests must agree on a clock other than this server's (a test
	 * that fixes the time, so that its uploads fall in one minute) sets it early in a request,
	 * from a must-use plugin.
	 *
	 * @var callable
	 */
	public static $clock = 'time';

	/**
	 * Uploads allowed from one client in a minute: the option (Settings -> Qendral scores),
	 * then the filter `qendral_scores_rate_limit`. 0 or less turns the limit off.
	 */
	public static function limit(): int {
		$limit = (int) get_option( self::OPTION, self::DEFAULT_LIMIT );
		return (int) apply_filters( 'qendral_scores_rate_limit', $limit );
	}

	/**
	 * The limit as typed on the settings page (white space around it aside), or the reason it
	 * cannot be one: a whole number from 0 to MAX_LIMIT, in digits.
	 *
	 * @param string $text What was typed.
	 * @return int|\WP_Error
	 */
	public static function parse( string $text ) {
		$text = trim( $text );
		if ( 1 !== preg_match( '/\A[0-9]{1,7}\z/', $text ) || (int) $text > self::MAX_LIMIT ) {
			/* translators: %s: the largest limit, 1000000 */
			return new \WP_Error( 'qendral_invalid_rate_limit', sprintf( __( 'must be a whole number from 0 to %s.', 'qendral-scores' ), self::MAX_LIMIT ) );
		}
		return (int) $text;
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
	 * The name a client's counter is kept under: a keyed hash (HMAC-SHA256 with a secret of the
	 * site's) of its IPv4 address or its IPv6 /64. A plain hash would give the address away:
	 * every IPv4 address can be hashed in minutes.
	 *
	 * @param string $address An address as the request gave it.
	 * @param string $counted UPLOADS or WRONG_KEYS.
	 */
	public static function client_key( string $address, string $counted = self::UPLOADS ): string {
		$packed = inet_pton( trim( $address ) );
		if ( false === $packed ) {
			$client = 'text:' . $address; // No address at all, or a filter's own notion of one.
		} elseif ( 16 === strlen( $packed ) && 0 === strncmp( $packed, "\0\0\0\0\0\0\0\0\0\0\xff\xff", 12 ) ) {
			$client = 'ip:' . substr( $packed, 12 ); // An IPv4 address written as IPv6.
		} elseif ( 16 === strlen( $packed ) ) {
			$client = 'ip:' . substr( $packed, 0, 8 );
		} else {
			$client = 'ip:' . $packed;
		}
		if ( self::UPLOADS !== $counted ) {
			$client = $counted . ':' . $client;
		}
		return hash_hmac( 'sha256', 'qendral-rate-limit:' . $client, wp_salt( 'nonce' ) );
	}

	/**
	 * Counts one request from the client as `$counted`. Returns 0 when it is within the limit,
	 * otherwise the seconds until the window ends (for Retry-After).
	 *
	 * @param string $counted UPLOADS or WRONG_KEYS.
	 */
	public static function hit( string $counted ): int {
		global $wpdb;
		$limit = self::limit();
		if ( $limit <= 0 ) {
			return 0;
		}
		$now    = (int) call_user_func( self::$clock );
		$minute = intdiv( $now, MINUTE_IN_SECONDS );
		$client = self::client_key( self::client_address(), $counted );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); a counter, never to be cached
		// One statement counts and reads: LAST_INSERT_ID(expr) hands this request the count
		// its own increment made, whatever other requests do at the same moment.
		$count = $wpdb->prepare(
			Tables::sql(
				'INSERT INTO {rate_counters} (client, minute, hits) VALUES (%s, %d, LAST_INSERT_ID(1))
				 ON DUPLICATE KEY UPDATE hits = LAST_INSERT_ID(hits + 1)'
			),
			$client,
			$minute
		);
		$hits  = Db::statement(
			function () use ( $wpdb, $count ) {
				return false === $wpdb->query( $count ) ? false : (int) $wpdb->insert_id;
			},
			true
		);
		// The count lost every try to the same client's other uploads, counted at this very
		// moment (on a cluster, through other nodes): a client that busy waits its turn.
		if ( false === $hits && Db::conflicted() ) {
			return 1;
		}
		if ( 1 === $hits ) {
			// A new minute for this client: the counters of past minutes go now, not at a clean-up
			// that needs cron, and with no address left to see in them.
			$past = $wpdb->prepare( Tables::sql( 'DELETE FROM {rate_counters} WHERE minute < %d' ), $minute );
			Db::statement( fn() => $wpdb->query( $past ) );
		}
		// phpcs:enable
		if ( false === $hits || $hits <= $limit ) {
			return 0; // A count that failed (wpdb logged why) locks no client out.
		}
		return max( 1, ( $minute + 1 ) * MINUTE_IN_SECONDS - $now );
	}
}
