<?php
/**
 * Plugin Name:       Qendral scores
 * Description:       The score server of the Qendral terminal: the upload route the desktop program posts its scores to, the latest version text, and a leaderboard shortcode.
 * Version:           1.0.0
 * Requires at least: 6.1
 * Requires PHP:      8.2
 * License:           GPL-2.0-or-later
 * Text Domain:       qendral-scores
 *
 * @package Qendral\Scores
 */

defined( 'ABSPATH' ) || exit;

define( 'QENDRAL_SCORES_VERSION', '1.0.0' );
define( 'QENDRAL_SCORES_FILE', __FILE__ );

require_once __DIR__ . '/includes/class-store.php';
require_once __DIR__ . '/includes/class-uplink-key.php';
require_once __DIR__ . '/includes/class-score-body.php';
require_once __DIR__ . '/includes/class-rate-limit.php';
require_once __DIR__ . '/includes/class-rest-routes.php';
require_once __DIR__ . '/includes/class-version-text.php';
require_once __DIR__ . '/includes/class-leaderboard.php';
require_once __DIR__ . '/includes/class-settings-page.php';
require_once __DIR__ . '/includes/class-plugin.php';

register_activation_hook( __FILE__, array( \Qendral\Scores\Plugin::class, 'activate' ) );
register_deactivation_hook( __FILE__, array( \Qendral\Scores\Plugin::class, 'deactivate' ) );

\Qendral\Scores\Plugin::boot();
