<?php
/**
 * The site owner's overview on the settings page: the missions uploaded per day over the last
 * 30 days, the operatives active in the last 7, the last upload of each desktop, and the export.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The overview's figures and its part of the page.
 */
final class Overview {

	/** The days the chart of missions shows, today included. */
	const DAYS = 30;

	/** The days an operative counts as active for after an upload, today included. */
	const ACTIVE_DAYS = 7;

	/** The desktops listed by their last upload. */
	const DESKTOPS = 50;

	/**
	 * The first of the last `$days` days of the site's time zone, today the last of them.
	 *
	 * @param int $days How many days.
	 */
	private static function first_day( int $days ): string {
		return ( new \DateTimeImmutable( 'today', wp_timezone() ) )->modify( '-' . ( $days - 1 ) . ' days' )->format( 'Y-m-d' );
	}

	/**
	 * The missions uploaded on each of the last DAYS days, the earliest first: "Y-m-d" => count.
	 * Reads the index of the days' counts over those days.
	 */
	public static function missions_per_day(): array {
		global $wpdb;
		$first = self::first_day( self::DAYS );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the day through prepare(); shown once on the settings page
		$counted = $wpdb->get_results(
			$wpdb->prepare( Tables::sql( 'SELECT day, SUM(missions) AS missions FROM {operative_days} WHERE day >= %s GROUP BY day' ), $first )
		);
		// phpcs:enable
		$counted = array_map( 'intval', array_column( $counted, 'missions', 'day' ) );
		$days    = array();
		for ( $day = new \DateTimeImmutable( $first ), $i = 0; $i < self::DAYS; $day = $day->modify( '+1 day' ), ++$i ) {
			$days[ $day->format( 'Y-m-d' ) ] = $counted[ $day->format( 'Y-m-d' ) ] ?? 0;
		}
		return $days;
	}

