<?php
/**
 * Plugin Name:       Qendral scores
 * Description:       The score server of the Qendral terminal: the upload route the desktop program posts its scores to, the latest version text, a leaderboard to browse, each operative's progress, and an overview and export for the site owner.
 * Version:           1.4.0
 * Requires at least: 6.1
 * Requires PHP:      8.2
 * License:           GPL-2.0-or-later
 * Text Domain:       qendral-scores
 * Domain Path:       /languages
 *
 * @package Qendral\Scores
 */

defined( 'ABSPATH' ) || exit;

define( 'QENDRAL_SCORES_VERSION', '1.4.0' );
define( 'QENDRAL_SCORES_FILE', __FILE__ );

require_once __DIR__ . '/includes/load.php';

register_activation_hook( __FILE__, array( \Qendral\Scores\Plugin::class, 'activate' ) );
// No deactivation hook: deactivating keeps every score and setting; only uninstalling removes them.

\Qendral\Scores\Plugin::boot();
