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
 * pointing at its best score) and `best_counts` (how many best scores each whole number of
 * words per minute holds: the bucket of 51.16 is 51; the rank adds up the buckets above a score
 * and reads the best scores of its own bucket only). Every value from outside reaches SQL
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
			$wpdb->prepare( Tables::sql( 'SELECT FLOOR(wpm) FROM {scores} WHERE id = %d' ), $id )
		);
		// Locks the operative's row, or the gap where it would be: two first uploads of one
		// operative at once deadlock, and the one rolled back runs again.
		$kept = Db::last_failed() ? null : $wpdb->get_row(
			$wpdb->prepare(
				Tables::sql( 'SELECT score_id, FLOOR(wpm) AS bucket FROM {best_scores} WHERE operative = %s FOR UPDATE' ),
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
	 * Adds `$change` to the best scores counted in `$bucket`.
	 *
	 * @param int $bucket A whole number of words per minute.
	 * @param int $change 1 or -1.
	 */
	private static function count( int $bucket, int $change ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); a write
		$counted = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {best_counts} (bucket, operatives) VALUES (%d, %d)
					 ON DUPLICATE KEY UPDATE operatives = operatives + VALUES(operatives)'
				),
				$bucket,
				$change
			)
		);
		// phpcs:enable
		return false !== $counted;
	}

	/**
	 * Moves one best score from bucket `$from` to bucket `$to`.
	 *
	 * @param int $from The bucket it leaves.
	 * @param int $to   The bucket it joins.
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
	 * The place a score holds on the all-time leaderboard: one more than the number of other
	 * operatives whose best score beats it (more words per minute, or as many uploaded
	 * earlier). The best scores of the buckets above it are counted from their counts; only
	 * those of its own bucket are read, one index entry each.
	 *
	 * @param int $id A stored score's id.
	 */
	public static function rank_of( int $id ): int {
		global $wpdb;
		$beats = '(b.wpm > s.wpm OR (b.wpm = s.wpm AND b.score_id < s.id))';
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql() and a constant condition, the id through prepare(); a count that changes with every upload
		// Each part reads the score itself by its id first, so that its figures are constants
		// when the index ranges are chosen.
		$ahead = $wpdb->get_var(
			$wpdb->prepare(
				Tables::sql(
					"SELECT (SELECT COALESCE(SUM(c.operatives), 0) FROM {scores} s
					         JOIN {best_counts} c ON c.bucket > FLOOR(s.wpm) WHERE s.id = %d)
					      + (SELECT COUNT(*) FROM {scores} s
					         JOIN {best_scores} b ON b.wpm >= FLOOR(s.wpm) AND b.wpm < FLOOR(s.wpm) + 1 AND $beats
					         WHERE s.id = %d)
					      - (SELECT COUNT(*) FROM {scores} s
					         JOIN {best_scores} b ON b.operative = s.operative AND $beats WHERE s.id = %d)"
				),
				$id,
				$id,
				$id
			)
		);
		// phpcs:enable
		return null === $ahead ? 0 : (int) $ahead + 1;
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
					$wpdb->prepare( Tables::sql( 'SELECT operative, FLOOR(wpm) AS bucket, received_at FROM {scores} WHERE id = %d FOR UPDATE' ), $id )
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
						Tables::sql( 'SELECT id, FLOOR(wpm) AS bucket FROM {scores} WHERE operative = %s ORDER BY wpm DESC, id ASC LIMIT 1' ),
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
