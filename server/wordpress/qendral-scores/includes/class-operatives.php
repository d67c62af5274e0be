<?php
/**
 * The operatives: one row per id that uploaded, with its count of missions and the id folded to
 * lower case, which the board's search reads.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The table `operatives`, kept in step with the scores by the upload's and the deletion's own
 * transactions.
 */
final class Operatives {

	/** The most operatives a search lists: more are found by typing more of the id. */
	const FOUND = 50;

	/**
	 * What an id is known by in every table: the SHA-256 of the id as sent, so that ids that
	 * differ only in case or in trailing spaces stay apart whatever a collation does.
	 *
	 * @param string $id An operative id.
	 */
	public static function key( string $id ): string {
		return hash( 'sha256', $id );
	}

	/**
	 * Whether `$id` could be an operative id at all: text of the contract's length. Anything else
	 * is looked up nowhere.
	 *
	 * @param string $id What was asked for.
	 */
	public static function could_be( string $id ): bool {
		$member = Contract::members()['username'];
		if ( ! mb_check_encoding( $id, 'UTF-8' ) ) {
			return false;
		}
		$length = mb_strlen( $id, 'UTF-8' );
		return $length >= (int) $member['min_length'] && $length <= (int) $member['max_length'];
	}

	/**
	 * Counts the mission `$score` (just stored) for its operative. Inside the upload's
	 * transaction; false when the statement failed.
	 *
	 * @param int $score The score's id.
	 */
	public static function count_mission( int $score ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), the id through prepare(); a write
		$counted = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {operatives} (operative, folded, missions)
					 SELECT operative, LOWER(username), 1 FROM {scores} WHERE id = %d
					 ON DUPLICATE KEY UPDATE missions = missions + 1'
				),
				$score
			)
		);
		// phpcs:enable
		return false !== $counted;
	}

	/**
	 * Takes one mission off the operative's count, and the operative away with its last one.
	 * Inside the deletion's transaction; false when a statement failed.
	 *
	 * @param string $operative The operative's key.
	 */
	public static function forget_mission( string $operative ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the key through prepare(); writes
		$taken = $wpdb->query(
			$wpdb->prepare( Tables::sql( 'UPDATE {operatives} SET missions = missions - 1 WHERE operative = %s AND missions > 0' ), $operative )
		);
		$gone  = false !== $taken && false !== $wpdb->query(
			$wpdb->prepare( Tables::sql( 'DELETE FROM {operatives} WHERE operative = %s AND missions = 0' ), $operative )
		);
		// phpcs:enable
		return $gone;
	}

	/**
	 * How many missions the operative uploaded, or null for an id that never uploaded.
	 *
	 * @param string $operative The operative's key.
	 */
	public static function missions( string $operative ): ?int {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the key through prepare(); a count that changes with every upload
		$missions = $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT missions FROM {operatives} WHERE operative = %s' ), $operative )
		);
		// phpcs:enable
		return null === $missions ? null : (int) $missions;
	}

	/**
	 * The operatives whose id starts with `$text`, case aside: those whose id is `$text` (case
	 * aside) first, then the others in the order of their folded ids; at most FOUND + 1, so the
	 * caller can tell that there are more. Reads as many index entries as it returns.
	 *
	 * @param string $text What was typed, as typed.
	 * @return string[] The operatives' keys.
	 */
	public static function starting_with( string $text ): array {
		global $wpdb;
		if ( '' === $text || ! self::could_be( $text ) ) {
			return array();
		}
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the pattern through prepare(); a search, never the same twice
		// An exact match sorts before every longer id it starts: the index's order puts it first.
		return $wpdb->get_col(
			$wpdb->prepare(
				Tables::sql( 'SELECT operative FROM {operatives} WHERE folded LIKE LOWER(%s) ORDER BY folded, operative LIMIT %d' ),
				$wpdb->esc_like( $text ) . '%',
				self::FOUND + 1
			)
		);
		// phpcs:enable
	}

	/**
	 * Every operative's row afresh from the scores, for a table of an earlier version.
	 */
	public static function rebuild(): void {
		Db::transaction(
			function () {
				global $wpdb;
				// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), nothing else in the statements; the schema itself
				return false !== $wpdb->query( Tables::sql( 'DELETE FROM {operatives}' ) )
					&& false !== $wpdb->query(
						Tables::sql(
							'INSERT INTO {operatives} (operative, folded, missions)
							 SELECT operative, LOWER(MIN(username)), COUNT(*) FROM {scores} GROUP BY operative'
						)
					);
				// phpcs:enable
			}
		);
	}
}
