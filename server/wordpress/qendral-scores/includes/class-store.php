<?php
/**
 * The scores table and the table of each operative's best score: storing a checked score once,
 * its rank, the recent scores and deleting one.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Storage of scores in the tables `scores` (as uploaded), `best_scores` (one row per operative,
 * pointing at its best score), `best_counts` (how many best scores each whole number of words
 * per minute holds: the bucket of 51.16 is 51) and `best_fine_counts` (how many each sixteenth
 * of one holds: the fine bucket of 51.16 is FLOOR(51.16 * 16) = 818, from 51.125 to 51.1875;
 * sixteenths, because a double times 16 and a sixteenth are exact, so a bucket's bounds are too).
 * The rank adds up the buckets above a score, the fine buckets above it in its own bucket, and
 * reads the best scores of its own fine bucket only. Every value from outside reaches SQL
 * through $wpdb->insert or $wpdb->prepare.
 */
final class Store {

	/**
	 * The hash that identifies a score by the figures the desktop froze at termination.
	 *
	 * @param array $score A checked score (see Score_Body).
	 */
	public static function score_hash( array $score ): string {
		$figures = array(
			$score['username'],
			(float) $score['wpm'],
			(float) $score['accuracy'],
			(float) $score['cpu_load'],
			(float) $score['ram_load'],
			$score['start_time'],
			$score['end_time'],
		);
		// serialize_precision -1 writes each double in its shortest exact form.
		return hash( 'sha256', wp_json_encode( $figures, JSON_PRESERVE_ZERO_FRACTION | JSON_UNESCAPED_UNICODE ) );
	}

	/**
	 * Stores a checked score once and returns its id; a score stored before returns the id it
	 * got then. The operative's best score, its count of missions and its day, and the desktop's
	 * count of uploads are brought up to date in the same transaction. Returns 0 when the
	 * database refused it.
	 *
	 * @param array $score   A checked score.
	 * @param int   $desktop The desktop that sent it (see Desktops).
	 */
	public static function add( array $score, int $desktop ): int {
		$hash     = self::score_hash( $score );
		$existing = self::id_of( $hash );
		if ( $existing ) {
			return $existing;
		}
		$row = array(
			'username'    => $score['username'],
			'operative'   => Operatives::key( $score['username'] ),
			'wpm'         => self::number_text( $score['wpm'] ),
			'accuracy'    => self::number_text( $score['accuracy'] ),
			'cpu_load'    => self::number_text( $score['cpu_load'] ),
			'ram_load'    => self::number_text( $score['ram_load'] ),
			'start_time'  => $score['start_time'],
			'end_time'    => $score['end_time'],
			'received_at' => gmdate( 'Y-m-d H:i:s' ),
			'score_hash'  => $hash,
			'desktop_id'  => (string) $desktop,
		);
		$id  = Db::transaction(
			function () use ( $row, $desktop ) {
				global $wpdb;
				// The numbers go as their shortest exact text: %f would round them to six decimals.
				if ( ! $wpdb->insert( Tables::name( 'scores' ), $row, array_fill( 0, count( $row ), '%s' ) ) ) { // phpcs:ignore WordPress.DB.DirectDatabaseQuery.DirectQuery -- the plugin's own table
					return false;
				}
				$id = (int) $wpdb->insert_id;
				return self::keep_if_best( $id, $row['operative'] )
					&& Operatives::count_mission( $id ) && History::count_mission( $id, $row['received_at'] )
					&& ( $desktop <= 0 || Desktops::count_upload( $desktop ) ) ? $id : false;
			}
		);
		if ( $id ) {
			Board::changed();
			return $id;
		}
		// Two identical uploads at the same moment (on a cluster, on two nodes): the unique
		// index kept the first one.
		return Db::DUPLICATE === Db::failure() ? self::id_of( $hash ) : 0;
	}

