<?php
/**
 * "Export CSV": every score, or a period's, as a file of comma-separated values, written in
 * chunks as they are read so that a million scores fit in PHP's memory limit.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The export's action (admin-post.php, for the settings page's capability and with its nonce)
 * and the file's rows.
 */
final class Export {

	const ACTION = 'qendral_scores_export';

	/** Scores read and written at a time. */
	const CHUNK = 1000;

	/** The file's columns, its first line. */
	const COLUMNS = array( 'id', 'operative', 'wpm', 'accuracy', 'cpu_load', 'ram_load', 'start_time', 'end_time', 'desktop', 'received_at' );

	/**
	 * The characters that make a spreadsheet take a cell for a formula when it starts with one.
	 */
	const FORMULA_STARTS = array( '=', '+', '-', '@', "\t", "\r" );

	/**
	 * Registers the action.
	 */
	public static function register(): void {
		add_action( 'admin_post_' . self::ACTION, array( self::class, 'handle' ) );
	}

	/**
	 * A text cell: quoted, its quotes doubled, and when it starts as a formula would, led by an
	 * apostrophe, so that a spreadsheet shows it as text and runs nothing (an operative who
	 * calls itself =HYPERLINK(...)).
	 *
	 * @param string $text The text.
	 */
	public static function text_cell( string $text ): string {
		if ( '' !== $text && in_array( $text[0], self::FORMULA_STARTS, true ) ) {
			$text = "'" . $text;
		}
		return '"' . str_replace( '"', '""', $text ) . '"';
	}

	/**
	 * A number cell: the stored double's shortest exact text, as the upload's answer writes it.
	 *
	 * @param mixed $value A number from the database.
	 */
	private static function number_cell( $value ): string {
		return (string) wp_json_encode( (float) $value, JSON_PRESERVE_ZERO_FRACTION );
	}

	/**
	 * One score's line, ended by CRLF.
	 *
	 * @param object $score A row of the scores with its desktop's name.
	 */
	public static function line( object $score ): string {
		$cells = array(
			(string) (int) $score->id,
			self::text_cell( (string) $score->username ),
			self::number_cell( $score->wpm ),
			self::number_cell( $score->accuracy ),
			self::number_cell( $score->cpu_load ),
			self::number_cell( $score->ram_load ),
			self::text_cell( (string) $score->start_time ),
			self::text_cell( (string) $score->end_time ),
			self::text_cell( (string) ( $score->desktop ?? '' ) ),
			self::text_cell( gmdate( 'Y-m-d\TH:i:s\Z', History::time_of( $score->received_at ) ) ),
		);
		return implode( ',', $cells ) . "\r\n";
	}

	/**
	 * Writes the file for the period through `$write`, a chunk of lines at a time: the scores in
	 * the order they were received, read CHUNK at a time by the received_at index from where the
	 * last chunk ended, so that each read is as long as the chunk however far the file is.
	 * Returns how many scores it wrote.
	 *
	 * @param string   $period A key of Board::PERIODS.
	 * @param callable $write  Called with each chunk of text.
	 */
	public static function write( string $period, callable $write ): int {
		global $wpdb;
		$reach = Board::PERIODS[ $period ] ?? 0;
		$after = $reach ? gmdate( 'Y-m-d H:i:s', time() - $reach ) : '1000-01-01 00:00:00';
		$last  = 0;
		$rows  = 0;
		$write( implode( ',', self::COLUMNS ) . "\r\n" );
		do {
			// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql(), every value through prepare(); an export, read once
			$chunk = $wpdb->get_results(
				$wpdb->prepare(
					Tables::sql(
						'SELECT s.id, s.username, s.wpm, s.accuracy, s.cpu_load, s.ram_load, s.start_time, s.end_time, s.received_at, d.name AS desktop
						 FROM {scores} s FORCE INDEX (received_at) LEFT JOIN {desktops} d ON d.id = s.desktop_id
						 WHERE s.received_at >= %s AND (s.received_at > %s OR s.id > %d)
						 ORDER BY s.received_at, s.id LIMIT %d'
					),
					$after,
					$after,
					$last,
					self::CHUNK
				)
			);
			// phpcs:enable
			$read = count( $chunk );
			$text = '';
			foreach ( $chunk as $score ) {
				$text .= self::line( $score );
			}
			if ( $read ) {
				$write( $text );
				$after = end( $chunk )->received_at;
				$last  = (int) end( $chunk )->id;
				$rows += $read;
			}
			$wpdb->flush();
		} while ( self::CHUNK === $read );
		return $rows;
	}

	/**
	 * The action: checks the capability and the nonce, then sends the file as it is written.
	 */
	public static function handle(): void {
		if ( ! current_user_can( Settings_Page::CAPABILITY ) ) {
			wp_die( esc_html__( 'Sorry, you are not allowed to do that.', 'qendral-scores' ), 403 );
		}
		check_admin_referer( self::ACTION );
		$period = isset( $_POST['period'] ) ? sanitize_key( wp_unslash( $_POST['period'] ) ) : 'all';
		$period = array_key_exists( $period, Board::PERIODS ) ? $period : 'all';
		nocache_headers();
		header( 'Cache-Control: no-store, no-cache, must-revalidate, max-age=0' );
		header( 'Content-Type: text/csv; charset=utf-8' );
		header( 'Content-Disposition: attachment; filename="qendral-scores-' . $period . '-' . gmdate( 'Ymd' ) . '.csv"' );
		header( 'X-Content-Type-Options: nosniff' );
		// Out as it is written: no buffer holds the file.
		while ( ob_get_level() > 0 ) {
			ob_end_flush();
		}
		self::write(
			$period,
			function ( string $text ) {
				echo $text; // phpcs:ignore WordPress.Security.EscapeOutput.OutputNotEscaped -- a CSV file, not HTML: every cell written by text_cell() or as a number
				flush();
			}
		);
		exit;
	}
}
