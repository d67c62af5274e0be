<?php
/**
 * Carries a new desktop's key from the POST that made it to the page that shows it once.
 *
 * The settings page answers its POST with a redirect, so that reloading the page that shows
 * the key repeats a GET rather than the addition. The key travels sealed: the ciphertext in
 * a short-lived cookie for the settings page only, and in the redirect's address a random
 * value that, with a secret of the site's, makes the key that opens it. The site stores
 * neither, so the key is kept nowhere but as the hash in the desktops' table; the address and
 * the cookie open nothing without the site (a copy of both, from a log and a browser, cannot
 * be read elsewhere), and the site opens them once: for the user and the login session that
 * added the desktop, within LIFETIME, while a one-time marker of the hand-over is in the
 * database. The page that shows the key takes the marker away and clears the cookie.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * One hand-over at a time per browser.
 */
final class Key_Handover {

	const COOKIE    = 'qendral_scores_new_key';
	const PARAMETER = 'qendral_key';

	/** How long an unopened hand-over lasts, in seconds. */
	const LIFETIME = 5 * MINUTE_IN_SECONDS;

	/** The options that mark the hand-overs not opened yet: this, then the marker's id. */
	const MARKER = 'qendral_scores_handover_';

	/**
	 * Seals `$secret` (the new key, and what the page needs to show it) into the cookie, for
	 * the current user and login session; returns the value for the redirect's PARAMETER.
	 *
	 * @param string $secret What to hand over.
	 */
	public static function seal( string $secret ): string {
		global $wpdb;
		$opener  = random_bytes( SODIUM_CRYPTO_SECRETBOX_KEYBYTES );
		$nonce   = random_bytes( SODIUM_CRYPTO_SECRETBOX_NONCEBYTES );
		$marker  = bin2hex( random_bytes( 16 ) );
		$expires = time() + self::LIFETIME;
		// Hand-overs never opened: their markers go with the next one.
		$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name LIKE %s AND CAST(option_value AS UNSIGNED) < %d", $wpdb->esc_like( self::MARKER ) . '%', time() ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery -- options no API lists by their names' start
		add_option( self::MARKER . $marker, (string) $expires, '', false );
		$sealed = wp_json_encode(
			array(
				'user'    => get_current_user_id(),
				'session' => self::session(),
				'expires' => $expires,
				'marker'  => $marker,
				'secret'  => $secret,
			)
		);
		self::set_cookie( self::encode( $nonce . sodium_crypto_secretbox( (string) $sealed, $nonce, self::box_key( $opener ) ) ), $expires );
		return self::encode( $opener );
	}

	/**
	 * What was handed over to this request, the cookie cleared; or null: no hand-over, one
	 * sealed for another user or login session, one past its time, or one opened before (a
	 * reload of the page that showed the key, or a copy of its address and cookie).
	 */
	public static function open(): ?string {
		global $wpdb;
		// phpcs:disable WordPress.Security.NonceVerification.Recommended -- opens what this browser was handed; it changes nothing but the hand-over's own marker
		if ( ! isset( $_GET[ self::PARAMETER ], $_COOKIE[ self::COOKIE ] ) ) {
			return null;
		}
		$opener = self::decode( sanitize_text_field( wp_unslash( $_GET[ self::PARAMETER ] ) ) );
		$sealed = self::decode( sanitize_text_field( wp_unslash( $_COOKIE[ self::COOKIE ] ) ) );
		// phpcs:enable
		self::set_cookie( '', 1 );
		if ( SODIUM_CRYPTO_SECRETBOX_KEYBYTES !== strlen( $opener ) || strlen( $sealed ) <= SODIUM_CRYPTO_SECRETBOX_NONCEBYTES ) {
			return null;
		}
		$opened = sodium_crypto_secretbox_open( substr( $sealed, SODIUM_CRYPTO_SECRETBOX_NONCEBYTES ), substr( $sealed, 0, SODIUM_CRYPTO_SECRETBOX_NONCEBYTES ), self::box_key( $opener ) );
		$opened = is_string( $opened ) ? json_decode( $opened, true ) : null;
		if ( ! is_array( $opened ) || ! isset( $opened['user'], $opened['session'], $opened['expires'], $opened['marker'], $opened['secret'] )
			|| get_current_user_id() !== $opened['user'] || ! hash_equals( self::session(), (string) $opened['session'] ) || time() > (int) $opened['expires']
			|| 1 !== preg_match( '/\A[0-9a-f]{32}\z/', (string) $opened['marker'] ) ) {
			return null;
		}
		// One request takes the marker away, however many arrive with the same cookie, on any
		// web server; a marker past its time is taken by none.
		$name  = self::MARKER . $opened['marker'];
		$taken = $wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name = %s AND CAST(option_value AS UNSIGNED) >= %d", $name, time() ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery -- a one-time marker: only the statement's own count tells who took it
		wp_cache_delete( $name, 'options' );
		return 1 === $taken ? (string) $opened['secret'] : null;
	}

	/**
	 * The key that seals and opens a hand-over: the redirect's value with a secret of the site's.
	 *
	 * @param string $opener The redirect's value, as bytes.
	 */
	private static function box_key( string $opener ): string {
		return hash_hmac( 'sha256', 'qendral-key-handover:' . $opener, wp_salt( 'auth' ), true );
	}

	/**
	 * The current login session, as a hash of its token ("" without one).
	 */
	private static function session(): string {
		return hash( 'sha256', wp_get_session_token() );
	}

	/**
	 * Whether the request names a hand-over (opened or not).
	 */
	public static function named(): bool {
		return isset( $_GET[ self::PARAMETER ] ); // phpcs:ignore WordPress.Security.NonceVerification.Recommended -- only decides which notice to show
	}

	/**
	 * Sets or clears the cookie: for the admin pages only, over HTTPS when the site is, out of
	 * reach of scripts and of requests from other sites.
	 *
	 * @param string $value   The value.
	 * @param int    $expires When it expires.
	 */
	private static function set_cookie( string $value, int $expires ): void {
		if ( headers_sent() ) {
			return;
		}
		setcookie(
			self::COOKIE,
			$value,
			array(
				'expires'  => $expires,
				'path'     => ADMIN_COOKIE_PATH,
				'domain'   => (string) COOKIE_DOMAIN,
				'secure'   => is_ssl(),
				'httponly' => true,
				'samesite' => 'Strict',
			)
		);
	}

	/**
	 * Bytes as URL- and cookie-safe text.
	 *
	 * @param string $bytes The bytes.
	 */
	private static function encode( string $bytes ): string {
		return sodium_bin2base64( $bytes, SODIUM_BASE64_VARIANT_URLSAFE_NO_PADDING );
	}

	/**
	 * The bytes of encode()'s text, or "" for any other text.
	 *
	 * @param string $text The text.
	 */
	private static function decode( string $text ): string {
		try {
			return sodium_base642bin( $text, SODIUM_BASE64_VARIANT_URLSAFE_NO_PADDING );
		} catch ( \SodiumException $e ) {
			return '';
		}
	}
}
