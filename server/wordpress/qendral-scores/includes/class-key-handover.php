<?php
/**
 * Carries a new desktop's key from the POST that made it to the page that shows it once.
 *
 * The settings page answers its POST with a redirect, so that reloading the page that shows
 * the key repeats a GET rather than the addition. The key travels sealed: the ciphertext in
 * a short-lived cookie for the settings page only, the one-time key that opens it in the
 * redirect's address. The site stores neither, so the key is kept nowhere but as the hash in
 * the desktops' table; the address alone (in a log or the browser's history) opens nothing,
 * and the page that shows the key clears the cookie.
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

	/**
	 * Seals `$secret` (the new key, and what the page needs to show it) into the cookie;
	 * returns the value for the redirect's PARAMETER.
	 *
	 * @param string $secret What to hand over.
	 */
	public static function seal( string $secret ): string {
		$opener = random_bytes( SODIUM_CRYPTO_SECRETBOX_KEYBYTES );
		$nonce  = random_bytes( SODIUM_CRYPTO_SECRETBOX_NONCEBYTES );
		self::set_cookie( self::encode( $nonce . sodium_crypto_secretbox( $secret, $nonce, $opener ) ), time() + self::LIFETIME );
		return self::encode( $opener );
	}

	/**
	 * What was handed over to this request, the cookie cleared; or null: no hand-over, or one
	 * opened before (a reload of the page that showed the key).
	 */
	public static function open(): ?string {
		// phpcs:disable WordPress.Security.NonceVerification.Recommended -- opens what this browser was handed; it changes nothing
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
		$opened = sodium_crypto_secretbox_open( substr( $sealed, SODIUM_CRYPTO_SECRETBOX_NONCEBYTES ), substr( $sealed, 0, SODIUM_CRYPTO_SECRETBOX_NONCEBYTES ), $opener );
		return is_string( $opened ) ? $opened : null;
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
