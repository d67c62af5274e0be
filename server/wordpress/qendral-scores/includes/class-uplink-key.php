<?php
/**
 * The site's uplink key: the secret each desktop sends in the X-Qendral-Key header.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Generation, storage (as a hash only) and checking of the key.
 */
final class Uplink_Key {

	const OPTION   = 'qendral_scores_key_hash';
	const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_';
	const LENGTH   = 18;
	const HEADER   = 'X-Qendral-Key';

	/**
	 * Makes a new key from the system's CSPRNG, stores its hash in place of any earlier one and
	 * returns the key itself, which is kept nowhere: the caller shows it once.
	 */
	public static function rotate(): string {
		$last = strlen( self::ALPHABET ) - 1;
		$key  = '';
		for ( $i = 0; $i < self::LENGTH; ++$i ) {
			$key .= self::ALPHABET[ random_int( 0, $last ) ];
		}
		update_option( self::OPTION, self::digest( $key ), false );
		return $key;
	}

	/**
	 * Whether a key has been generated.
	 */
	public static function exists(): bool {
		return is_string( get_option( self::OPTION ) ) && 64 === strlen( get_option( self::OPTION ) );
	}

	/**
	 * Whether `$given` is the site's key. A missing key, one of the wrong form, a wrong one and
	 * a site without a key all give false.
	 *
	 * @param mixed $given The header's value, or null.
	 */
	public static function matches( $given ): bool {
		$stored = get_option( self::OPTION );
		if ( ! is_string( $given ) || ! is_string( $stored ) || 64 !== strlen( $stored ) ) {
			return false;
		}
		if ( 1 !== preg_match( '/\A[A-Z0-9_]{18}\z/', $given ) ) {
			return false;
		}
		return hash_equals( $stored, self::digest( $given ) );
	}

	/**
	 * The stored form of a key. 18 characters of 37 carry about 94 bits of chance, far beyond
	 * guessing, so a plain SHA-256 is enough; no salt of the site's is mixed in, so renewing the
	 * site's salts does not disconnect every desktop.
	 *
	 * @param string $key A key.
	 */
	private static function digest( string $key ): string {
		return hash( 'sha256', 'qendral-uplink-key:' . $key );
	}
}
