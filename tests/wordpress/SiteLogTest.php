<?php
/**
 * After the whole suite: PHP reported nothing from the plugin's code on the site (no notice,
 * warning, deprecation or error in any request the suite made), and no request failed outright.
 * WordPress's own reports are let pass: deprecations under PHP 8.2, and the warnings of wp-admin
 * finding api.wordpress.org blocked (the test site reaches nothing outside the machine).
 */

namespace Qendral\Tests;

use PHPUnit\Framework\TestCase;

final class SiteLogTest extends TestCase {

	public function test_no_request_made_php_report_anything_in_the_plugin(): void {
		$log = getenv( 'QENDRAL_SITE_DEBUG_LOG' );
		$this->assertNotFalse( $log, 'scripts/wordpress-site names the log' );
		$lines = is_file( $log ) ? file( $log, FILE_IGNORE_NEW_LINES ) : array();
		$this->assertSame( array(), preg_grep( '#/plugins/qendral-scores/#', $lines ) );
		$this->assertSame( array(), preg_grep( '/PHP (Fatal error|Parse error)/', $lines ) );
	}
}
