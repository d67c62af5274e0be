<?php
/**
 * What the desktop and the score server agree on, read from contract.json beside the plugin's
 * main file: the desktop's build reads the same file, so the two cannot drift apart.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The contract's parts, as the plugin's checks use them.
 */
final class Contract {

	const FILE = 'contract.json';

	/**
	 * The decoded file, read once per request.
	 *
	 * @var array|null
	 */
	private static $contract = null;

	/**
	 * The whole contract. A plugin folder without a readable contract is broken: failing loudly
	 * beats taking every upload unchecked.
	 *
	 * @throws \RuntimeException When the file is missing or not JSON.
	 */
	public static function all(): array {
		if ( null === self::$contract ) {
			$file = dirname( __DIR__ ) . '/' . self::FILE;
			// phpcs:ignore WordPress.WP.AlternativeFunctions.file_get_contents_file_get_contents -- a file of the plugin's own, not a URL
			$text     = is_readable( $file ) ? file_get_contents( $file ) : false;
			$contract = false === $text ? null : json_decode( $text, true, 16 );
			if ( ! is_array( $contract ) ) {
				throw new \RuntimeException( 'The plugin\'s ' . self::FILE . ' is missing or not JSON.' );
			}
			self::$contract = $contract;
		}
		return self::$contract;
	}

	/**
	 * The upload's route, method, media type and size.
	 */
	public static function upload(): array {
		return self::all()['upload'];
	}

	/**
	 * The uplink key's header, alphabet and length.
	 */
	public static function key(): array {
		return self::all()['key'];
	}

	/**
	 * The path of the version text, from the site's root: "/version.txt".
	 */
	public static function version_path(): string {
		return self::all()['version_text']['path'];
	}

	/**
	 * The timestamp's pattern, format, earliest value and the end's window.
	 */
	public static function timestamp(): array {
		return self::all()['timestamp'];
	}

	/**
	 * The body's members, by name, in the order the desktop writes them.
	 *
	 * @return array[]
	 */
	public static function members(): array {
		return array_column( self::all()['members'], null, 'name' );
	}

	/**
	 * The depth to give json_decode() for a body: it counts one level more than the arrays and
	 * objects nested in the body, its own object included.
	 */
	public static function json_depth(): int {
		return self::all()['json']['max_nesting'] + 1;
	}

	/**
	 * The error code the contract gives an answer's status.
	 *
	 * @param int $status An HTTP status of a refusal.
	 */
	public static function error_code( int $status ): string {
		return array_column( self::all()['errors']['list'], 'code', 'status' )[ $status ];
	}

	/**
	 * The code points a member refuses, as [first, last] ranges of numbers.
	 *
	 * @param array $member A member of members().
	 * @return int[][]
	 */
	public static function refused_ranges( array $member ): array {
		$ranges = array();
		foreach ( $member['refused_characters'] ?? array() as $range ) {
			// Written "U+202E".
			$ranges[] = array( (int) hexdec( substr( $range['first'], 2 ) ), (int) hexdec( substr( $range['last'], 2 ) ) );
		}
		return $ranges;
	}

	/**
	 * A member's refused characters as a PCRE class, "[\x{0}-\x{1F}...]"; "" when it refuses none.
	 *
	 * @param array $member A member of members().
	 */
	public static function refused_class( array $member ): string {
		$class = '';
		foreach ( self::refused_ranges( $member ) as list( $first, $last ) ) {
			$class .= sprintf( '\x{%X}-\x{%X}', $first, $last );
		}
		return '' === $class ? '' : '[' . $class . ']';
	}

	/**
	 * The timestamp's pattern for PCRE, anchored at the very ends of the text: PCRE's `$`
	 * would also match before a final newline.
	 */
	public static function timestamp_regex(): string {
		$pattern = self::timestamp()['pattern'];
		return '/\A(?:' . substr( $pattern, 1, -1 ) . ')\z/';
	}
}
