<?php
/**
 * An operative's progress: its missions summed up per day of the site's time zone, and the
 * points of its chart, read from those sums and from its latest scores so that the cost stays
 * the same however many missions it has.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The table `operative_days`, kept in step with the scores by the upload's and the deletion's
 * own transactions, and made afresh when the site's time zone changes.
 */
final class History {

	/** The most points a chart draws. */
	const POINTS = 200;

	/**
	 * With more missions than POINTS, the most of the latest ones drawn one by one (whole days
	 * of them); the days before are drawn one point a day, its mean and its best.
	 */
	const SINGLE = 100;

	/** The time zone the days of the table are days of. */
	const ZONE_OPTION = 'qendral_scores_days_zone';

	/** The lock that keeps two requests from making the table afresh at once. */
	const LOCK = 'qendral_scores_days';

	/**
	 * Whether a change of the site's time zone was noticed in this request.
	 *
	 * @var bool
	 */
	private static $zone_changing = false;

	/**
	 * The site's time zone as WordPress names it: "Europe/Berlin", or an offset such as "+02:00".
	 */
	public static function zone(): string {
		return wp_timezone_string();
	}

	/**
	 * The site's time zone as the pages name it: "Europe/Berlin", or "UTC+02:00".
	 */
	public static function zone_name(): string {
		$zone = self::zone();
		return 1 === preg_match( '/\A[+-]\d\d:\d\d\z/', $zone ) ? 'UTC' . $zone : $zone;
	}

	/**
	 * The day of the site's time zone that a moment falls on, "Y-m-d".
	 *
	 * @param int $time Seconds since the epoch.
	 */
	public static function day_of( int $time ): string {
		return wp_date( 'Y-m-d', $time );
	}

	/**
	 * The moment a day of the site's time zone starts.
	 *
	 * @param string $day "Y-m-d".
	 */
	public static function start_of( string $day ): int {
		return ( new \DateTimeImmutable( $day . ' 00:00:00', wp_timezone() ) )->getTimestamp();
	}

	/**
	 * A text of the scores table's received_at (UTC) as seconds since the epoch.
	 *
	 * @param string $received "Y-m-d H:i:s", UTC.
	 */
	public static function time_of( string $received ): int {
		return (int) strtotime( $received . ' UTC' );
	}

