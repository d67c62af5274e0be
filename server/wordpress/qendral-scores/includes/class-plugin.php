<?php
/**
 * Wires the plugin's parts to WordPress.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * Start-up and activation.
 */
final class Plugin {

	const TEXT_DOMAIN = 'qendral-scores';

	/**
	 * Registers every hook. Runs once, when WordPress loads the plugin.
	 */
	public static function boot(): void {
		add_action( 'plugins_loaded', array( Schema::class, 'upgrade_if_needed' ) );
		add_action( 'init', array( self::class, 'load_translations' ) );
		add_action( 'rest_api_init', array( Rest_Routes::class, 'register' ) );
		add_filter( 'rest_request_before_callbacks', array( Rest_Routes::class, 'gate' ), 10, 3 );
		add_action( 'parse_request', array( Version_Text::class, 'maybe_serve' ) );
		add_action( 'init', array( Leaderboard::class, 'register' ) );
		add_action( 'init', array( Operative_Page::class, 'register' ) );
		// The operatives' days are days of the site's time zone: a new zone makes them afresh.
		add_action( 'update_option_timezone_string', array( History::class, 'zone_may_change' ) );
		add_action( 'update_option_gmt_offset', array( History::class, 'zone_may_change' ) );
		if ( is_admin() ) {
			add_action( 'admin_menu', array( Settings_Page::class, 'add_menu' ) );
			Export::register();
		}
	}

	/**
	 * Loads the translations: WordPress's own folder for them first, then the plugin's
	 * languages folder.
	 */
	public static function load_translations(): void {
		load_plugin_textdomain( self::TEXT_DOMAIN, false, dirname( plugin_basename( QENDRAL_SCORES_FILE ) ) . '/languages' );
	}

	/**
	 * Creates or updates the tables. The key, the version text and the scores of an earlier
	 * activation are kept.
	 */
	public static function activate(): void {
		Schema::install();
	}
}
