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
 * Storage of scores. Every value from outside reaches SQL through $wpdb->insert or
 * $wpdb->prepare.
 */
final class Store {

	/**
	 * The tail of an insert into the best table: the row already there stays unless the new
	 * one is better (more words per minute, or as many and uploaded earlier). score_id is
	 * assigned first, while wpm still holds the old figure.
	 */
	public static function keep_the_better(): string {
		$best = self::best_table();
		return "ON DUPLICATE KEY UPDATE
			{$best}.score_id = IF(VALUES(wpm) > {$best}.wpm OR (VALUES(wpm) = {$best}.wpm AND VALUES(score_id) < {$best}.score_id), VALUES(score_id), {$best}.score_id),
			{$best}.wpm = GREATEST({$best}.wpm, VALUES(wpm))";
	}

	/**
	 * The scores table's name, with the site's prefix.
	 */
	public static function table(): string {
		global $wpdb;
		return $wpdb->prefix . 'qendral_scores';
	}

	/**
	 * The best scores' table: one row per operative, pointing at its best score.
	 */
	public static function best_table(): string {
		global $wpdb;
		return $wpdb->prefix . 'qendral_best_scores';
	}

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
	 * got then. The operative's best score is brought up to date in the same transaction.
	 * Returns 0 when the database refused it.
	 *
	 * @param array $score A checked score.
	 */
	public static function add( array $score ): int {
		$hash     = self::score_hash( $score );
		$existing = self::id_of( $hash );
		if ( $existing ) {
			return $existing;
		}
		$row = array(
			'username'    => $score['username'],
			'operative'   => hash( 'sha256', $score['username'] ),
			'wpm'         => self::number_text( $score['wpm'] ),
			'accuracy'    => self::number_text( $score['accuracy'] ),
			'cpu_load'    => self::number_text( $score['cpu_load'] ),
			'ram_load'    => self::number_text( $score['ram_load'] ),
			'start_time'  => $score['start_time'],
			'end_time'    => $score['end_time'],
			'received_at' => gmdate( 'Y-m-d H:i:s' ),
			'score_hash'  => $hash,
		);
		$id  = Db::transaction(
			function () use ( $row ) {
				global $wpdb;
				// The numbers go as their shortest exact text: %f would round them to six decimals.
				if ( ! $wpdb->insert( self::table(), $row, array_fill( 0, count( $row ), '%s' ) ) ) {
					return false;
				}
				$id    = (int) $wpdb->insert_id;
				$table = self::table();
				$best  = self::best_table();
				// From the row just written, so that the figure compared is the stored double.
				$kept = $wpdb->query( $wpdb->prepare( "INSERT INTO {$best} (operative, score_id, wpm) SELECT operative, id, wpm FROM {$table} WHERE id = %d " . self::keep_the_better(), $id ) ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- table names and a constant clause; a write, nothing to cache
				return false === $kept ? false : $id;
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
		$table = self::table();
		return (int) $wpdb->get_var( $wpdb->prepare( "SELECT id FROM {$table} WHERE score_hash = %s", $hash ) ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- the table's name; a lookup by a unique key that changes with every upload
	}

	/**
	 * The place a score holds on the all-time leaderboard: one more than the number of other
	 * operatives whose best score beats it (more words per minute, or as many uploaded
	 * earlier). Reads the best scores ahead of it, one index entry each.
	 *
	 * @param int $id A stored score's id.
	 */
	public static function rank_of( int $id ): int {
		global $wpdb;
		$table = self::table();
		$best  = self::best_table();
		// phpcs:disable WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- table names; a count that changes with every upload
		$ahead = $wpdb->get_var(
			$wpdb->prepare(
				"SELECT COUNT(*) FROM {$table} s JOIN {$best} b
				 ON b.wpm > s.wpm OR (b.wpm = s.wpm AND b.score_id < s.id)
				 WHERE s.id = %d AND b.operative <> s.operative",
				$id
			)
		);
		// phpcs:enable
		return null === $ahead ? 0 : (int) $ahead + 1;
	}

	/**
	 * The most recent uploads, newest first, for the settings page.
	 *
	 * @param int $count How many.
	 * @return object[]
	 */
	public static function recent( int $count ): array {
		global $wpdb;
		$table = self::table();
		return $wpdb->get_results( $wpdb->prepare( "SELECT id, username, wpm, accuracy, received_at FROM {$table} ORDER BY id DESC LIMIT %d", $count ) ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- the table's name; shown once on the settings page
	}

	/**
	 * Removes one score; when it was its operative's best, the next best takes its place.
	 * Returns whether a row was removed.
	 *
	 * @param int $id The score's id.
	 */
	public static function delete( int $id ): bool {
		$table   = self::table();
		$best    = self::best_table();
		$deleted = Db::transaction(
			function () use ( $id, $table, $best ) {
				global $wpdb;
				// phpcs:disable WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- table names; writes, nothing to cache
				$operative = $wpdb->get_var( $wpdb->prepare( "SELECT operative FROM {$table} WHERE id = %d FOR UPDATE", $id ) );
				if ( null === $operative ) {
					return 0;
				}
				if ( false === $wpdb->delete( $table, array( 'id' => $id ), array( '%d' ) )
					|| false === $wpdb->delete( $best, array( 'operative' => $operative, 'score_id' => $id ), array( '%s', '%d' ) ) ) {
					return false;
				}
				$next = $wpdb->prepare( "SELECT operative, id, wpm FROM {$table} WHERE operative = %s ORDER BY wpm DESC, id ASC LIMIT 1", $operative );
				if ( false === $wpdb->query( "INSERT INTO {$best} (operative, score_id, wpm) {$next} " . self::keep_the_better() ) ) { // phpcs:ignore WordPress.DB.PreparedSQL.NotPrepared -- $next is prepared above
					return false;
				}
				// phpcs:enable
				return 1;
			}
		);
		if ( $deleted ) {
			Board::changed();
		}
		return (bool) $deleted;
	}
}