	/**
	 * Counts the score `$score` (just stored) into its operative's day. Inside the upload's
	 * transaction; false when the statement failed. The day's best stays the earlier score
	 * among equals: the new one replaces it only when it is better.
	 *
	 * @param int    $score    The score's id.
	 * @param string $received Its received_at.
	 */
	public static function count_mission( int $score, string $received ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); a write
		$counted = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {operative_days} (operative, day, missions, wpm_sum, accuracy_sum, best_id, best_wpm)
					 SELECT operative, %s, 1, wpm, accuracy, id, wpm FROM {scores} WHERE id = %d
					 ON DUPLICATE KEY UPDATE missions = missions + 1, wpm_sum = wpm_sum + VALUES(wpm_sum),
					   accuracy_sum = accuracy_sum + VALUES(accuracy_sum),
					   best_id = IF(VALUES(best_wpm) > best_wpm, VALUES(best_id), best_id),
					   best_wpm = GREATEST(best_wpm, VALUES(best_wpm))'
				),
				self::day_of( self::time_of( $received ) ),
				$score
			)
		);
		// phpcs:enable
		return false !== $counted;
	}

	/**
	 * Sums the operative's day up afresh from its scores, after one of them was deleted: the
	 * scores of that one day are read. Inside the deletion's transaction; false when a
	 * statement failed.
	 *
	 * @param string $operative The operative's key.
	 * @param string $received  The deleted score's received_at.
	 */
	public static function forget_mission( string $operative, string $received ): bool {
		global $wpdb;
		$day   = self::day_of( self::time_of( $received ) );
		$from  = gmdate( 'Y-m-d H:i:s', self::start_of( $day ) );
		$until = gmdate( 'Y-m-d H:i:s', self::start_of( gmdate( 'Y-m-d', strtotime( $day . ' 12:00:00 UTC' ) + DAY_IN_SECONDS ) ) );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); inside a write
		$left = $wpdb->get_row(
			$wpdb->prepare(
				Tables::sql(
					'SELECT COUNT(*) AS missions, SUM(wpm) AS wpm_sum, SUM(accuracy) AS accuracy_sum,
					        (SELECT id FROM {scores} WHERE operative = %s AND received_at >= %s AND received_at < %s
					         ORDER BY wpm DESC, id LIMIT 1) AS best_id, MAX(wpm) AS best_wpm
					 FROM {scores} WHERE operative = %s AND received_at >= %s AND received_at < %s'
				),
				$operative,
				$from,
				$until,
				$operative,
				$from,
				$until
			)
		);
		if ( Db::last_failed() ) {
			return false;
		}
		$key = array(
			'operative' => $operative,
			'day'       => $day,
		);
		if ( null === $left || 0 === (int) $left->missions ) {
			return false !== $wpdb->delete( Tables::name( 'operative_days' ), $key, array( '%s', '%s' ) );
		}
		$sums = array(
			'missions'     => (int) $left->missions,
			'wpm_sum'      => (string) $left->wpm_sum,
			'accuracy_sum' => (string) $left->accuracy_sum,
			'best_id'      => (int) $left->best_id,
			'best_wpm'     => (string) $left->best_wpm,
		);
		return false !== $wpdb->update( Tables::name( 'operative_days' ), $sums, $key, array( '%d', '%s', '%s', '%d', '%s' ), array( '%s', '%s' ) );
		// phpcs:enable
	}

	/**
	 * SQL that gives the offset of the site's time zone, in seconds, at the moment in the
	 * scores' `received_at`, for the moments from `$first` to `$last`: one offset, or a choice
	 * by the zone's changes (its daylight saving time) between them.
	 *
	 * @param int $first The earliest moment, seconds since the epoch.
	 * @param int $last  The latest.
	 */
	private static function offset_sql( int $first, int $last ): string {
		global $wpdb;
		$zone        = wp_timezone();
		$transitions = $zone->getTransitions( $first, $last );
		// An offset of its own ("+02:00"), or a zone that does not change in those moments.
		if ( ! is_array( $transitions ) || count( $transitions ) < 2 ) {
			return (string) $zone->getOffset( new \DateTimeImmutable( '@' . $first ) );
		}
		$sql = 'CASE';
		foreach ( array_slice( $transitions, 1 ) as $i => $change ) {
			$sql .= $wpdb->prepare( ' WHEN received_at < %s THEN %d', gmdate( 'Y-m-d H:i:s', $change['ts'] ), $transitions[ $i ]['offset'] );
		}
		return $sql . $wpdb->prepare( ' ELSE %d END', end( $transitions )['offset'] );
	}

	/**
	 * Makes the table afresh from the scores, in the site's time zone: for a table of an earlier
	 * version, or after the time zone changed. Returns false when another request is doing it.
	 */
	public static function rebuild(): bool {
		global $wpdb;
		if ( ! Db::try_lock( self::LOCK ) ) {
			return false;
		}
		$zone = self::zone();
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), the offsets written by offset_sql() through prepare(); the schema itself
		$range  = $wpdb->get_row( Tables::sql( 'SELECT MIN(received_at) AS first, MAX(received_at) AS last FROM {scores}' ) );
		$offset = null === $range || null === $range->first ? '0' : self::offset_sql( self::time_of( $range->first ), self::time_of( $range->last ) );
		// The day's best is its first score in the order of the board: the most words per
		// minute, the earlier upload among equals.
		$made = Db::transaction(
			fn() => false !== $wpdb->query( Tables::sql( 'DELETE FROM {operative_days}' ) )
				&& false !== $wpdb->query(
					Tables::sql(
						"INSERT INTO {operative_days} (operative, day, missions, wpm_sum, accuracy_sum, best_id, best_wpm)
						 SELECT operative, day, COUNT(*), SUM(wpm), SUM(accuracy),
						        CAST(SUBSTRING_INDEX(GROUP_CONCAT(id ORDER BY wpm DESC, id), ',', 1) AS UNSIGNED), MAX(wpm)
						 FROM (SELECT operative, id, wpm, accuracy, DATE(received_at + INTERVAL ($offset) SECOND) AS day FROM {scores}) s
						 GROUP BY operative, day"
					)
				)
		);
		// phpcs:enable
		if ( $made ) {
			update_option( self::ZONE_OPTION, $zone, false );
		}
		Db::unlock( self::LOCK );
		return (bool) $made;
	}

	/**
	 * Notes that an option of the site's time zone is being saved: once the request has saved
	 * all it saves, the table is made afresh if the zone is another than its days'.
	 */
	public static function zone_may_change(): void {
		if ( ! self::$zone_changing ) {
			self::$zone_changing = true;
			add_action( 'shutdown', array( self::class, 'follow_zone' ) );
		}
	}

	/**
	 * Makes the table afresh when the site's time zone is not the one its days are days of.
	 */
	public static function follow_zone(): void {
		if ( Schema::current() && get_option( self::ZONE_OPTION ) !== self::zone() ) {
			self::rebuild();
		}
	}

	/**
	 * How many of the latest days, newest first, are drawn mission by mission: all of them when
	 * the operative has at most POINTS missions; otherwise as many whole days as hold at most
	 * SINGLE missions between them.
	 *
	 * @param int[] $counts   The missions of each day, the latest day first.
	 * @param int   $missions The operative's missions in all.
	 */
	public static function single_days( array $counts, int $missions ): int {
		if ( $missions <= self::POINTS ) {
			return count( $counts );
		}
		$single = 0;
		$drawn  = 0;
		foreach ( $counts as $count ) {
			if ( $drawn + $count > self::SINGLE ) {
				break;
			}
			$drawn += (int) $count;
			++$single;
		}
		return $single;
	}

	/**
	 * One score as a point, or null when it is not a stored score.
	 *
	 * @param object|null $score id, wpm, accuracy and received_at.
	 */
	private static function mission_point( ?object $score ): ?array {
		if ( null === $score ) {
			return null;
		}
		$time = self::time_of( $score->received_at );
		return array(
			'kind'     => 'mission',
			'id'       => (int) $score->id,
			'day'      => self::day_of( $time ),
			'start'    => $time,
			'time'     => $time,
			'missions' => 1,
			'wpm'      => (float) $score->wpm,
			'wpm_best' => (float) $score->wpm,
			'accuracy' => (float) $score->accuracy,
		);
	}

	/**
	 * One day's sums as a point: its mean, its best, placed at its noon.
	 *
	 * @param object $day A row of operative_days.
	 */
	private static function day_point( object $day ): array {
		$missions = max( 1, (int) $day->missions );
		return array(
			'kind'     => 'day',
			'id'       => (int) $day->best_id,
			'day'      => $day->day,
			'start'    => self::start_of( $day->day ),
			'time'     => ( new \DateTimeImmutable( $day->day . ' 12:00:00', wp_timezone() ) )->getTimestamp(),
			'missions' => $missions,
			'wpm'      => round( (float) $day->wpm_sum / $missions, 2 ),
			'wpm_best' => (float) $day->best_wpm,
			'accuracy' => round( (float) $day->accuracy_sum / $missions, 2 ),
		);
	}

	/**
	 * Scores by id, as points.
	 *
	 * @param int[] $ids The ids.
	 * @return array[] id => point.
	 */
	private static function scores( array $ids ): array {
		global $wpdb;
		$ids = array_values( array_unique( array_filter( array_map( 'intval', $ids ) ) ) );
		if ( ! $ids ) {
			return array();
		}
		$marks = implode( ',', array_fill( 0, count( $ids ), '%d' ) );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.PreparedSQLPlaceholders.UnfinishedPrepare, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql() and one %d per id; read by primary key, a page's worth
		$rows = $wpdb->get_results(
			$wpdb->prepare( Tables::sql( "SELECT id, wpm, accuracy, received_at FROM {scores} WHERE id IN ($marks)" ), $ids )
		);
		// phpcs:enable
		$points = array();
		foreach ( $rows as $row ) {
			$points[ (int) $row->id ] = self::mission_point( $row );
		}
		return $points;
	}

	/**
	 * The best of the days from `$since` on: the score with the most words per minute, the
	 * earlier among equals, or null when none of the days is that recent.
	 *
	 * @param object[] $days  Rows of operative_days.
	 * @param string   $since The first day, "Y-m-d".
	 */
	private static function best_since( array $days, string $since ): ?int {
		$best = null;
		foreach ( $days as $day ) {
			if ( $day->day >= $since && ( null === $best || (float) $day->best_wpm > (float) $best->best_wpm
				|| ( (float) $day->best_wpm === (float) $best->best_wpm && (int) $day->best_id < (int) $best->best_id ) ) ) {
				$best = $day;
			}
		}
		return null === $best ? null : (int) $best->best_id;
	}

	/**
	 * What an operative's page and its JSON show, or null for an id that never uploaded: the id,
	 * its missions, its best score and the best of the last 7 and 30 days (today and the days
	 * before it in the site's time zone; null when it uploaded nothing then), and the chart's
	 * points, the earliest first (see single_days()). Reads at most POINTS days, the missions
	 * drawn one by one, and a few rows by key.
	 *
	 * @param string $id The operative id, exactly as sent.
	 */
	public static function of( string $id ): ?array {
		global $wpdb;
		if ( ! Operatives::could_be( $id ) || ! Schema::current() ) {
			return null;
		}
		$operative = Operatives::key( $id );
		$missions  = Operatives::missions( $operative );
		if ( null === $missions || $missions < 1 ) {
			return null;
		}
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); read by the operative's keys, a page's worth
		$days   = $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( 'SELECT day, missions, wpm_sum, accuracy_sum, best_id, best_wpm FROM {operative_days} WHERE operative = %s ORDER BY day DESC LIMIT %d' ),
				$operative,
				self::POINTS
			)
		);
		$single = self::single_days( array_map( fn( $day ) => (int) $day->missions, $days ), $missions );
		// Every mission, or those of the latest days from the start of the earliest of them.
		$since  = $missions <= self::POINTS || 0 === $single ? '1000-01-01 00:00:00' : gmdate( 'Y-m-d H:i:s', self::start_of( $days[ $single - 1 ]->day ) );
		$latest = 0 === $single ? array() : $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql(
					'SELECT id, wpm, accuracy, received_at FROM {scores}
					 WHERE operative = %s AND received_at >= %s ORDER BY received_at, id LIMIT %d'
				),
				$operative,
				$since,
				self::POINTS
			)
		);
		$best   = $wpdb->get_var( $wpdb->prepare( Tables::sql( 'SELECT score_id FROM {best_scores} WHERE operative = %s' ), $operative ) );
		// phpcs:enable
		$points = array();
		$drawn  = $missions <= self::POINTS ? array() : array_slice( $days, $single, self::POINTS - count( $latest ) );
		foreach ( array_reverse( $drawn ) as $day ) {
			$points[] = self::day_point( $day );
		}
		foreach ( $latest as $score ) {
			$points[] = self::mission_point( $score );
		}
		$today = new \DateTimeImmutable( 'today', wp_timezone() );
		$week  = self::best_since( $days, $today->modify( '-6 days' )->format( 'Y-m-d' ) );
		$month = self::best_since( $days, $today->modify( '-29 days' )->format( 'Y-m-d' ) );
		$found = self::scores( array( (int) $best, (int) $week, (int) $month ) );
		return array(
			'operative'  => $id,
			'missions'   => $missions,
			'best'       => $found[ (int) $best ] ?? null,
			'best_week'  => null === $week ? null : ( $found[ $week ] ?? null ),
			'best_month' => null === $month ? null : ( $found[ $month ] ?? null ),
			'zone'       => self::zone(),
			'points'     => $points,
		);
	}
}
