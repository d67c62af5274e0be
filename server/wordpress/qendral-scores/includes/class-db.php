<?php
/**
 * Writes that survive a conflict: on InnoDB two transactions can deadlock, and on a Galera
 * cluster a transaction that lost a race against another node's is aborted at commit. Both are
 * reported as deadlocks and both are meant to be tried again.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Transactions and single statements on $wpdb, repeated after a conflict.
 */
final class Db {

	const DUPLICATE = 1062;
	const LOCK_WAIT = 1205;
	const DEADLOCK  = 1213;

	/** Tries of one write; a conflict that repeats this often is reported as a failure. */
	const ATTEMPTS = 8;

	/** The error number of the last failed write, 0 after a success. */
	private static $failure = 0;

	/**
	 * The database's error number for the last statement.
	 */
	private static function errno(): int {
		global $wpdb;
		// wpdb keeps the error's number to itself, and only the number tells a conflict, which
		// is worth trying again, from any other failure, whatever language the server speaks.
		return $wpdb->dbh instanceof \mysqli ? mysqli_errno( $wpdb->dbh ) : 0; // phpcs:ignore WordPress.DB.RestrictedFunctions.mysql_mysqli_errno -- see above
	}

	/**
	 * The last statement's failure, as a try's result.
	 */
	private static function failed(): \WP_Error {
		global $wpdb;
		return new \WP_Error(
			'qendral_db',
			$wpdb->last_error,
			array(
				'errno' => self::errno(),
				'query' => $wpdb->last_query,
			)
		);
	}

	/**
	 * The error number of the last failed write (for example DUPLICATE), 0 after a success.
	 */
	public static function failure(): int {
		return self::$failure;
	}

	/**
	 * Runs `$work` in a transaction and commits it; `$work` returns false when a statement
	 * failed, and the transaction is rolled back. After a conflict the whole transaction runs
	 * again. Returns what `$work` returned, or false.
	 *
	 * @param callable $work The statements.
	 * @return mixed
	 */
	public static function transaction( callable $work ) {
		return self::repeat(
			function () use ( $work ) {
				global $wpdb;
				// phpcs:disable WordPress.DB.DirectDatabaseQuery -- transaction control, nothing to cache
				$wpdb->query( 'START TRANSACTION' );
				$result = $work();
				if ( false !== $result && false !== $wpdb->query( 'COMMIT' ) ) {
					return $result;
				}
				$failure = self::failed();
				$wpdb->query( 'ROLLBACK' );
				// phpcs:enable
				return $failure;
			}
		);
	}

	/**
	 * Runs one statement (through `$work`, which returns false when it failed), again after a
	 * conflict. Returns what `$work` returned, or false.
	 *
	 * @param callable $work The statement.
	 * @return mixed
	 */
	public static function statement( callable $work ) {
		return self::repeat(
			function () use ( $work ) {
				$result = $work();
				return false !== $result ? $result : self::failed();
			}
		);
	}

	/**
	 * Runs `$attempt` until it succeeds or fails for another reason than a conflict. `$attempt`
	 * returns its result, or the failure as a WP_Error holding the error number. The database's own
	 * report of an expected failure (a conflict, a duplicate) is kept out of PHP's log; any
	 * other failure is reported as wpdb reports it.
	 *
	 * @param callable $attempt One try.
	 * @return mixed
	 */
	private static function repeat( callable $attempt ) {
		global $wpdb;
		for ( $try = 1; ; ++$try ) {
			$shown  = $wpdb->suppress_errors( true );
			$result = $attempt();
			$wpdb->suppress_errors( $shown );
			if ( ! is_wp_error( $result ) ) {
				self::$failure = 0;
				return $result;
			}
			$data          = $result->get_error_data();
			self::$failure = $data['errno'];
			$conflict      = in_array( self::$failure, array( self::DEADLOCK, self::LOCK_WAIT ), true );
			if ( ! $conflict || $try >= self::ATTEMPTS ) {
				if ( self::DUPLICATE !== self::$failure ) {
					$wpdb->last_query = $data['query']; // reported with the statement that failed, not the rollback
					$wpdb->print_error( $result->get_error_message() );
				}
				return false;
			}
			// The other side of the conflict is committing now: a short, growing, random pause.
			usleep( random_int( 1000, 5000 ) * $try );
		}
	}
}
