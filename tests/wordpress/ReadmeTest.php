<?php
/**
 * The plugin's readme.txt, in the WordPress plugin directory's format, says what the plugin's
 * header says, and the version the suite ran on is the one it claims to be tested up to.
 */

namespace Qendral\Tests;

use PHPUnit\Framework\TestCase;

final class ReadmeTest extends TestCase {

	const PLUGIN = __DIR__ . '/../../server/wordpress/qendral-scores';

	/**
	 * The "Name: value" lines at the head of readme.txt.
	 */
	private static function readme_fields(): array {
		$head = explode( "\n== ", file_get_contents( self::PLUGIN . '/readme.txt' ), 2 )[0];
		preg_match_all( '/^([A-Z][A-Za-z ]+): *(.+)$/m', $head, $fields, PREG_SET_ORDER );
		return array_column( $fields, 2, 1 );
	}

	public function test_the_readme_agrees_with_the_plugin_header(): void {
		$header = get_file_data(
			self::PLUGIN . '/qendral-scores.php',
			array(
				'version'  => 'Version',
				'wp'       => 'Requires at least',
				'php'      => 'Requires PHP',
				'license'  => 'License',
				'domain'   => 'Text Domain',
			)
		);
		$readme = self::readme_fields();
		$this->assertSame( $header['version'], $readme['Stable tag'] );
		$this->assertSame( $header['version'], QENDRAL_SCORES_VERSION );
		$this->assertSame( $header['wp'], $readme['Requires at least'] );
		$this->assertSame( $header['php'], $readme['Requires PHP'] );
		$this->assertSame( 'GPL-2.0-or-later', $header['license'] );
		$this->assertSame( 'GPLv2 or later', $readme['License'] );
		$this->assertSame( 'qendral-scores', $header['domain'] );
		global $wp_version;
		$this->assertSame( implode( '.', array_slice( explode( '.', $wp_version ), 0, 2 ) ), $readme['Tested up to'] );
	}

	public function test_the_readme_has_the_directorys_sections_and_this_versions_changes(): void {
		$readme = file_get_contents( self::PLUGIN . '/readme.txt' );
		$this->assertMatchesRegularExpression( '/\A=== Qendral scores ===\n/', $readme );
		preg_match_all( '/^== (.+) ==$/m', $readme, $sections );
		$this->assertSame( array( 'Description', 'Installation', 'Frequently Asked Questions', 'Changelog' ), $sections[1] );
		// The short description: the first paragraph after the fields, at most 150 characters.
		preg_match( '/\n\n([^\n=][^\n]*)\n\n== Description ==/', $readme, $short );
		$this->assertLessThanOrEqual( 150, strlen( $short[1] ?? str_repeat( 'x', 151 ) ) );
		$this->assertStringContainsString( "\n= " . self::readme_fields()['Stable tag'] . " =\n", explode( '== Changelog ==', $readme )[1] );
	}
}
