<?php
/**
 * The uplink keys: the secret a desktop sends in the X-Qendral-Key header, one per desktop.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * A key's form, its generation and the only form in which the site keeps it.
 */
final class Uplink_Key {

	/**
	 * Where versions 1.0 and 1.1 kept the hash of the site's single key. An upgrade makes that
	 * key the first desktop's (see Desktops::adopt_single_key()) and keeps the option for a
	 * rollback, until that desktop is revoked or the plugin uninstalled.
	 */
	const SINGLE_KEY_OPTION = 'qendral_scores_key_hash';

	/** The desktop that took the single key (its id). */
	const ADOPTED_OPTION = 'qendral_scores_single_key_desktop';

	/**
	 * The header a desktop sends its key in.
	 */
	public static function header(): string {
		return Contract::key()['header'];
	}

	/**
	 * A new key from the system's CSPRNG, of the form the desktop accepts.
	 */
	public static function generate(): string {
		$form     = Contract::key();
		$alphabet = $form['alphabet'];
		$last     = strlen( $alphabet ) - 1;
		$key      = '';
		for ( $i = 0; $i < $form['length']; ++$i ) {
			$key .= $alphabet[ random_int( 0, $last ) ];
		}
		return $key;
	}

	/**
	 * Whether `$given` has a key's form: the contract's length, every character of its alphabet.
	 *
	 * @param mixed $given A header's value, or null.
	 */
	public static function well_formed( $given ): bool {
		$form = Contract::key();
		return is_string( $given ) && strlen( $given ) === $form['length'] && strspn( $given, $form['alphabet'] ) === $form['length'];
	}

	/**
	 * Whether a stored hash is of the form digest() gives.
	 *
	 * @param mixed $hash What was stored.
	 */
	public static function is_digest( $hash ): bool {
		return is_string( $hash ) && 1 === preg_match( '/\A[0-9a-f]{64}\z/', $hash );
	}

	/**
	 * The stored form of a key. The contract's key carries about 94 bits of chance, far beyond
	 * guessing, so a plain SHA-256 is enough; no salt of the site's is mixed in, so renewing the
	 * site's salts does not disconnect every desktop. Versions 1.0 and 1.1 stored the same
	 * hash, so their key keeps working after an upgrade.
	 *
	 * @param string $key A key.
	 */
	public static function digest( string $key ): string {
		return hash( 'sha256', 'qendral-uplink-key:' . $key );
	}
}
