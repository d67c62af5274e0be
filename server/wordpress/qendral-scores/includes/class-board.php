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

	/** The longest board the route and the shortcode's `limit` ask for at once. */
	const MAX_LIMIT = 100;

	/**
	 * How deep a period's board is kept (the all-time board's cache holds MAX_LIMIT rows): its
	 * pages reach this far. The all-time board's pages reach every operative.
	 */
	const PERIOD_DEPTH = 1000;

	/** The option that changes whenever the scores change, and the cache entries' prefix. */
	const GENERATION = 'qendral_scores_board_generation';
	const TRANSIENT  = 'qendral_scores_board_';

	/**
	 * A period with at most this many uploads is read whole, and so is one with at most the
	 * square root of the board's depth times the table's size: reading the period whole costs
	 * about its uploads, reading it best score first about the depth times the table's share of
	 * it, and the two meet there. A busier period is read best score first until enough
	 * operatives are found.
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
		return array_slice( self::cached( $period ), 0, $limit );
	}

	/**
	 * The period's board as far as it is kept: MAX_LIMIT rows for all time, PERIOD_DEPTH for
	 * the others.
	 *
	 * @param string $period A key of PERIODS.
	 * @return array[]
	 */
	private static function cached( string $period ): array {
		if ( ! Schema::current() ) {
			return array();
		}
		$generation = (string) get_option( self::GENERATION, '' );
		$cached     = get_transient( self::TRANSIENT . $period );
		if ( is_array( $cached ) && $generation === $cached['generation'] && time() < $cached['until'] ) {
			return $cached['rows'];
		}
		// One request computes the new board; the others meanwhile show the one before (a
		// score or two behind) rather than all computing it at once.
		$lock = self::TRANSIENT . $period;
		if ( ! Db::try_lock( $lock ) && is_array( $cached ) ) {
			return $cached['rows'];
		}
		// The generation was read before the scores: a score stored meanwhile changes it again,
		// and the next request computes the board anew.
		$cached = self::compute( $period ) + array( 'generation' => $generation );
		set_transient( self::TRANSIENT . $period, $cached, max( 1, min( DAY_IN_SECONDS, $cached['until'] - time() ) ) );
		Db::unlock( $lock );
		return $cached['rows'];
	}

	/**
	 * One page of the board: `$per_page` rows from row ($page - 1) * $per_page + 1 on (the last
	 * page when `$page` is beyond it), with how many rows the board has. The all-time board is
	 * read live for every page: the counts of the best scores tell in which whole number of words
	 * per minute the page starts, and the page is read from there (see all_time()). A period's
	 * board is a part of its cached rows.
	 *
	 * @param string $period   A key of PERIODS.
	 * @param int    $page     The page, from 1.
	 * @param int    $per_page 1 to MAX_LIMIT.
	 * @return array rows, page (the page shown) and total.
	 */
	public static function page( string $period, int $page, int $per_page ): array {
		$period   = array_key_exists( $period, self::PERIODS ) ? $period : 'all';
		$per_page = max( 1, min( self::MAX_LIMIT, $per_page ) );
		if ( 'all' !== $period ) {
			$rows  = self::cached( $period );
			$total = count( $rows );
			$page  = min( max( 1, $page ), max( 1, (int) ceil( $total / $per_page ) ) );
			return array(
				'rows'  => array_slice( $rows, ( $page - 1 ) * $per_page, $per_page ),
				'page'  => $page,
				'total' => $total,
			);
		}
		$counts = Schema::current() ? Store::counts() : array();
		$total  = (int) array_sum( $counts );
		$page   = min( max( 1, $page ), max( 1, (int) ceil( $total / $per_page ) ) );
		return array(
			'rows'  => self::all_time( $counts, ( $page - 1 ) * $per_page, $per_page ),
			'page'  => $page,
			'total' => $total,
		);
	}

	/**
	 * `$count` rows of the all-time board from row `$offset` + 1 on. The counts tell the bucket
	 * (whole number of words per minute) that row is in and how many rows come before that
	 * bucket, the bucket's fine counts the fine bucket (sixteenth) it is in and how many rows of
	 * the bucket come before that; the best scores are read best first from the top of that fine
	 * bucket (the index runs wpm then score_id, both ascending, so it is read backwards), plus
	 * the ties of the last figure read, and put in the board's order. That reads the rows of
	 * the page, those of its fine bucket above it and the counts: not the rows of the pages
	 * before.
	 *
	 * @param int[] $counts Store::counts().
	 * @param int   $offset The rows before the first one.
	 * @param int   $count  How many.
	 * @return array[]
	 */
	private static function all_time( array $counts, int $offset, int $count ): array {
		global $wpdb;
		$above  = 0;
		$bucket = null;
		foreach ( $counts as $whole => $operatives ) {
			if ( $above + $operatives > $offset ) {
				$bucket = (int) $whole;
				break;
			}
			$above += $operatives;
		}
		if ( null === $bucket ) {
			return array();
		}
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); read live, a page's worth
		$fines = $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( 'SELECT fine, operatives FROM {best_fine_counts} WHERE fine >= %d AND fine < %d AND operatives > 0 ORDER BY fine DESC' ),
				16 * $bucket,
				16 * ( $bucket + 1 )
			)
		);
		$fine  = 16 * ( $bucket + 1 ) - 1;
		foreach ( $fines as $part ) {
			$fine = (int) $part->fine;
			if ( $above + (int) $part->operatives > $offset ) {
				break;
			}
			$above += (int) $part->operatives;
		}
		$want = $offset - $above + $count;
		// The fine bucket's top, (fine + 1) / 16, is exact as a double.
		$rows = $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( 'SELECT score_id AS id, wpm FROM {best_scores} WHERE wpm < %d / 16 ORDER BY wpm DESC, score_id DESC LIMIT %d' ),
				$fine + 1,
				$want
			),
			ARRAY_A
		);
		if ( count( $rows ) === $want ) {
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
		$ids = array_slice( array_values( array_unique( array_column( self::sorted( $rows ), 'id' ) ) ), $offset - $above, $count );
		return self::rows( array_map( 'intval', $ids ), $offset + 1 );
	}

	/**
	 * The operatives whose id starts with `$text`, case aside (see Operatives::starting_with()),
	 * each with its best score and its place on the all-time board, and whether more than
	 * those match.
	 *
	 * @param string $text What was typed.
	 * @return array rows and more.
	 */
	public static function found( string $text ): array {
		global $wpdb;
		$keys = Schema::current() ? Operatives::starting_with( $text ) : array();
		$more = count( $keys ) > Operatives::FOUND;
		$keys = array_slice( $keys, 0, Operatives::FOUND );
		if ( ! $keys ) {
			return array(
				'rows' => array(),
				'more' => false,
			);
		}
		$marks = implode( ',', array_fill( 0, count( $keys ), '%s' ) );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.PreparedSQLPlaceholders.UnfinishedPrepare, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql() and one %s per key; a search, never the same twice
		$best = $wpdb->get_results(
			$wpdb->prepare( Tables::sql( "SELECT operative, score_id FROM {best_scores} WHERE operative IN ($marks)" ), $keys ),
			OBJECT_K
		);
		// phpcs:enable
		$ids = array();
		foreach ( $keys as $key ) {
			if ( isset( $best[ $key ] ) ) {
				$ids[] = (int) $best[ $key ]->score_id;
			}
		}
		$rows  = self::rows( $ids );
		$ranks = Store::ranks_of( array_column( $rows, 'id' ) );
		foreach ( $rows as &$row ) {
			$row['rank'] = $ranks[ $row['id'] ] ?? 0;
		}
		return array(
			'rows' => $rows,
			'more' => $more,
		);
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
		$ids   = 0 === $reach ? self::best_of_all() : self::best_since( gmdate( 'Y-m-d H:i:s', $now - $reach ), self::PERIOD_DEPTH );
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
	 * The ids of a period's board, at most `$depth`. A period of few uploads (see SPARSE) is
	 * read whole through the received_at index; a busier one is read best score first through
	 * (wpm, received_at), in growing chunks, until `$depth` operatives are found, which takes
	 * about `$depth` times the table's span over the period's index entries.
	 *
	 * @param string $since The period's start, UTC.
	 * @param int    $depth How many operatives.
	 * @return int[]
	 */
	private static function best_since( string $since, int $depth ): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare() (the condition $below too); the result is cached by top()
		// The highest id: about the table's size, from one end of the primary key.
		$whole   = max( self::SPARSE, (int) sqrt( $depth * (int) $wpdb->get_var( Tables::sql( 'SELECT MAX(id) FROM {scores}' ) ) ) );
		$uploads = (int) $wpdb->get_var(
			$wpdb->prepare(
				Tables::sql( 'SELECT COUNT(*) FROM (SELECT 1 FROM {scores} WHERE received_at >= %s LIMIT %d) p' ),
				$since,
				$whole + 1
			)
		);
		if ( $uploads <= $whole ) {
			$rows = $wpdb->get_results(
				$wpdb->prepare( Tables::sql( 'SELECT id, wpm, operative FROM {scores} WHERE received_at >= %s' ), $since ),
				ARRAY_A
			);
			return array_slice( self::distinct( $rows, array() ), 0, $depth );
		}
		$picked = array();
		$below  = '';
		for ( $chunk = 4 * $depth; ; $chunk *= 4 ) {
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
			if ( ! $full || count( $picked ) >= $depth ) {
				// phpcs:enable
				return array_slice( $picked, 0, $depth );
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
	 * The board's rows for the ids, in their order, ranked from `$first` on.
	 *
	 * @param int[] $ids   Score ids, best first.
	 * @param int   $first The first row's rank.
	 * @return array[] Rows with id, rank, operative, wpm, accuracy and received_at.
	 */
	private static function rows( array $ids, int $first = 1 ): array {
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
					'id'          => (int) $id,
					'rank'        => $first + count( $board ),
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
