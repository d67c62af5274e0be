<?php
/**
 * The plugin's tables and options: creating them, bringing a site of an earlier version up to
 * date, and removing everything when the plugin is deleted.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The tables' layout (see Tables), its version, and the options.
 */
final class Schema {

	/**
	 * The layout's version. 1: the scores table alone, the counters in transients. 2: the best
	 * scores, their counts and the counters in tables of their own. 3: a key per desktop, in a
	 * table of their own, and the desktop of each score. 4: a unique index of the names of the
	 * desktops in use. 5: each operative's missions counted and summed up per day, an index of
	 * each operative's scores by time, and the best scores counted per sixteenth of a word per
	 * minute too.
	 */
	const VERSION = '5';

	const OPTION = 'qendral_scores_schema';

	/** How the name of every option the plugin writes starts, a later version's too. */
	const OPTION_PREFIX = 'qendral_scores_';

	/** The lock that keeps two requests from bringing the tables up to date at once. */
	const LOCK = 'qendral_scores_schema';

	/**
	 * Every option the plugin writes.
	 *
	 * @return string[]
	 */
	public static function option_names(): array {
		return array( self::OPTION, Uplink_Key::SINGLE_KEY_OPTION, Uplink_Key::ADOPTED_OPTION, Version_Text::OPTION, Rate_Limit::OPTION, Board::GENERATION, History::ZONE_OPTION, Operative_Page::OPTION );
	}

	/**
	 * The tables, by name with the site's prefix.
	 *
	 * @return string[]
	 */
	public static function tables(): array {
		return Tables::all();
	}

	/**
	 * Whether the tables are of this version's layout.
	 */
	public static function current(): bool {
		return self::VERSION === get_option( self::OPTION );
	}

	/**
	 * Creates the tables or brings them up to date, as activation and an update of the
	 * plugin's files need. Every step can run again; the scores and settings are kept.
	 * Returns false when another request is doing it at this moment.
	 */
	public static function install(): bool {
		if ( ! Db::try_lock( self::LOCK ) ) {
			return false;
		}
		self::create();
		self::migrate();
		self::rebuild_best();
		Operatives::rebuild();
		History::rebuild();
		// Autoloaded: every request compares it (upgrade_if_needed).
		update_option( self::OPTION, self::VERSION, true );
		Db::unlock( self::LOCK );
		Board::changed();
		return true;
	}

	/**
	 * Creates each table, or brings its columns and indexes to this version's (dbDelta()).
	 */
	private static function create(): void {
		require_once ABSPATH . 'wp-admin/includes/upgrade.php';
		dbDelta( self::layout() );
	}

