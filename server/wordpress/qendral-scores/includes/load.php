<?php
/**
 * Loads every class of the plugin and nothing else: no hook is added here. The plugin's main
 * file and uninstall.php (which WordPress runs with the plugin inactive, none of its code
 * loaded) both start from this list.
 *
 * @package Qendral\Scores
 */

defined( 'ABSPATH' ) || exit;

require_once __DIR__ . '/functions.php';
require_once __DIR__ . '/class-contract.php';
require_once __DIR__ . '/class-tables.php';
require_once __DIR__ . '/class-db.php';
require_once __DIR__ . '/class-schema.php';
require_once __DIR__ . '/class-operatives.php';
require_once __DIR__ . '/class-history.php';
require_once __DIR__ . '/class-store.php';
require_once __DIR__ . '/class-board.php';
require_once __DIR__ . '/class-uplink-key.php';
require_once __DIR__ . '/class-desktops.php';
require_once __DIR__ . '/class-uplink-file.php';
require_once __DIR__ . '/class-score-body.php';
require_once __DIR__ . '/class-rate-limit.php';
require_once __DIR__ . '/class-rest-routes.php';
require_once __DIR__ . '/class-version-text.php';
require_once __DIR__ . '/class-chart.php';
require_once __DIR__ . '/class-leaderboard.php';
require_once __DIR__ . '/class-operative-page.php';
require_once __DIR__ . '/class-overview.php';
require_once __DIR__ . '/class-export.php';
require_once __DIR__ . '/class-key-handover.php';
require_once __DIR__ . '/class-settings-page.php';
require_once __DIR__ . '/class-plugin.php';
