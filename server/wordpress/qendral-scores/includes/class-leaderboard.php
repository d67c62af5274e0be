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

	const PERIOD_TITLES = array(
		'all'   => 'ALL_TIME',
		'month' => 'LAST_30_DAYS',
		'week'  => 'LAST_7_DAYS',
		'day'   => 'LAST_24_HOURS',
	);

	/**
	 * Registers the shortcode and its style sheet.
	 */
	public static function register(): void {
		add_shortcode( self::SHORTCODE, array( self::class, 'render' ) );
		wp_register_style( self::STYLE, plugins_url( 'assets/leaderboard.css', QENDRAL_SCORES_FILE ), array(), QENDRAL_SCORES_VERSION );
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
		$limit  = is_numeric( $atts['limit'] ) ? max( 1, min( 100, (int) $atts['limit'] ) ) : 10;
		$period = array_key_exists( $atts['period'], Store::PERIODS ) ? $atts['period'] : 'all';
		$rows   = Store::leaderboard( $limit, $period );
		wp_enqueue_style( self::STYLE );

		$html  = '<div class="qendral-leaderboard">';
		$html .= '<p class="qendral-leaderboard__title">&gt;&gt;&gt; TOP_OPERATIVES : ' . esc_html( self::PERIOD_TITLES[ $period ] ) . '</p>';
		if ( ! $rows ) {
			return $html . '<p class="qendral-leaderboard__empty">NO_SCORES_ARCHIVED</p></div>';
		}
		$html .= '<div class="qendral-leaderboard__scroll"><table class="qendral-leaderboard__table">';
		$html .= '<thead><tr><th scope="col">RANK</th><th scope="col">OPERATIVE</th><th scope="col">WPM</th>'
			. '<th scope="col">ACCURACY</th><th scope="col">DATE</th></tr></thead><tbody>';
		foreach ( $rows as $row ) {
			$uploaded = strtotime( $row['received_at'] . ' UTC' );
			$html    .= '<tr>'
				. '<td class="qendral-leaderboard__rank">' . esc_html( (string) $row['rank'] ) . '</td>'
				// In <code>: the page's typography filters (which turn -- into a dash) leave it as it is.
				. '<td class="qendral-leaderboard__operative"><code>' . esc_html( $row['operative'] ) . '</code></td>'
				. '<td class="qendral-leaderboard__wpm">' . esc_html( number_format( $row['wpm'], 2, '.', '' ) ) . '</td>'
				. '<td class="qendral-leaderboard__accuracy">' . esc_html( number_format( $row['accuracy'], 2, '.', '' ) . '%' ) . '</td>'
				. '<td class="qendral-leaderboard__date"><time datetime="' . esc_attr( gmdate( 'c', $uploaded ) ) . '">'
				. '<span>' . esc_html( wp_date( 'Y-m-d', $uploaded ) ) . '</span> <span>' . esc_html( wp_date( 'H:i', $uploaded ) ) . '</span></time></td>'
				. '</tr>';
		}
		return $html . '</tbody></table></div></div>';
	}
}
