<?php
/**
 * The [qendral_operative] shortcode: one operative's page, for the id in the page's query
 * (`?operative=NEO`), and the address the leaderboard links each name to.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * An operative's figures, its chart and the chart's figures as a table.
 */
final class Operative_Page {

	const SHORTCODE = 'qendral_operative';

	/** The query argument that names the operative. */
	const PARAMETER = 'operative';

	/** The page that holds the shortcode, found once (0: none) until a page changes. */
	const OPTION = 'qendral_scores_operative_page';

	/**
	 * What History::of() gave for each id asked in this request.
	 *
	 * @var array
	 */
	private static $histories = array();

	/**
	 * Registers the shortcode and the hooks that keep the page's address and answer 404 for an
	 * id that never uploaded.
	 */
	public static function register(): void {
		add_shortcode( self::SHORTCODE, array( self::class, 'render' ) );
		foreach ( array( 'save_post_page', 'deleted_post', 'trashed_post', 'untrashed_post' ) as $changed ) {
			add_action( $changed, array( self::class, 'forget_page' ) );
		}
		add_action( 'template_redirect', array( self::class, 'answer_status' ) );
		add_filter( 'document_title', array( self::class, 'document_title' ) );
	}

	/**
	 * A page may have gained or lost the shortcode: it is looked for again when next needed.
	 */
	public static function forget_page(): void {
		delete_option( self::OPTION );
	}

	/**
	 * The published page that holds the shortcode (the earliest, when several do), or 0.
	 */
	public static function page_id(): int {
		global $wpdb;
		$known = get_option( self::OPTION, false );
		if ( false !== $known ) {
			return (int) $known;
		}
		// phpcs:disable WordPress.DB.DirectDatabaseQuery -- looked for once, then kept in an option until a page changes
		$pages = $wpdb->get_results(
			$wpdb->prepare(
				"SELECT ID, post_content FROM {$wpdb->posts} WHERE post_type = 'page' AND post_status = 'publish' AND post_content LIKE %s ORDER BY ID LIMIT 20",
				'%' . $wpdb->esc_like( '[' . self::SHORTCODE ) . '%'
			)
		);
		// phpcs:enable
		$found = 0;
		foreach ( $pages as $page ) {
			if ( has_shortcode( $page->post_content, self::SHORTCODE ) ) {
				$found = (int) $page->ID;
				break;
			}
		}
		update_option( self::OPTION, $found, true );
		return $found;
	}

	/**
	 * The address of the operative's page, or null when the site has no such page.
	 *
	 * @param string $id The operative id.
	 */
	public static function url( string $id ): ?string {
		$page = self::page_id();
		$link = $page ? get_permalink( $page ) : false;
		return $link ? add_query_arg( self::PARAMETER, rawurlencode( $id ), $link ) : null;
	}

	/**
	 * The id the page's query names, exactly as given, or null.
	 */
	public static function asked(): ?string {
		// phpcs:disable WordPress.Security.NonceVerification.Recommended, WordPress.Security.ValidatedSanitizedInput.InputNotSanitized -- a public page's query, which changes nothing; the id is compared as given (by its hash) and escaped where shown
		if ( ! isset( $_GET[ self::PARAMETER ] ) || ! is_string( $_GET[ self::PARAMETER ] ) ) {
			return null;
		}
		$id = (string) wp_unslash( $_GET[ self::PARAMETER ] );
		// phpcs:enable
		return '' === $id ? null : $id;
	}

	/**
	 * History::of(), once per id and request.
	 *
	 * @param string $id The operative id.
	 */
	private static function history( string $id ): ?array {
		if ( ! array_key_exists( $id, self::$histories ) ) {
			self::$histories[ $id ] = History::of( $id );
		}
		return self::$histories[ $id ];
	}

	/**
	 * Whether this request shows the page that holds the shortcode.
	 */
	private static function on_the_page(): bool {
		$post = is_singular() ? get_queried_object() : null;
		return $post instanceof \WP_Post && has_shortcode( $post->post_content, self::SHORTCODE );
	}

	/**
	 * Before the page is sent: an id that never uploaded is answered 404 (the page still shows
	 * why), so that it is not taken for an operative's page.
	 */
	public static function answer_status(): void {
		$id = self::asked();
		if ( null !== $id && self::on_the_page() && null === self::history( $id ) ) {
			status_header( 404 );
			nocache_headers();
		}
	}

	/**
	 * The document's title starts with the operative shown, exactly as sent: WordPress's own
	 * title filters (curly quotes, entities left as they are) have made the rest of it.
	 *
	 * @param string $title The title, as HTML.
	 */
	public static function document_title( $title ) {
		$id = self::asked();
		if ( is_string( $title ) && null !== $id && self::on_the_page() && null !== self::history( $id ) ) {
			$title = esc_text( $id ) . ' · ' . $title;
		}
		return $title;
	}

	/**
	 * The form that asks for an id.
	 *
	 * @param string $value What the field holds.
	 */
	private static function lookup_form( string $value ): string {
		static $forms = 0;
		$field        = 'qendral-operative-lookup-' . ( ++$forms );
		$path         = (string) strtok( (string) get_permalink(), '?' );
		return '<form class="qendral-leaderboard__search" method="get" action="' . esc_url( $path ) . '">'
			. Leaderboard::hidden_fields( (string) get_permalink(), array( self::PARAMETER ) )
			. '<label for="' . esc_attr( $field ) . '">' . esc_html__( 'OPERATIVE_ID', 'qendral-scores' ) . '</label> '
			. '<input id="' . esc_attr( $field ) . '" type="search" name="' . esc_attr( self::PARAMETER ) . '" value="' . esc_text( $value ) . '" maxlength="' . esc_attr( (string) Contract::members()['username']['max_length'] ) . '" required> '
			. '<button type="submit">' . esc_html__( 'SHOW', 'qendral-scores' ) . '</button></form>';
	}

