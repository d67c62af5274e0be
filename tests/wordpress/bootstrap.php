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
require $qendral_root . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';
require_once __DIR__ . '/support/Site.php';
require_once __DIR__ . '/support/AdminSession.php';
require_once __DIR__ . '/support/ScoreTestCase.php';

// Every test uploads from 127.0.0.1; only the rate limit's own test sets a limit.
update_option( \Qendral\Scores\Rate_Limit::OPTION, 0 );
