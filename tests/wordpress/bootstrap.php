<?php
/**
 * Loads the test site's WordPress into the test process (to look into the table and options and
 * to set up cases) and the helpers that talk to the site over HTTPS.
 * Run through scripts/wordpress-site, which sets QENDRAL_SITE_*.
 */

$qendral_root = getenv( 'QENDRAL_SITE_ROOT' );
if ( ! $qendral_root || ! getenv( 'QENDRAL_SITE_ORIGIN' ) ) {
	fwrite( STDERR, "The plugin tests run on a site: scripts/wordpress-site -- phpunit ...\n" );
	exit( 1 );
}

// The rate limit's clock, stopped at the time an option holds while a test sets one (see
// ScoreTestCase::stop_rate_clock()), on every web server of the site. A version of the plugin
// without that clock (an upgrade's test runs older ones) keeps its own.
const QENDRAL_TEST_CLOCK_OPTION = 'qendral_tests_rate_clock';
$qendral_clock_plugin = $qendral_root . '/wp-content/mu-plugins/qendral-test-clock.php';
if ( ! is_dir( dirname( $qendral_clock_plugin ) ) ) {
	mkdir( dirname( $qendral_clock_plugin ), 0755, true );
}
file_put_contents(
	$qendral_clock_plugin,
	<<<'PHP'
<?php
add_action(
	'plugins_loaded',
	function () {
		if ( property_exists( '\Qendral\Scores\Rate_Limit', 'clock' ) ) {
			\Qendral\Scores\Rate_Limit::$clock = function () {
				$stopped = get_option( 'qendral_tests_rate_clock' );
				return false === $stopped ? time() : (int) $stopped;
			};
		}
	},
	0
);
PHP
);
register_shutdown_function( fn() => @unlink( $qendral_clock_plugin ) );
require $qendral_root . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';
require_once __DIR__ . '/support/Site.php';
require_once __DIR__ . '/support/AdminSession.php';
require_once __DIR__ . '/support/Browser.php';
require_once __DIR__ . '/support/ScoreTestCase.php';

// Every test uploads from 127.0.0.1; only the rate limit's own test sets a limit.
update_option( \Qendral\Scores\Rate_Limit::OPTION, 0 );
