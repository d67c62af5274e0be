<?php
/**
 * Escaping that WordPress does not offer.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * `$text` for HTML, so that a browser shows exactly its characters. esc_html() leaves what
 * looks like a character reference as it is, so an operative who calls itself "A&amp;B" would
 * be shown as "A&B"; this encodes every `&`.
 *
 * @param string $text Plain text.
 */
function esc_text( string $text ): string {
	return htmlspecialchars( $text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8', true );
}
