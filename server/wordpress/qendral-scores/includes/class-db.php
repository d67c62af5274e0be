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

	/**
	 * The error number of the last failed write, 0 after a success.
	 *
	 * @var int
	 */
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
	 * Whether the last statement failed. A read that failed returns null, as a read that found
	 * nothing does: inside a transaction, where a conflict can abort any statement, each read
	 * is asked this before its null is taken for "nothing".
	 */
	public static function last_failed(): bool {
		global $wpdb;
		return '' !== $wpdb->last_error;
	}

	/**
	 * Whether the last failed write lost to other writes of the same rows every time it tried.
	 */
	public static function conflicted(): bool {
		return in_array( self::$failure, array( self::DEADLOCK, self::LOCK_WAIT ), true );
	}

	/**
	 * The error number of the last failed write (for example DUPLICATE), 0 after a success.
	 */
	public static function failure(): int {
		return self::$failure;
	}

	/**
	 * Takes the named lock of this database server without waiting: whether it was free. A
	 * lock is held by this request's connection until unlock() or the request's end.
	 *
	 * @param string $name A name, with the site's prefix added here.
	 */
	public static function try_lock( string $name ): bool {
		global $wpdb;
		return '1' === (string) $wpdb->get_var( $wpdb->prepare( 'SELECT GET_LOCK(%s, 0)', $wpdb->prefix . $name ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery -- a lock, nothing to cache
	}

	/**
	 * Releases a lock try_lock() took.
	 *
	 * @param string $name The name given to try_lock().
	 */
	public static function unlock( string $name ): void {
		global $wpdb;
		$wpdb->query( $wpdb->prepare( 'SELECT RELEASE_LOCK(%s)', $wpdb->prefix . $name ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery -- as above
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
	 * @param callable $work    The statement.
	 * @param bool     $settled Whether the caller settles a conflict that outlasts the tries
	 *                          itself (see conflicted()), so that it is no failure to report.
	 * @return mixed
	 */
	public static function statement( callable $work, bool $settled = false ) {
		return self::repeat(
			function () use ( $work ) {
				$result = $work();
				return false !== $result ? $result : self::failed();
			},
			$settled
		);
	}

	/**
	 * Runs `$attempt` until it succeeds or fails for another reason than a conflict. `$attempt`
	 * returns its result, or the failure as a WP_Error holding the error number. The database's own
	 * report of an expected failure (a conflict, a duplicate) is kept out of PHP's log; any
	 * other failure is reported as wpdb reports it.
	 *
	 * @param callable $attempt One try.
	 * @param bool     $settled Whether a conflict that outlasts the tries goes unreported.
	 * @return mixed
	 */
	private static function repeat( callable $attempt, bool $settled = false ) {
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
			$conflict      = self::conflicted();
			if ( ! $conflict || $try >= self::ATTEMPTS ) {
				if ( self::DUPLICATE !== self::$failure && ! ( $conflict && $settled ) ) {
					$wpdb->last_query = $data['query']; // Reported with the statement that failed, not the rollback.
					$wpdb->print_error( $result->get_error_message() );
				}
				return false;
			}
			// The other side of the conflict is committing now: a short, growing, random pause.
			usleep( random_int( 1000, 5000 ) * $try );
		}
	}
}