	/**
	 * Makes the new score `$id` its operative's best when it beats the one kept (more words per
	 * minute, or as many and uploaded earlier), the counts following. Every figure compared is
	 * the stored double, read by SQL itself. Inside the upload's transaction; false when a
	 * statement failed.
	 *
	 * @param int    $id        The score just stored.
	 * @param string $operative Its operative.
	 */
	private static function keep_if_best( int $id, string $operative ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); inside a write, nothing to cache
		$bucket = (int) $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT FLOOR(wpm * 16) FROM {scores} WHERE id = %d' ), $id )
		);
		// Locks the operative's row, or the gap where it would be: two first uploads of one
		// operative at once deadlock, and the one rolled back runs again.
		$kept = Db::last_failed() ? null : $wpdb->get_row(
			$wpdb->prepare(
				Tables::sql( 'SELECT score_id, FLOOR(wpm * 16) AS bucket FROM {best_scores} WHERE operative = %s FOR UPDATE' ),
				$operative
			)
		);
		if ( Db::last_failed() ) {
			return false;
		}
		if ( null === $kept ) {
			$inserted = $wpdb->query(
				$wpdb->prepare(
					Tables::sql(
						'INSERT INTO {best_scores} (operative, score_id, wpm)
						 SELECT operative, id, wpm FROM {scores} WHERE id = %d'
					),
					$id
				)
			);
			return $inserted && self::count( $bucket, 1 );
		}
		$taken = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'UPDATE {best_scores} b JOIN {scores} s ON s.id = %d SET b.score_id = s.id, b.wpm = s.wpm
					 WHERE b.operative = s.operative AND (s.wpm > b.wpm OR (s.wpm = b.wpm AND s.id < b.score_id))'
				),
				$id
			)
		);
		// phpcs:enable
		if ( false === $taken ) {
			return false;
		}
		return 0 === $taken || self::move( (int) $kept->bucket, $bucket );
	}

	/**
	 * Adds `$change` to the best scores counted in the fine bucket `$fine` and in its bucket.
	 *
	 * @param int $fine   A sixteenth of a word per minute: FLOOR(wpm * 16).
	 * @param int $change 1 or -1.
	 */
	private static function count( int $fine, int $change ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); writes
		$counted = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {best_counts} (bucket, operatives) VALUES (%d, %d)
					 ON DUPLICATE KEY UPDATE operatives = operatives + VALUES(operatives)'
				),
				intdiv( $fine, 16 ),
				$change
			)
		);
		$counted = false !== $counted && false !== $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {best_fine_counts} (fine, operatives) VALUES (%d, %d)
					 ON DUPLICATE KEY UPDATE operatives = operatives + VALUES(operatives)'
				),
				$fine,
				$change
			)
		);
		// phpcs:enable
		return $counted;
	}

	/**
	 * Moves one best score from the fine bucket `$from` to `$to`.
	 *
	 * @param int $from The fine bucket it leaves.
	 * @param int $to   The fine bucket it joins.
	 */
	private static function move( int $from, int $to ): bool {
		return $from === $to || ( self::count( $from, -1 ) && self::count( $to, 1 ) );
	}

	/**
	 * A finite number as the shortest text that reads back to the same double.
	 *
	 * @param int|float $value A finite number.
	 */
	private static function number_text( $value ): string {
		return (string) wp_json_encode( (float) $value, JSON_PRESERVE_ZERO_FRACTION );
	}

	/**
	 * The id of the score with this hash, or 0.
	 *
	 * @param string $hash A score hash.
	 */
	private static function id_of( string $hash ): int {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the hash through prepare(); a lookup by a unique key that changes with every upload
		return (int) $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT id FROM {scores} WHERE score_hash = %s' ), $hash )
		);
		// phpcs:enable
	}

	/**
	 * How many best scores each whole number of words per minute holds, the highest first.
	 *
	 * @return int[] bucket => operatives.
	 */
	public static function counts(): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), nothing else in the statement; at most one row per whole number of words per minute, changing with every upload
		$rows = $wpdb->get_results( Tables::sql( 'SELECT bucket, operatives FROM {best_counts} WHERE operatives > 0 ORDER BY bucket DESC' ) );
		// phpcs:enable
		return array_map( 'intval', array_column( $rows, 'operatives', 'bucket' ) );
	}

	/**
	 * The place a score holds on the all-time leaderboard: one more than the number of other
	 * operatives whose best score beats it (more words per minute, or as many uploaded
	 * earlier).
	 *
	 * @param int $id A stored score's id.
	 */
	public static function rank_of( int $id ): int {
		return self::ranks_of( array( $id ) )[ $id ] ?? 0;
	}

	/**
	 * The places of scores on the all-time leaderboard (see rank_of()). The best scores of the
	 * buckets above a score are counted from their counts, read once for all the scores, those
	 * of its own bucket above its fine bucket from theirs; only the best scores of its own fine
	 * bucket are read, one index entry each.
	 *
	 * @param int[] $ids Stored scores' ids.
	 * @return int[] id => place; a score that is not stored is left out.
	 */
	public static function ranks_of( array $ids ): array {
		global $wpdb;
		$counts = self::counts();
		$beats  = '(b.wpm > s.wpm OR (b.wpm = s.wpm AND b.score_id < s.id))';
		$places = array();
		foreach ( $ids as $id ) {
			// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql() and a constant condition, the id through prepare(); a count that changes with every upload
			// Each part reads the score itself by its id first, so that its figures are constants
			// when the index ranges are chosen.
			$part = $wpdb->get_row(
				$wpdb->prepare(
					Tables::sql(
						"SELECT FLOOR(wpm) AS bucket,
						        (SELECT COALESCE(SUM(f.operatives), 0) FROM {scores} s
						         JOIN {best_fine_counts} f ON f.fine > FLOOR(s.wpm * 16) AND f.fine < (FLOOR(s.wpm) + 1) * 16 WHERE s.id = %d)
						      + (SELECT COUNT(*) FROM {scores} s
						         JOIN {best_scores} b ON b.wpm >= FLOOR(s.wpm * 16) / 16 AND b.wpm < (FLOOR(s.wpm * 16) + 1) / 16 AND $beats
						         WHERE s.id = %d)
						      - (SELECT COUNT(*) FROM {scores} s
						         JOIN {best_scores} b ON b.operative = s.operative AND $beats WHERE s.id = %d) AS ahead
						 FROM {scores} WHERE id = %d"
					),
					$id,
					$id,
					$id,
					$id
				)
			);
			// phpcs:enable
			if ( null === $part ) {
				continue;
			}
			$above = 0;
			foreach ( $counts as $bucket => $operatives ) {
				if ( $bucket <= (int) $part->bucket ) {
					break;
				}
				$above += $operatives;
			}
			$places[ (int) $id ] = $above + (int) $part->ahead + 1;
		}
		return $places;
	}

	/**
	 * The most recent uploads, newest first, for the settings page, each with the name of the
	 * desktop that sent it (`desktop`, null for a score from before desktops had keys of their
	 * own) and whether that desktop was revoked since.
	 *
	 * @param int $count How many.
	 * @return object[]
	 */
	public static function recent( int $count ): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), the count through prepare(); shown once on the settings page
		return $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql(
					'SELECT s.id, s.username, s.wpm, s.accuracy, s.received_at,
					        d.name AS desktop, d.revoked_at IS NOT NULL AS revoked
					 FROM {scores} s LEFT JOIN {desktops} d ON d.id = s.desktop_id
					 ORDER BY s.id DESC LIMIT %d'
				),
				$count
			)
		);
		// phpcs:enable
	}

	/**
	 * Removes one score; when it was its operative's best, the next best takes its place, and
	 * its operative's count and day follow. Returns whether a row was removed.
	 *
	 * @param int $id The score's id.
	 */
	public static function delete( int $id ): bool {
		$deleted = Db::transaction(
			function () use ( $id ) {
				global $wpdb;
				// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); writes, nothing to cache
				$gone = $wpdb->get_row(
					$wpdb->prepare( Tables::sql( 'SELECT operative, FLOOR(wpm * 16) AS bucket, received_at FROM {scores} WHERE id = %d FOR UPDATE' ), $id )
				);
				if ( null === $gone ) {
					return Db::last_failed() ? false : 0;
				}
				$kept = (int) $wpdb->get_var(
					$wpdb->prepare( Tables::sql( 'SELECT score_id FROM {best_scores} WHERE operative = %s FOR UPDATE' ), $gone->operative )
				);
				if ( Db::last_failed() || ! $wpdb->delete( Tables::name( 'scores' ), array( 'id' => $id ), array( '%d' ) )
					|| ! Operatives::forget_mission( $gone->operative ) || ! History::forget_mission( $gone->operative, $gone->received_at ) ) {
					return false;
				}
				if ( $kept !== $id ) {
					return 1;
				}
				$next = $wpdb->get_row(
					$wpdb->prepare(
						Tables::sql( 'SELECT id, FLOOR(wpm * 16) AS bucket FROM {scores} WHERE operative = %s ORDER BY wpm DESC, id ASC LIMIT 1' ),
						$gone->operative
					)
				);
				if ( Db::last_failed() ) {
					return false;
				}
				if ( null === $next ) {
					$done = $wpdb->delete( Tables::name( 'best_scores' ), array( 'operative' => $gone->operative ), array( '%s' ) )
						&& self::count( (int) $gone->bucket, -1 );
				} else {
					$taken = $wpdb->query(
						$wpdb->prepare(
							Tables::sql(
								'UPDATE {best_scores} b JOIN {scores} s ON s.id = %d SET b.score_id = s.id, b.wpm = s.wpm
								 WHERE b.operative = s.operative'
							),
							$next->id
						)
					);
					$done  = false !== $taken && self::move( (int) $gone->bucket, (int) $next->bucket );
				}
				// phpcs:enable
				return $done ? 1 : false;
			}
		);
		if ( $deleted ) {
			Board::changed();
		}
		return (bool) $deleted;
	}
}
