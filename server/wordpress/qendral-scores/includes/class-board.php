<?php
/**
 * The leaderboard's rows: the best score of each operative uploaded within a period, best
 * first, the earlier upload first among equals. Each period's board is computed from indexes
 * that keep its cost flat as the table grows, and cached until a score is stored or deleted, or
 * until one of its rows leaves the period.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The top of the leaderboard per period.
 */
final class Board {

	/** The periods and how far back each reaches, in seconds (0: no limit). */
	const PERIODS = array(
		'all'   => 0,
		'month' => 30 * DAY_IN_SECONDS,
		'week'  => 7 * DAY_IN_SECONDS,
		'day'   => DAY_IN_SECONDS,
	);

	/** The longest board asked for; each period's cache holds this many rows. */
	const MAX_LIMIT = 100;

	/** The option that changes whenever the scores change, and the cache entries' prefix. */
	const GENERATION = 'qendral_scores_board_generation';
	const TRANSIENT  = 'qendral_scores_board_';

	/**
	 * A period with at most this many uploads is read whole; one with more is read best score
	 * first until enough operatives are found.
	 */
	const SPARSE = 4096;

	/**
	 * The best score of each operative within the period, at most `$limit` of them.
	 *
	 * @param string $period A key of PERIODS.
	 * @param int    $limit  1 to MAX_LIMIT.
	 * @return array[] Rows with rank, operative, wpm, accuracy and received_at (UTC).
	 */
	public static function top( string $period, int $limit ): array {
		$period = array_key_exists( $period, self::PERIODS ) ? $period : 'all';
		$limit  = max( 1, min( self::MAX_LIMIT, $limit ) );
		if ( ! Schema::current() ) {
			return array();
		}
		$generation = (string) get_option( self::GENERATION, '' );
		$cached     = get_transient( self::TRANSIENT . $period );
		if ( is_array( $cached ) && $generation === $cached['generation'] && time() < $cached['until'] ) {
			return array_slice( $cached['rows'], 0, $limit );
		}
		// One request computes the new board; the others meanwhile show the one before (a
		// score or two behind) rather than all computing it at once.
		$lock = self::TRANSIENT . $period;
		if ( ! Db::try_lock( $lock ) && is_array( $cached ) ) {
			return array_slice( $cached['rows'], 0, $limit );
		}
		// The generation was read before the scores: a score stored meanwhile changes it again,
		// and the next request computes the board anew.
		$cached = self::compute( $period ) + array( 'generation' => $generation );
		set_transient( self::TRANSIENT . $period, $cached, max( 1, min( DAY_IN_SECONDS, $cached['until'] - time() ) ) );
		Db::unlock( $lock );
		return array_slice( $cached['rows'], 0, $limit );
	}

	/**
	 * Marks every cached board as out of date; called after a score was stored or deleted.
	 */
	public static function changed(): void {
		$generation = bin2hex( random_bytes( 8 ) );
		// Not autoloaded: a change would otherwise reload every option of every request.
		Db::statement( fn() => update_option( self::GENERATION, $generation, false ) );
	}

	/**
	 * One period's board, and until when it holds: until the first of its rows leaves the
	 * period (no later than a day from now, the cache's longest life).
	 *
	 * @param string $period A key of PERIODS.
	 * @return array rows and until.
	 */
	private static function compute( string $period ): array {
		$now   = time();
		$reach = self::PERIODS[ $period ];
		$ids   = 0 === $reach ? self::best_of_all() : self::best_since( gmdate( 'Y-m-d H:i:s', $now - $reach ) );
		$rows  = self::rows( $ids );
		$until = $now + DAY_IN_SECONDS;
		foreach ( $rows as $row ) {
			if ( $reach ) {
				$until = min( $until, strtotime( $row['received_at'] . ' UTC' ) + $reach + 1 );
			}
		}
		return array(
			'rows'  => $rows,
			'until' => $until,
		);
	}

	/**
	 * Sorts [id, wpm, ...] rows best first, the lower id first among equals.
	 *
	 * @param array[] $rows Rows as the database gave them.
	 */
	private static function sorted( array $rows ): array {
		usort(
			$rows,
			fn( $a, $b ) => array( (float) $b['wpm'], (int) $a['id'] ) <=> array( (float) $a['wpm'], (int) $b['id'] )
		);
		return $rows;
	}

