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
	 * Sets the version text: printable ASCII without spaces, up to 32 characters ("1.2", "2.0-rc1").
	 * Returns false, changing nothing, for any other text.
	 *
	 * @param string $version The new text; "" clears it.
	 */
	public static function set( string $version ): bool {
		if ( '' !== $version && 1 !== preg_match( '/\A[\x21-\x7e]{1,32}\z/', $version ) ) {
			return false;
		}
		update_option( self::OPTION, $version, true );
		return true;
	}

	/**
	 * Serves the text and ends the request when the request is for /version.txt.
	 *
	 * @param \WP $wp The parsed request.
	 */
	public static function maybe_serve( $wp ): void {
		if ( 'version.txt' !== $wp->request ) {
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
			// Plain text of the characters set() allows: nothing to escape.
			echo '' === $latest ? "no version set\n" : $latest . "\n"; // phpcs:ignore WordPress.Security.EscapeOutput.OutputNotEscaped
		}
		exit;
	}
}
