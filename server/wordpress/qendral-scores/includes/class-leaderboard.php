<?php
/**
 * The [qendral_leaderboard] shortcode.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Renders the best score of each operative as a table in the terminal's look, to browse: the
 * periods as links, pages with previous and next, a search for an id. Everything is a link or
 * a form sent with GET, so it works without a script.
 */
final class Leaderboard {

	const SHORTCODE = 'qendral_leaderboard';
	const STYLE     = 'qendral-leaderboard';

	/** The query arguments the board reads: the period, the page and the search. */
	const PERIOD_ARG = 'board_period';
	const PAGE_ARG   = 'board_page';
	const SEARCH_ARG = 'board_search';

	/** Rows a page shows unless the shortcode's `limit` says otherwise. */
	const PER_PAGE = 50;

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
	 * A query argument of the request as given, or null.
	 *
	 * @param string $name The argument.
	 */
	private static function argument( string $name ): ?string {
		// phpcs:disable WordPress.Security.NonceVerification.Recommended, WordPress.Security.ValidatedSanitizedInput.InputNotSanitized -- a public page's query, which changes nothing; each value is checked against what it may be, and the search is compared as typed and escaped where shown
		if ( ! isset( $_GET[ $name ] ) || ! is_string( $_GET[ $name ] ) ) {
			return null;
		}
		return (string) wp_unslash( $_GET[ $name ] );
		// phpcs:enable
	}

	/**
	 * The address of this request without the board's arguments: what its links add theirs to.
	 */
	private static function base_url(): string {
		return remove_query_arg( array( self::PERIOD_ARG, self::PAGE_ARG, self::SEARCH_ARG ) );
	}

	/**
	 * Hidden fields for the query arguments of `$url` but `$except`, so that a form sent with
	 * GET, which replaces the query of its address, keeps them (a page addressed as ?page_id=5).
	 *
	 * @param string   $url    An address.
	 * @param string[] $except Arguments the form sets itself.
	 */
	public static function hidden_fields( string $url, array $except ): string {
		$query = (string) wp_parse_url( $url, PHP_URL_QUERY );
		wp_parse_str( $query, $arguments );
		$fields = '';
		foreach ( $arguments as $name => $value ) {
			if ( is_string( $value ) && ! in_array( (string) $name, $except, true ) ) {
				$fields .= '<input type="hidden" name="' . esc_text( (string) $name ) . '" value="' . esc_text( $value ) . '">';
			}
		}
		return $fields;
	}

	/**
	 * The links to the periods, the current one marked as such.
	 *
	 * @param string $base    base_url().
	 * @param string $current The period shown, or '' while searching.
	 */
	private static function period_links( string $base, string $current ): string {
		$html = '<nav class="qendral-leaderboard__periods" aria-label="' . esc_attr__( 'PERIODS', 'qendral-scores' ) . '"><ul>';
		foreach ( array_keys( Board::PERIODS ) as $period ) {
			$html .= '<li><a href="' . esc_url( add_query_arg( self::PERIOD_ARG, $period, $base ) ) . '"'
				. ( $period === $current ? ' aria-current="page"' : '' ) . '>' . esc_html( self::title( $period ) ) . '</a></li>';
		}
		return $html . '</ul></nav>';
	}

	/**
	 * The search form, holding what was typed.
	 *
	 * @param string $base  base_url().
	 * @param string $typed What the field holds.
	 */
	private static function search_form( string $base, string $typed ): string {
		static $forms = 0;
		$field        = 'qendral-board-search-' . ( ++$forms );
		return '<form class="qendral-leaderboard__search" role="search" method="get" action="' . esc_url( (string) strtok( $base, '?' ) ) . '">'
			. self::hidden_fields( $base, array() )
			. '<label for="' . esc_attr( $field ) . '">' . esc_html__( 'FIND_OPERATIVE', 'qendral-scores' ) . '</label> '
			. '<input id="' . esc_attr( $field ) . '" type="search" name="' . esc_attr( self::SEARCH_ARG ) . '" value="' . esc_text( $typed ) . '" maxlength="' . esc_attr( (string) Contract::members()['username']['max_length'] ) . '"> '
			. '<button type="submit">' . esc_html__( 'SEARCH', 'qendral-scores' ) . '</button></form>';
	}

	/**
	 * The links to the previous and the next page, and which page this is.
	 *
	 * @param string $base   base_url().
	 * @param string $period The period shown.
	 * @param int    $page   The page shown.
	 * @param int    $pages  How many pages there are.
	 */
	private static function page_links( string $base, string $period, int $page, int $pages ): string {
		if ( $pages <= 1 ) {
			return '';
		}
		$link = fn( int $to ) => esc_url(
			add_query_arg(
				array(
					self::PERIOD_ARG => $period,
					self::PAGE_ARG   => $to,
				),
				$base
			)
		);
		$html = '<nav class="qendral-leaderboard__pages" aria-label="' . esc_attr__( 'PAGES', 'qendral-scores' ) . '">';
		if ( $page > 1 ) {
			$html .= '<a rel="prev" href="' . $link( $page - 1 ) . '">' . esc_html__( '<< PREVIOUS', 'qendral-scores' ) . '</a> ';
		}
		/* translators: 1: the page shown, 2: how many pages the board has */
		$html .= '<span class="qendral-leaderboard__page">' . esc_html( sprintf( __( 'PAGE %1$s / %2$s', 'qendral-scores' ), number_format_i18n( $page ), number_format_i18n( $pages ) ) ) . '</span>';
		if ( $page < $pages ) {
			$html .= ' <a rel="next" href="' . $link( $page + 1 ) . '">' . esc_html__( 'NEXT >>', 'qendral-scores' ) . '</a>';
		}
		return $html . '</nav>';
	}