	/**
	 * How many operatives uploaded in the last ACTIVE_DAYS days.
	 */
	public static function active_operatives(): int {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the day through prepare(); shown once on the settings page
		return (int) $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT COUNT(DISTINCT operative) FROM {operative_days} WHERE day >= %s' ), self::first_day( self::ACTIVE_DAYS ) )
		);
		// phpcs:enable
	}

	/**
	 * The desktops in use by their last upload, the latest first, those that never uploaded
	 * last; at most DESKTOPS.
	 *
	 * @return object[] Rows with id, name and last_used_at (UTC, noted at most once an hour).
	 */
	public static function desktops(): array {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the count through prepare(); shown once on the settings page
		return $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql( 'SELECT id, name, last_used_at FROM {desktops} WHERE revoked_at IS NULL ORDER BY last_used_at IS NULL, last_used_at DESC, id LIMIT %d' ),
				self::DESKTOPS
			)
		);
		// phpcs:enable
	}

	/**
	 * The overview's part of the settings page.
	 */
	public static function render(): void {
		$days     = self::missions_per_day();
		$missions = array_sum( $days );
		$active   = self::active_operatives();
		$desktops = self::desktops();
		/* translators: %d: how many days the chart shows */
		$title = sprintf( __( 'Missions uploaded per day, the last %d days', 'qendral-scores' ), self::DAYS );
		$desc  = sprintf(
			/* translators: 1: how many missions, 2: the first day, 3: the last day, 4: the site's time zone */
			_n( '%1$d mission from %2$s to %3$s (days in %4$s).', '%1$d missions from %2$s to %3$s (days in %4$s).', $missions, 'qendral-scores' ),
			$missions,
			array_key_first( $days ),
			array_key_last( $days ),
			History::zone_name()
		);
		?>
		<h2><?php esc_html_e( 'Overview', 'qendral-scores' ); ?></h2>
		<p class="qendral-overview__figures">
			<?php
			echo esc_html(
				sprintf(
					/* translators: 1: how many missions, 2: how many days */
					_n( '%1$s mission uploaded in the last %2$d days.', '%1$s missions uploaded in the last %2$d days.', $missions, 'qendral-scores' ),
					number_format_i18n( $missions ),
					self::DAYS
				)
			);
			echo ' ';
			echo esc_html(
				sprintf(
					/* translators: 1: how many operatives, 2: how many days */
					_n( '%1$s operative active in the last %2$d days.', '%1$s operatives active in the last %2$d days.', $active, 'qendral-scores' ),
					number_format_i18n( $active ),
					self::ACTIVE_DAYS
				)
			);
			?>
		</p>
		<figure class="qendral-overview__chart" style="max-width:48rem;margin:0">
			<?php echo Chart::bars( $days, $title, $desc ); // phpcs:ignore WordPress.Security.EscapeOutput.OutputNotEscaped -- SVG built by Chart, every text and value in it escaped there ?>
		</figure>
		<details class="qendral-overview__table">
			<summary><?php esc_html_e( 'The chart as a table', 'qendral-scores' ); ?></summary>
			<table class="widefat striped" style="max-width:24rem">
				<thead><tr><th><?php esc_html_e( 'Day', 'qendral-scores' ); ?></th><th><?php esc_html_e( 'Missions', 'qendral-scores' ); ?></th></tr></thead>
				<tbody>
				<?php foreach ( $days as $day => $count ) : ?>
					<tr><td><?php echo esc_html( $day ); ?></td><td class="qendral-overview__count"><?php echo esc_html( number_format_i18n( $count ) ); ?></td></tr>
				<?php endforeach; ?>
				</tbody>
			</table>
		</details>
		<h3><?php esc_html_e( 'Last upload of each desktop', 'qendral-scores' ); ?></h3>
		<?php if ( ! $desktops ) : ?>
			<p><?php esc_html_e( 'No desktop is in use.', 'qendral-scores' ); ?></p>
		<?php else : ?>
			<table class="widefat striped qendral-overview__desktops" style="max-width:48rem">
				<thead><tr><th><?php esc_html_e( 'Desktop', 'qendral-scores' ); ?></th><th><?php esc_html_e( 'Last upload', 'qendral-scores' ); ?></th></tr></thead>
				<tbody>
				<?php foreach ( $desktops as $desktop ) : ?>
					<tr data-desktop="<?php echo esc_attr( $desktop->id ); ?>">
						<td style="white-space:pre-wrap"><?php echo esc_text( $desktop->name ); ?></td>
						<td class="qendral-overview__last-upload"><?php echo esc_html( null === $desktop->last_used_at ? __( 'Never', 'qendral-scores' ) : wp_date( 'Y-m-d H:i', History::time_of( $desktop->last_used_at ) ) ); ?></td>
					</tr>
				<?php endforeach; ?>
				</tbody>
			</table>
			<p class="description">
				<?php
				/* translators: 1: how many desktops are listed at most, 2: the site's time zone */
				echo esc_html( sprintf( __( 'At most %1$d desktops in use, the latest upload first; times in %2$s, noted at most once an hour.', 'qendral-scores' ), self::DESKTOPS, History::zone_name() ) );
				?>
			</p>
		<?php endif; ?>
		<h3><?php esc_html_e( 'Export', 'qendral-scores' ); ?></h3>
		<form method="post" action="<?php echo esc_url( admin_url( 'admin-post.php' ) ); ?>">
			<?php wp_nonce_field( Export::ACTION ); ?>
			<input type="hidden" name="action" value="<?php echo esc_attr( Export::ACTION ); ?>">
			<label for="qendral-export-period"><?php esc_html_e( 'Scores received', 'qendral-scores' ); ?></label>
			<select id="qendral-export-period" name="period">
				<option value="all"><?php esc_html_e( 'at any time', 'qendral-scores' ); ?></option>
				<option value="month"><?php esc_html_e( 'in the last 30 days', 'qendral-scores' ); ?></option>
				<option value="week"><?php esc_html_e( 'in the last 7 days', 'qendral-scores' ); ?></option>
				<option value="day"><?php esc_html_e( 'in the last 24 hours', 'qendral-scores' ); ?></option>
			</select>
			<?php submit_button( __( 'Export CSV', 'qendral-scores' ), 'secondary', 'submit', false ); ?>
			<p class="description"><?php esc_html_e( 'One line per score: id, operative, wpm, accuracy, cpu_load, ram_load, start_time, end_time (the desktop\'s local times), desktop, received_at (UTC). Cells that a spreadsheet would take for a formula start with an apostrophe.', 'qendral-scores' ); ?></p>
		</form>
		<?php
	}
}