	/**
	 * The ids of the all-time board, from the best scores' table: as many index entries as the
	 * board has rows, plus the ties of the last one. The index runs wpm then score_id, both
	 * ascending, so it is read backwards and the last figure's ties are fetched whole before
	 * they are ordered earlier upload first.
	 *
	 * @return int[]
	 */
	private static function best_of_all(): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); the result is cached by top()
		$rows = $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( 'SELECT score_id AS id, wpm FROM {best_scores} ORDER BY wpm DESC, score_id DESC LIMIT %d' ),
				self::MAX_LIMIT
			),
			ARRAY_A
		);
		if ( count( $rows ) === self::MAX_LIMIT ) {
			$ties = $wpdb->get_results(
				$wpdb->prepare(
					Tables::sql( 'SELECT score_id AS id, wpm FROM {best_scores} WHERE wpm = (SELECT wpm FROM {scores} WHERE id = %d)' ),
					end( $rows )['id']
				),
				ARRAY_A
			);
			$rows = array_merge( $rows, $ties );
		}
		// phpcs:enable
		$ids = array_unique( array_column( self::sorted( $rows ), 'id' ) );
		return array_map( 'intval', array_slice( $ids, 0, self::MAX_LIMIT ) );
	}

	/**
	 * The ids of a period's board. A period of few uploads is read whole through the
	 * received_at index; a busier one is read best score first through (wpm, received_at),
	 * in growing chunks, until MAX_LIMIT operatives are found, which takes about MAX_LIMIT
	 * times the table's span over the period's index entries, however full the table is.
	 *
	 * @param string $since The period's start, UTC.
	 * @return int[]
	 */
	private static function best_since( string $since ): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare() (the condition $below too); the result is cached by top()
		$uploads = (int) $wpdb->get_var(
			$wpdb->prepare(
				Tables::sql( 'SELECT COUNT(*) FROM (SELECT 1 FROM {scores} WHERE received_at >= %s LIMIT %d) p' ),
				$since,
				self::SPARSE + 1
			)
		);
		if ( $uploads <= self::SPARSE ) {
			$rows = $wpdb->get_results(
				$wpdb->prepare( Tables::sql( 'SELECT id, wpm, operative FROM {scores} WHERE received_at >= %s' ), $since ),
				ARRAY_A
			);
			return array_slice( self::distinct( $rows, array() ), 0, self::MAX_LIMIT );
		}
		$picked = array();
		$below  = '';
		for ( $chunk = 4 * self::MAX_LIMIT; ; $chunk *= 4 ) {
			$rows = $wpdb->get_results(
				$wpdb->prepare(
					Tables::sql(
						"SELECT id, wpm, operative FROM {scores} FORCE INDEX (wpm_recent)
						 WHERE received_at >= %s $below ORDER BY wpm DESC, received_at DESC LIMIT %d"
					),
					$since,
					$chunk
				),
				ARRAY_A
			);
			$full = count( $rows ) === $chunk;
			if ( $full ) {
				$last  = end( $rows )['id'];
				$ties  = $wpdb->get_results(
					$wpdb->prepare(
						Tables::sql(
							'SELECT id, wpm, operative FROM {scores}
							 WHERE received_at >= %s AND wpm = (SELECT wpm FROM {scores} WHERE id = %d)'
						),
						$since,
						$last
					),
					ARRAY_A
				);
				$rows  = array_merge( $rows, $ties );
				$below = $wpdb->prepare( Tables::sql( 'AND wpm < (SELECT wpm FROM {scores} WHERE id = %d)' ), $last );
			}
			$picked = self::distinct( $rows, $picked );
			if ( ! $full || count( $picked ) >= self::MAX_LIMIT ) {
				// phpcs:enable
				return array_slice( $picked, 0, self::MAX_LIMIT );
			}
		}
	}

	/**
	 * Adds to `$picked` (operative => id, best first) the best row of each operative of `$rows`
	 * not in it yet; rows of an operative already picked are below its pick.
	 *
	 * @param array[] $rows   [id, wpm, operative] rows.
	 * @param int[]   $picked What earlier rows gave.
	 * @return int[] operative => id.
	 */
	private static function distinct( array $rows, array $picked ): array {
		foreach ( self::sorted( $rows ) as $row ) {
			if ( ! isset( $picked[ $row['operative'] ] ) ) {
				$picked[ $row['operative'] ] = (int) $row['id'];
			}
		}
		return $picked;
	}

	/**
	 * The board's rows for the ids, in their order.
	 *
	 * @param int[] $ids Score ids, best first.
	 * @return array[]
	 */
	private static function rows( array $ids ): array {
		global $wpdb;
		if ( ! $ids ) {
			return array();
		}
		$ids   = array_values( $ids );
		$marks = implode( ',', array_fill( 0, count( $ids ), '%d' ) );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.PreparedSQLPlaceholders.UnfinishedPrepare, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql() and one %d per id; cached by top()
		$stored = $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( "SELECT id, username, wpm, accuracy, received_at FROM {scores} WHERE id IN ($marks)" ),
				$ids
			),
			OBJECT_K
		);
		// phpcs:enable
		$board = array();
		foreach ( $ids as $id ) {
			if ( isset( $stored[ $id ] ) ) {
				$board[] = array(
					'rank'        => count( $board ) + 1,
					'operative'   => $stored[ $id ]->username,
					'wpm'         => (float) $stored[ $id ]->wpm,
					'accuracy'    => (float) $stored[ $id ]->accuracy,
					'received_at' => $stored[ $id ]->received_at,
				);
			}
		}
		return $board;
	}
}