	/**
	 * A score as the page shows it: words per minute, accuracy and when.
	 *
	 * @param array $point A mission point of History::of().
	 */
	private static function score_text( array $point ): string {
		/* translators: 1: words per minute, 2: accuracy in percent */
		return esc_html( sprintf( __( '%1$s WPM, %2$s%%', 'qendral-scores' ), Chart::figure( $point['wpm'] ), Chart::figure( $point['accuracy'] ) ) )
			. ' <time datetime="' . esc_attr( gmdate( 'c', $point['time'] ) ) . '">' . esc_html( wp_date( 'Y-m-d H:i', $point['time'] ) ) . '</time>';
	}

	/**
	 * The shortcode's HTML: the operative's id as sent, its personal best (words per minute,
	 * accuracy, when), its missions, the best of the last 7 and 30 days, the chart, and the
	 * chart's figures as a table, folded away until opened. Without an id, or with one that
	 * never uploaded, a form that asks for one.
	 */
	public static function render(): string {
		wp_enqueue_style( Leaderboard::STYLE );
		$id   = self::asked();
		$html = '<div class="qendral-leaderboard qendral-operative">';
		if ( null === $id ) {
			return $html . '<p class="qendral-leaderboard__title">' . esc_html__( '>>> OPERATIVE_DOSSIER', 'qendral-scores' ) . '</p>'
				. self::lookup_form( '' ) . '</div>';
		}
		$history = self::history( $id );
		/* translators: the title of an operative's page, before the id */
		$html .= '<p class="qendral-leaderboard__title">' . esc_html__( '>>> OPERATIVE_DOSSIER :', 'qendral-scores' ) . ' <code>' . esc_text( $id ) . '</code></p>';
		if ( null === $history ) {
			return $html . '<p class="qendral-leaderboard__empty" role="status">' . esc_html__( 'UNKNOWN_OPERATIVE: no score was uploaded under this id.', 'qendral-scores' ) . '</p>'
				. self::lookup_form( $id ) . '</div>';
		}
		$none  = esc_html__( 'NONE', 'qendral-scores' );
		$html .= '<dl class="qendral-operative__figures">'
			. '<dt>' . esc_html__( 'PERSONAL_BEST', 'qendral-scores' ) . '</dt><dd class="qendral-operative__best">' . ( null === $history['best'] ? $none : self::score_text( $history['best'] ) ) . '</dd>'
			. '<dt>' . esc_html__( 'MISSIONS', 'qendral-scores' ) . '</dt><dd class="qendral-operative__missions">' . esc_html( number_format_i18n( $history['missions'] ) ) . '</dd>'
			. '<dt>' . esc_html__( 'BEST_LAST_7_DAYS', 'qendral-scores' ) . '</dt><dd class="qendral-operative__week">' . ( null === $history['best_week'] ? $none : self::score_text( $history['best_week'] ) ) . '</dd>'
			. '<dt>' . esc_html__( 'BEST_LAST_30_DAYS', 'qendral-scores' ) . '</dt><dd class="qendral-operative__month">' . ( null === $history['best_month'] ? $none : self::score_text( $history['best_month'] ) ) . '</dd>'
			. '</dl>';
		$html .= '<figure class="qendral-operative__chart">' . Chart::history( $history ) . '</figure>';
		$html .= '<details class="qendral-operative__data"><summary>' . esc_html__( 'THE_CHART_AS_A_TABLE', 'qendral-scores' ) . '</summary>'
			. '<div class="qendral-leaderboard__scroll"><table class="qendral-leaderboard__table"><thead><tr>'
			. '<th scope="col">' . esc_html__( 'WHEN', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'MISSIONS', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'WPM', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'BEST_WPM', 'qendral-scores' ) . '</th>'
			. '<th scope="col">' . esc_html__( 'ACCURACY', 'qendral-scores' ) . '</th>'
			. '</tr></thead><tbody>';
		foreach ( $history['points'] as $point ) {
			$when = 'mission' === $point['kind']
				? '<time datetime="' . esc_attr( gmdate( 'c', $point['time'] ) ) . '">' . esc_html( wp_date( 'Y-m-d H:i', $point['time'] ) ) . '</time>'
				: '<time datetime="' . esc_attr( $point['day'] ) . '">' . esc_html( $point['day'] ) . '</time>';
			// Up to 200 rows: no class on each cell (the style sheet aligns the columns).
			$html .= '<tr><td>' . $when . '</td><td>' . esc_html( number_format_i18n( $point['missions'] ) ) . '</td>'
				. '<td>' . esc_html( Chart::figure( $point['wpm'] ) ) . '</td><td>' . esc_html( Chart::figure( $point['wpm_best'] ) ) . '</td>'
				. '<td>' . esc_html( Chart::figure( $point['accuracy'] ) . '%' ) . '</td></tr>';
		}
		return $html . '</tbody></table></div></details></div>';
	}
}
