<?php
/**
 * The [qendral_leaderboard] shortcode.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Renders the best score of each operative as a table in the terminal's look.
 */
final class Leaderboard {

	const SHORTCODE = 'qendral_leaderboard';
	const STYLE     = 'qendral-leaderboard';

	/**
	 * Registers the shortcode and its style sheet.
	 */
	public static function register(): void {
		add_shortcode( self::SHORTCODE, array( self::class, 'render' ) );
		wp_register_style( self::STYLE, plugins_url( 'assets/leaderboard.css', QENDRAL_SCORES_FILE ), array(), QENDRAL_SCORES_VERSION );
	}

	/**
	 * Each period's title, in the terminal's wording.
	 *
	 * @param string $period A key of Board::PERIODS.
	 */
	private static function title( string $period ): string {
		$titles = array(
			/* translators: the leaderboard's title word for all uploads, in the terminal's upper-case style */
			'all'   => __( 'ALL_TIME', 'qendral-scores' ),
			/* translators: the leaderboard's title word for the last 30 days */
			'month' => __( 'LAST_30_DAYS', 'qendral-scores' ),
			/* translators: the leaderboard's title word for the last 7 days */
			'week'  => __( 'LAST_7_DAYS', 'qendral-scores' ),
			/* translators: the leaderboard's title word for the last 24 hours */
			'day'   => __( 'LAST_24_HOURS', 'qendral-scores' ),
		);
		return $titles[ $period ];
	}

	/**
	 * The shortcode's HTML. `limit` is 1 to 100 (10 when absent or not a number), `period` one of
	 * all, month, week, day (all otherwise).
	 *
	 * @param array|string $atts The shortcode's attributes.
	 */
	public static function render( $atts ): string {
		$atts   = shortcode_atts(
			array(
				'limit'  => '10',
				'period' => 'all',
			),
			$atts,
			self::SHORTCODE
		);
		$limit  = is_numeric( $atts['limit'] ) ? max( 1, min( Board::MAX_LIMIT, (int) $atts['limit'] ) ) : 10;
		$period = array_key_exists( $atts['period'], Board::PERIODS ) ? $atts['period'] : 'all';
		$rows   = Board::top( $period, $limit );
		wp_enqueue_style( self::STYLE );

		/* translators: %s: the period's title, such as ALL_TIME */
		$title = sprintf( __( '>>> TOP_OPERATIVES : %s', 'qendral-scores' ), self::title( $period ) );
		$html  = '<div class="qendral-leaderboard">';
		$html .= '<p class="qendral-leaderboard__title">' . esc_html( $title ) . '</p>';
		if ( ! $rows ) {
			return $html . '<p class="qendral-leaderboard__empty">' . esc_html__( 'NO_SCORES_ARCHIVED', 'qendral-scores' ) . '</p></div>';
		}
		$html .= '<div class="qendral-leaderboard__scroll"><table class="qendral-leaderboard__table">';
		$html .= '<thead><tr>'
			. '<th scope="col">' . esc_html__( 'RANK', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'OPERATIVE', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'WPM', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'ACCURACY', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'DATE', 'qendral-scores' ) . '</th>'
			. '</tr></thead><tbody>';
		foreach ( $rows as $row ) {
			$uploaded = strtotime( $row['received_at'] . ' UTC' );
			$html    .= '<tr>'
				. '<td class="qendral-leaderboard__rank">' . esc_html( (string) $row['rank'] ) . '</td>'
				// In <code>: the page's typography filters (which turn -- into a dash) leave it as it is.
				. '<td class="qendral-leaderboard__operative"><code>' . esc_text( $row['operative'] ) . '</code></td>'
				. '<td class="qendral-leaderboard__wpm">' . esc_html( number_format( $row['wpm'], 2, '.', '' ) ) . '</td>'
				. '<td class="qendral-leaderboard__accuracy">' . esc_html( number_format( $row['accuracy'], 2, '.', '' ) . '%' ) . '</td>'
				. '<td class="qendral-leaderboard__date"><time datetime="' . esc_attr( gmdate( 'c', $uploaded ) ) . '">'
				. '<span>' . esc_html( wp_date( 'Y-m-d', $uploaded ) ) . '</span> <span>' . esc_html( wp_date( 'H:i', $uploaded ) ) . '</span></time></td>'
				. '</tr>';
		}
		return $html . '</tbody></table></div></div>';
	}
}
