<?php
/**
 * The plugin's tables by name, and SQL that names them.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The nine tables: the scores as uploaded; each operative's best score and how many best scores
 * each whole number of words per minute holds, and each sixteenth of one (what the all-time
 * board and the rank read, so that neither grows with the scores); the rate limit's counters;
 * the desktops with their keys, and their counts of uploads; each operative's count of missions
 * and its id folded to lower case (what the board's search reads), and its missions summed up
 * per day of the site's time zone (what an operative's page reads, so that it costs the same for
 * ten missions as for fifty thousand).
 */
final class Tables {

	/** Each table's name without the site's prefix, under the name SQL gives it in braces. */
	const NAMES = array(
		'scores'           => 'qendral_scores',
		'best_scores'      => 'qendral_best_scores',
		'best_counts'      => 'qendral_best_counts',
		'best_fine_counts' => 'qendral_best_fine_counts',
		'rate_counters'    => 'qendral_rate_counters',
		'desktops'         => 'qendral_desktops',
		'desktop_uploads'  => 'qendral_desktop_uploads',
		'operatives'       => 'qendral_operatives',
		'operative_days'   => 'qendral_operative_days',
	);

	/**
	 * A table's name with the site's prefix.
	 *
	 * @param string $table A key of NAMES.
	 */
	public static function name( string $table ): string {
		global $wpdb;
		return $wpdb->prefix . self::NAMES[ $table ];
	}

	/**
	 * Every table's name with the site's prefix.
	 *
	 * @return string[]
	 */
	public static function all(): array {
		return array_map( array( self::class, 'name' ), array_keys( self::NAMES ) );
	}

	/**
	 * `$template` with each `{table}` (a key of NAMES) written as that table's name, so that a
	 * statement reads as SQL and holds nothing but its text and the site's prefix. Values still
	 * go through $wpdb->prepare().
	 *
	 * @param string $template SQL naming tables in braces: "SELECT id FROM {scores}".
	 */
	public static function sql( string $template ): string {
		return (string) preg_replace_callback(
			'/\{([a-z_]+)\}/',
			fn( $table ) => self::name( $table[1] ),
			$template
		);
	}
}