	/**
	 * The table of rows.
	 *
	 * @param array[] $rows Board rows.
	 */
	private static function table( array $rows ): string {
		$html  = '<div class="qendral-leaderboard__scroll"><table class="qendral-leaderboard__table">';
		$html .= '<thead><tr>'
			. '<th scope="col">' . esc_html__( 'RANK', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'OPERATIVE', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'WPM', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'ACCURACY', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'DATE', 'qendral-scores' ) . '</th>'
			. '</tr></thead><tbody>';
		foreach ( $rows as $row ) {
			$uploaded = strtotime( $row['received_at'] . ' UTC' );
			// In <code>: the page's typography filters (which turn -- into a dash) leave it as it is.
			$name  = '<code>' . esc_text( $row['operative'] ) . '</code>';
			$page  = Operative_Page::url( $row['operative'] );
			$html .= '<tr>'
				. '<td class="qendral-leaderboard__rank">' . esc_html( (string) $row['rank'] ) . '</td>'
				. '<td class="qendral-leaderboard__operative">' . ( null === $page ? $name : '<a href="' . esc_url( $page ) . '">' . $name . '</a>' ) . '</td>'
				. '<td class="qendral-leaderboard__wpm">' . esc_html( number_format( $row['wpm'], 2, '.', '' ) ) . '</td>'
				. '<td class="qendral-leaderboard__accuracy">' . esc_html( number_format( $row['accuracy'], 2, '.', '' ) . '%' ) . '</td>'
				. '<td class="qendral-leaderboard__date"><time datetime="' . esc_attr( gmdate( 'c', $uploaded ) ) . '">'
				. '<span>' . esc_html( wp_date( 'Y-m-d', $uploaded ) ) . '</span> <span>' . esc_html( wp_date( 'H:i', $uploaded ) ) . '</span></time></td>'
				. '</tr>';
		}
		return $html . '</tbody></table></div>';
	}

	/**
	 * The shortcode's HTML. `limit` is the rows a page shows, 1 to 100 (50 when absent or not a
	 * number), `period` the period shown first: all, month, week, day (all otherwise). The
	 * page's query can ask for another period (board_period), page (board_page) or the
	 * operatives whose id starts with a text (board_search).
	 *
	 * @param array|string $atts The shortcode's attributes.
	 */
	public static function render( $atts ): string {
		$atts     = shortcode_atts(
			array(
				'limit'  => (string) self::PER_PAGE,
				'period' => 'all',
			),
			$atts,
			self::SHORTCODE
		);
		$per_page = is_numeric( $atts['limit'] ) ? max( 1, min( Board::MAX_LIMIT, (int) $atts['limit'] ) ) : self::PER_PAGE;
		$period   = array_key_exists( $atts['period'], Board::PERIODS ) ? $atts['period'] : 'all';
		$asked    = self::argument( self::PERIOD_ARG );
		$period   = null !== $asked && array_key_exists( $asked, Board::PERIODS ) ? $asked : $period;
		$search   = (string) self::argument( self::SEARCH_ARG );
		$base     = self::base_url();
		wp_enqueue_style( self::STYLE );

		$html = '<div class="qendral-leaderboard">';
		if ( '' !== $search ) {
			$found = Board::found( $search );
			/* translators: %s: what was searched for */
			$html .= '<p class="qendral-leaderboard__title">' . esc_html__( '>>> OPERATIVES_STARTING_WITH :', 'qendral-scores' ) . ' <code>' . esc_text( $search ) . '</code></p>'
				. self::period_links( $base, '' ) . self::search_form( $base, $search );
			if ( ! $found['rows'] ) {
				return $html . '<p class="qendral-leaderboard__empty" role="status">' . esc_html__( 'NO_OPERATIVE_FOUND', 'qendral-scores' ) . '</p></div>';
			}
			$html .= self::table( $found['rows'] );
			if ( $found['more'] ) {
				/* translators: %d: how many operatives a search lists */
				$html .= '<p class="qendral-leaderboard__more">' . esc_html( sprintf( __( 'MORE_THAN_%d_FOUND: type more of the id.', 'qendral-scores' ), Operatives::FOUND ) ) . '</p>';
			}
			return $html . '</div>';
		}

		$page  = (int) ( self::argument( self::PAGE_ARG ) ?? 1 );
		$shown = Board::page( $period, $page, $per_page );
		$pages = max( 1, (int) ceil( $shown['total'] / $per_page ) );
		$title = sprintf(
			/* translators: %s: the period's title, such as ALL_TIME */
			__( '>>> TOP_OPERATIVES : %s', 'qendral-scores' ),
			self::title( $period )
		);
		$html .= '<p class="qendral-leaderboard__title">' . esc_html( $title ) . '</p>'
			. self::period_links( $base, $period ) . self::search_form( $base, '' );
		if ( ! $shown['rows'] ) {
			return $html . '<p class="qendral-leaderboard__empty">' . esc_html__( 'NO_SCORES_ARCHIVED', 'qendral-scores' ) . '</p></div>';
		}
		return $html . self::table( $shown['rows'] ) . self::page_links( $base, $period, $shown['page'], $pages ) . '</div>';
	}
}
