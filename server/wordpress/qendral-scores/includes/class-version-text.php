<?php
/**
 * GET /version.txt: the latest desktop version, for the program's start-up check.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Answers /version.txt when the web server handed the request to WordPress, which it does only
 * when no file of that name is in the web root: a real file there takes precedence.
 */
final class Version_Text {

	const OPTION = 'qendral_scores_latest_version';

	/**
	 * The version text set on the settings page, or "".
	 */
	public static function latest(): string {
		return (string) get_option( self::OPTION, '' );
	}

	/**
	 * The version text as typed on the settings page (white space around it aside), or the
	 * reason it cannot be one: empty, or up to 32 letters, digits and the marks . + _ ~ -,
	 * beginning with a letter or a digit ("1.2", "2.0-rc1", "1.3+build.7"). Nothing that markup
	 * could be made of: the desktop shows the text as it arrives.
	 *
	 * @param string $text What was typed.
	 * @return string|\WP_Error
	 */
	public static function parse( string $text ) {
		$text = trim( $text );
		if ( '' !== $text && 1 !== preg_match( '/\A[0-9A-Za-z][0-9A-Za-z.+_~-]{0,31}\z/', $text ) ) {
			return new \WP_Error( 'qendral_invalid_version', __( 'must be empty, or up to 32 letters, digits and the marks . + _ ~ - beginning with a letter or a digit, such as 1.2.', 'qendral-scores' ) );
		}
		return $text;
	}

	/**
	 * Sets the version text; "" clears it. Returns false, changing nothing, for a text that
	 * parse() refuses.
	 *
	 * @param string $version The new text.
	 */
	public static function set( string $version ): bool {
		$parsed = self::parse( $version );
		if ( is_wp_error( $parsed ) ) {
			return false;
		}
		update_option( self::OPTION, $parsed, true );
		return true;
	}

	/**
	 * Serves the text and ends the request when the request is for /version.txt.
	 *
	 * @param \WP $wp The parsed request.
	 */
	public static function maybe_serve( $wp ): void {
		if ( ltrim( Contract::version_path(), '/' ) !== $wp->request ) {
			return;
		}
		$method = isset( $_SERVER['REQUEST_METHOD'] ) ? strtoupper( sanitize_key( wp_unslash( $_SERVER['REQUEST_METHOD'] ) ) ) : 'GET';
		if ( 'GET' !== $method && 'HEAD' !== $method ) {
			return;
		}
		$latest = self::latest();
		status_header( '' === $latest ? 404 : 200 );
		header( 'Content-Type: text/plain; charset=utf-8' );
		header( 'Cache-Control: no-cache' );
		header( 'X-Content-Type-Options: nosniff' );
		if ( 'HEAD' !== $method ) {
			// Plain text, not HTML: the version is of the characters parse() allows, the other text
			// a translation of a plain sentence.
			echo '' === $latest ? __( 'No version is set.', 'qendral-scores' ) . "\n" : $latest . "\n"; // phpcs:ignore WordPress.Security.EscapeOutput.OutputNotEscaped -- see above
		}
		exit;
	}
}
