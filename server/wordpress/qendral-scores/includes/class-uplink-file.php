<?php
/**
 * The uplink.conf a new desktop is given: the file the desktop program reads its score server
 * and key from.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The file's text. The desktop reads it as Qt reads INI files and takes nothing from a file
 * that has a flaw anywhere, so it is kept to what that reader takes as plain text: one
 * [uplink] section with `origin` and `key`, comments starting with `;`, UTF-8 without a
 * byte-order mark, each line ending in a line feed.
 */
final class Uplink_File {

	const NAME = 'uplink.conf';

	/**
	 * The site's origin as the desktop wants it: `https://host` or `https://host:port`.
	 */
	public static function origin(): string {
		$home = wp_parse_url( home_url() );
		$port = isset( $home['port'] ) ? ':' . $home['port'] : '';
		return 'https://' . ( $home['host'] ?? '' ) . $port;
	}

	/**
	 * Whether the desktop can reach this site's routes from the origin alone: the site is
	 * served over HTTPS, at the root of its address (the desktop asks `/version.txt` and
	 * `/wp-json/...` there).
	 */
	public static function origin_serves_the_site(): bool {
		$home = wp_parse_url( home_url() );
		return 'https' === ( $home['scheme'] ?? '' ) && '' === trim( $home['path'] ?? '', '/' );
	}

	/**
	 * The file for a desktop.
	 *
	 * @param string $name The desktop's name (no line break in it: see Desktops::parse_name()).
	 * @param string $key  Its key.
	 */
	public static function text( string $name, string $key ): string {
		$origin = self::origin();
		$lines  = array(
			/* translators: 1: a desktop's name, 2: the site's address, https://... */
			self::comment( sprintf( __( 'The score server of the desktop "%1$s": %2$s.', 'qendral-scores' ), $name, $origin ) ),
			self::comment( __( 'Put this file in ~/.config/qendral-terminal/ on Linux, or in %APPDATA%\\Qendral Terminal\\ on Windows, then start the program.', 'qendral-scores' ) ),
			self::comment( __( 'It holds the desktop\'s key: let nobody else read it.', 'qendral-scores' ) ),
			'[uplink]',
			'origin = ' . $origin,
			'key = ' . $key,
			self::comment( __( 'When the site\'s certificate comes from a private certificate authority, name its PEM file (a path relative to this folder is taken from here):', 'qendral-scores' ) ),
			';ca_file = ca.pem',
		);
		return implode( "\n", $lines ) . "\n";
	}

	/**
	 * A comment line: `; ` and the text on one line, whatever a translation made of it.
	 *
	 * @param string $text The text.
	 */
	private static function comment( string $text ): string {
		return '; ' . preg_replace( '/[\r\n\x{2028}\x{2029}]+/u', ' ', $text );
	}
}