	/**
	 * The CREATE TABLE statement of every table.
	 *
	 * @return string[]
	 */
	private static function layout(): array {
		$charset  = 'DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci';
		$username = (int) Contract::members()['username']['max_length'];
		$desktop  = Desktops::NAME_LENGTH;
		return array(
			// `operative` is the SHA-256 of the id as sent, so that ids differing only in case or
			// in trailing spaces stay apart whatever a collation does; `score_hash` identifies a
			// score by its figures, so that a retry of the same body is stored once. `desktop_id`
			// names the desktop that sent it (0: sent before desktops had keys of their own); it
			// is the table's last column, so that adding it to an earlier version's table is
			// instant however many scores that holds.
			Tables::sql(
				"CREATE TABLE {scores} (
  id bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  username varchar($username) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  operative char(64) CHARACTER SET ascii NOT NULL,
  wpm double NOT NULL,
  accuracy double NOT NULL,
  cpu_load double NOT NULL,
  ram_load double NOT NULL,
  start_time datetime NOT NULL,
  end_time datetime NOT NULL,
  received_at datetime NOT NULL,
  score_hash char(64) CHARACTER SET ascii NOT NULL,
  desktop_id bigint(20) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY  (id),
  UNIQUE KEY score_hash (score_hash),
  KEY operative_best (operative,wpm,id),
  KEY operative_recent (operative,received_at),
  KEY wpm_recent (wpm,received_at,operative),
  KEY received_at (received_at)
) $charset;"
			),
			Tables::sql(
				"CREATE TABLE {best_scores} (
  operative char(64) CHARACTER SET ascii NOT NULL,
  score_id bigint(20) unsigned NOT NULL,
  wpm double NOT NULL,
  PRIMARY KEY  (operative),
  KEY board (wpm,score_id)
) $charset;"
			),
			Tables::sql(
				"CREATE TABLE {best_counts} (
  bucket smallint(5) unsigned NOT NULL,
  operatives int(10) NOT NULL,
  PRIMARY KEY  (bucket)
) $charset;"
			),
			Tables::sql(
				"CREATE TABLE {best_fine_counts} (
  fine smallint(5) unsigned NOT NULL,
  operatives int(10) NOT NULL,
  PRIMARY KEY  (fine)
) $charset;"
			),
			Tables::sql(
				"CREATE TABLE {rate_counters} (
  client char(64) CHARACTER SET ascii NOT NULL,
  minute int(10) unsigned NOT NULL,
  hits int(10) unsigned NOT NULL,
  PRIMARY KEY  (client,minute),
  KEY minute (minute)
) $charset;"
			),
			// A revoked desktop's key_hash and name_key are NULL: the unique indexes hold many of
			// those. name_key is the hash of the name as desktops' names are compared (see
			// Desktops::comparable()), so that no two in use look alike. Every column is of
			// one character set: wpdb refuses a query with characters beyond ASCII (a name)
			// on a table that also has ASCII columns.
			Tables::sql(
				"CREATE TABLE {desktops} (
  id bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  name varchar($desktop) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  key_hash char(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL,
  created_at datetime NOT NULL,
  last_used_at datetime DEFAULT NULL,
  revoked_at datetime DEFAULT NULL,
  name_key char(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL,
  PRIMARY KEY  (id),
  UNIQUE KEY key_hash (key_hash),
  UNIQUE KEY name_key (name_key)
) $charset;"
			),
			Tables::sql(
				"CREATE TABLE {desktop_uploads} (
  desktop_id bigint(20) unsigned NOT NULL,
  slot tinyint(3) unsigned NOT NULL,
  uploads bigint(20) unsigned NOT NULL,
  PRIMARY KEY  (desktop_id,slot)
) $charset;"
			),
			// `folded` is the id in lower case (SQL's LOWER(), so that the search folds what it
			// looks for the same way), in a binary collation, so that case is all it ignores.
			// Every column is of one character set, as for the desktops: the search sends text
			// beyond ASCII.
			Tables::sql(
				"CREATE TABLE {operatives} (
  operative char(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  folded varchar($username) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  missions int(10) unsigned NOT NULL,
  PRIMARY KEY  (operative),
  KEY folded (folded)
) $charset;"
			),
			// One row per operative and day of the site's time zone that it uploaded on: the day's
			// count, the sums that give its means, and its best score (the earlier one among
			// equals). `day` is also indexed with the count, for the site's missions per day.
			Tables::sql(
				"CREATE TABLE {operative_days} (
  operative char(64) CHARACTER SET ascii NOT NULL,
  day date NOT NULL,
  missions int(10) unsigned NOT NULL,
  wpm_sum double NOT NULL,
  accuracy_sum double NOT NULL,
  best_id bigint(20) unsigned NOT NULL,
  best_wpm double NOT NULL,
  PRIMARY KEY  (operative,day),
  KEY day (day,missions)
) $charset;"
			),
		);
	}

	/**
	 * What an earlier version left that this one reads otherwise: version 1's index and rate
	 * counters, desktops without an entry in the names' index, the single key of 1.0 and 1.1.
	 */
	private static function migrate(): void {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the index's name through prepare(); the schema itself, nothing to cache
		// Version 1 ranked through this index; wpm_recent and the best table took its place.
		$old_index = $wpdb->get_var( $wpdb->prepare( Tables::sql( 'SHOW INDEX FROM {scores} WHERE Key_name = %s' ), 'wpm_order' ) );
		if ( $old_index ) {
			$wpdb->query( Tables::sql( 'ALTER TABLE {scores} DROP INDEX wpm_order' ) );
		}
		// phpcs:enable
		self::forget_version_1_counters();
		Desktops::index_names();
		Desktops::adopt_single_key();
	}

	/**
	 * The best score of every operative, for an earlier version's table: kept unless the score
	 * is better, so that this can run again; then their counts and fine counts, afresh.
	 */
	private static function rebuild_best(): void {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), nothing else in the statements; the schema itself, nothing to cache
		$wpdb->query(
			Tables::sql(
				'INSERT INTO {best_scores} (operative, score_id, wpm)
				 SELECT s.operative, MIN(s.id), s.wpm FROM {scores} s
				 JOIN (SELECT operative, MAX(wpm) AS wpm FROM {scores} GROUP BY operative) m
				   ON m.operative = s.operative AND m.wpm = s.wpm
				 GROUP BY s.operative, s.wpm
				 ON DUPLICATE KEY UPDATE
				   {best_scores}.score_id = IF(
				     VALUES(wpm) > {best_scores}.wpm
				       OR (VALUES(wpm) = {best_scores}.wpm AND VALUES(score_id) < {best_scores}.score_id),
				     VALUES(score_id),
				     {best_scores}.score_id
				   ),
				   {best_scores}.wpm = GREATEST({best_scores}.wpm, VALUES(wpm))'
			)
		);
		$wpdb->query( Tables::sql( 'DELETE FROM {best_counts}' ) );
		$wpdb->query(
			Tables::sql(
				'INSERT INTO {best_counts} (bucket, operatives)
				 SELECT FLOOR(wpm), COUNT(*) FROM {best_scores} GROUP BY FLOOR(wpm)'
			)
		);
		$wpdb->query( Tables::sql( 'DELETE FROM {best_fine_counts}' ) );
		$wpdb->query(
			Tables::sql(
				'INSERT INTO {best_fine_counts} (fine, operatives)
				 SELECT FLOOR(wpm * 16), COUNT(*) FROM {best_scores} GROUP BY FLOOR(wpm * 16)'
			)
		);
		// phpcs:enable
	}

	/**
	 * Brings the tables up to date after the plugin's files were replaced by a newer version
	 * (an update runs no activation). Returns whether they are current.
	 */
	public static function upgrade_if_needed(): bool {
		return self::current() || ( self::install() && self::current() );
	}

	/**
	 * Removes this site's tables, options and cached boards: also those of a later version
	 * that this one does not know, as a site rolled back to it and then deleted has them.
	 */
	public static function uninstall(): void {
		global $wpdb;
		// phpcs:disable WordPress.DB.DirectDatabaseQuery -- removing the plugin's own tables and options
		$listed = $wpdb->get_col( $wpdb->prepare( 'SHOW TABLES LIKE %s', $wpdb->esc_like( $wpdb->prefix . 'qendral_' ) . '%' ) );
		$tables = array_merge( self::tables(), $listed );
		foreach ( array_unique( $tables ) as $table ) {
			$wpdb->query( "DROP TABLE IF EXISTS `{$table}`" ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared -- the site's prefix and a constant, or a name the database listed
		}
		$listed  = $wpdb->get_col(
			$wpdb->prepare( "SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE %s", $wpdb->esc_like( self::OPTION_PREFIX ) . '%' )
		);
		$options = array_merge( self::option_names(), $listed );
		// phpcs:enable
		foreach ( array_unique( $options ) as $option ) {
			delete_option( $option );
		}
		foreach ( array_keys( Board::PERIODS ) as $period ) {
			delete_transient( Board::TRANSIENT . $period );
		}
		// A site that never ran version 2 still has version 1's counters.
		self::forget_version_1_counters();
	}

	/**
	 * Removes version 1's rate-limit counters: transients, a pair of options per address and
	 * minute, that stayed until WordPress's daily clean-up.
	 */
	private static function forget_version_1_counters(): void {
		global $wpdb;
		$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name LIKE %s OR option_name LIKE %s", '\_transient\_qendral\_rl\_%', '\_transient\_timeout\_qendral\_rl\_%' ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery -- rows that no API names any more
	}
}
