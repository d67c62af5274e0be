<?php
/**
 * The scores table: creation, insertion, ranking and the leaderboard query.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Every database access of the plugin goes through here, by $wpdb->insert or $wpdb->prepare.
 */
final class Store {

	/** The table layout's version; a change runs dbDelta again. */
	const SCHEMA_VERSION = '1';

	const OPTION_SCHEMA = 'qendral_scores_schema';

	/** The leaderboard's periods and how far back each reaches, in seconds (0: no limit). */
	const PERIODS = array(
		'all'   => 0,
		'month' => 30 * DAY_IN_SECONDS,
		'week'  => 7 * DAY_IN_SECONDS,
		'day'   => DAY_IN_SECONDS,
	);

	/**
	 * The table's name, with the site's prefix.
	 */
	public static function table(): string {
		global $wpdb;
		return $wpdb->prefix . 'qendral_scores';
	}

	/**
	 * Every option the plugin writes, for uninstalling.
	 *
	 * @return string[]
	 */
	public static function option_names(): array {
		return array( self::OPTION_SCHEMA, Uplink_Key::OPTION, Version_Text::OPTION, Rate_Limit::OPTION );
	}

	/**
	 * Creates or updates the table.
	 *
	 * `operative` is the SHA-256 of the id as sent, so ids that differ only in case or in trailing
	 * spaces stay apart whatever the column's collation does; `score_hash` identifies a score by
	 * its figures, so a retry of the same body is stored once.
	 */
	public static function install(): void {
		global $wpdb;
		require_once ABSPATH . 'wp-admin/includes/upgrade.php';
		$table = self::table();
		$sql   = "CREATE TABLE {$table} (
  id bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  username varchar(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  operative char(64) CHARACTER SET ascii NOT NULL,
  wpm double NOT NULL,
  accuracy double NOT NULL,
  cpu_load double NOT NULL,
  ram_load double NOT NULL,
  start_time datetime NOT NULL,
  end_time datetime NOT NULL,
  received_at datetime NOT NULL,
  score_hash char(64) CHARACTER SET ascii NOT NULL,
  PRIMARY KEY  (id),
  UNIQUE KEY score_hash (score_hash),
  KEY operative_best (operative,wpm,id),
  KEY wpm_order (wpm,id),
  KEY received_at (received_at)
) DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;";
		dbDelta( $sql );
		// Autoloaded: every request compares it (upgrade_if_needed).
		update_option( self::OPTION_SCHEMA, self::SCHEMA_VERSION, true );
	}

	/**
	 * Runs the table update after the plugin's files were replaced by a newer version.
	 */
	public static function upgrade_if_needed(): void {
		if ( get_option( self::OPTION_SCHEMA ) !== self::SCHEMA_VERSION ) {
			self::install();
		}
	}

	/**
	 * Removes the table.
	 */
	public static function drop(): void {
		global $wpdb;
		$table = self::table();
		// The name is the site's prefix and a constant: nothing in it comes from a request.
		$wpdb->query( "DROP TABLE IF EXISTS {$table}" ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared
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
	 * got then. Returns 0 when the database refused it.
	 *
	 * @param array $score A checked score.
	 */
	public static function add( array $score ): int {
		global $wpdb;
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
		// The numbers go as their shortest exact text: %f would round them to six decimals.
		$formats  = array_fill( 0, count( $row ), '%s' );
		$suppress = $wpdb->suppress_errors( true );
		$inserted = $wpdb->insert( self::table(), $row, $formats );
		$wpdb->suppress_errors( $suppress );
		if ( $inserted ) {
			return (int) $wpdb->insert_id;
		}
		// Two identical uploads at the same moment: the unique index kept the first one.
		return self::id_of( $hash );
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
		return (int) $wpdb->get_var( $wpdb->prepare( "SELECT id FROM {$table} WHERE score_hash = %s", $hash ) ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared
	}

	/**
	 * The place a score holds on the all-time leaderboard: one more than the number of other
	 * operatives with a score that beats it (more words per minute, or as many uploaded earlier).
	 *
	 * @param int $id A stored score's id.
	 */
	public static function rank_of( int $id ): int {
		global $wpdb;
		$table = self::table();
		// phpcs:disable WordPress.DB.PreparedSQL.InterpolatedNotPrepared
		$ahead = $wpdb->get_var(
			$wpdb->prepare(
				"SELECT COUNT(DISTINCT o.operative) FROM {$table} o JOIN {$table} s ON s.id = %d
				 WHERE o.operative <> s.operative AND (o.wpm > s.wpm OR (o.wpm = s.wpm AND o.id < s.id))",
				$id
			)
		);
		// phpcs:enable
		return null === $ahead ? 0 : (int) $ahead + 1;
	}

	/**
	 * The best score of each operative uploaded within the period, best first; equal words per
	 * minute are ordered by the earlier upload.
	 *
	 * @param int    $limit  How many operatives, 1 to 100.
	 * @param string $period A key of PERIODS.
	 * @return array[] Rows with rank, operative, wpm, accuracy and received_at (UTC).
	 */
	public static function leaderboard( int $limit, string $period ): array {
		global $wpdb;
		$table = self::table();
		$limit = max( 1, min( 100, $limit ) );
		$reach = self::PERIODS[ $period ] ?? 0;
		$since = $reach ? gmdate( 'Y-m-d H:i:s', time() - $reach ) : '1000-01-01 00:00:00';
		// phpcs:disable WordPress.DB.PreparedSQL.InterpolatedNotPrepared
		$rows = $wpdb->get_results(
			$wpdb->prepare(
				"SELECT s.id, s.username, s.wpm, s.accuracy, s.received_at FROM {$table} s
				 WHERE s.received_at >= %s
				   AND NOT EXISTS (
				     SELECT 1 FROM {$table} b
				     WHERE b.operative = s.operative AND b.received_at >= %s
				       AND (b.wpm > s.wpm OR (b.wpm = s.wpm AND b.id < s.id)))
				 ORDER BY s.wpm DESC, s.id ASC
				 LIMIT %d",
				$since,
				$since,
				$limit
			),
			ARRAY_A
		);
		// phpcs:enable
		$board = array();
		foreach ( $rows as $i => $row ) {
			$board[] = array(
				'rank'        => $i + 1,
				'operative'   => $row['username'],
				'wpm'         => (float) $row['wpm'],
				'accuracy'    => (float) $row['accuracy'],
				'received_at' => $row['received_at'],
			);
		}
		return $board;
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
		return $wpdb->get_results( $wpdb->prepare( "SELECT id, username, wpm, accuracy, received_at FROM {$table} ORDER BY id DESC LIMIT %d", $count ) ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared
	}

	/**
	 * Removes one score. Returns whether a row was removed.
	 *
	 * @param int $id The score's id.
	 */
	public static function delete( int $id ): bool {
		global $wpdb;
		return (bool) $wpdb->delete( self::table(), array( 'id' => $id ), array( '%d' ) );
	}
}
