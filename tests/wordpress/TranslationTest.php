<?php
/**
 * Every text the plugin shows a person goes through its text domain: with a translation of
 * the plugin's template into a pseudo-language (each text wrapped in « »), the settings page,
 * the leaderboard page, the upload route's errors and the comments of a new desktop's
 * uplink.conf read wholly in it.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;

final class TranslationTest extends ScoreTestCase {

	const LOCALE = 'en_ZZ';

	private static function mo_file(): string {
		return WP_LANG_DIR . '/plugins/qendral-scores-' . self::LOCALE . '.mo';
	}

	/** WordPress's own translation for the language: none, but WordPress takes only an installed one. */
	private static function core_mo_file(): string {
		return WP_LANG_DIR . '/' . self::LOCALE . '.mo';
	}

	/**
	 * Translates the plugin's template into the pseudo-language and switches the site to it.
	 */
	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		require_once ABSPATH . WPINC . '/pomo/po.php';
		$template = new \PO();
		$template->import_from_file( dirname( __DIR__, 2 ) . '/server/wordpress/qendral-scores/languages/qendral-scores.pot' );
		$pseudo = new \MO();
		foreach ( $template->entries as $entry ) {
			// A text with a plural has both forms, so that a count other than one reads translated too.
			$entry->translations = $entry->is_plural ? array( '«' . $entry->singular . '»', '«' . $entry->plural . '»' ) : array( '«' . $entry->singular . '»' );
			$pseudo->add_entry( $entry );
		}
		wp_mkdir_p( dirname( self::mo_file() ) );
		$pseudo->export_to_file( self::mo_file() );
		( new \MO() )->export_to_file( self::core_mo_file() );
		update_option( 'WPLANG', self::LOCALE );
		if ( self::LOCALE !== get_option( 'WPLANG' ) ) {
			throw new \RuntimeException( 'WordPress did not take the pseudo-language' );
		}
	}

	public static function tearDownAfterClass(): void {
		update_option( 'WPLANG', '' );
		unlink( self::mo_file() );
		unlink( self::core_mo_file() );
	}

	protected function tearDown(): void {
		parent::tearDown();
		update_option( Rate_Limit::OPTION, 0 );
		RateLimitTest::forget_counts();
	}

	/**
	 * The text of every text node and button under `$root` that holds a letter, but for data:
	 * code (the shortcode, a setting's name, an address), a file shown whole (pre; its comments
	 * are checked on their own) and the rows of the lists.
	 *
	 * @param \DOMNode $root The part of the page.
	 * @return string[]
	 */
	private static function texts( \DOMNode $root ): array {
		$xpath = new \DOMXPath( $root->ownerDocument );
		$texts = array();
		foreach ( $xpath->query( './/text()[not(ancestor::code) and not(ancestor::pre) and not(ancestor::tbody) and not(ancestor::script)] | .//input[@type="submit"]/@value', $root ) as $node ) {
			$text = trim( $node->nodeValue );
			if ( preg_match( '/\p{L}/u', $text ) ) {
				$texts[] = $text;
			}
		}
		return $texts;
	}

	/**
	 * Asserts every one of `$texts` is a translation, or the part of one around markup: it holds
	 * a mark of the pseudo-language.
	 *
	 * @param string[] $texts The texts.
	 * @param string   $where Where they were found.
	 */
	private function assert_all_translated( array $texts, string $where ): void {
		$this->assertNotEmpty( $texts, $where );
		$this->assertSame( array(), array_values( array_filter( $texts, fn( $text ) => 1 !== preg_match( '/[«»]/u', $text ) ) ), $where );
	}

	public function test_the_settings_page_reads_in_the_sites_language(): void {
		$this->accepted( self::score( array( 'username' => 'TRANSLATED' ) ) );
		$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
		$pages = array(
			'the page'           => $admin->page(),
			'a refused form'     => $admin->browse( 'save_settings', array( 'rate_limit' => '-1' ) ),
			'a saved form'       => $admin->browse( 'save_settings', array( 'rate_limit' => '0' ) ),
			'a new desktop'      => $admin->browse( 'add_desktop', array( 'desktop_name' => 'TRANSLATED PC' ) ),
			'a name refused'     => $admin->browse( 'add_desktop', array( 'desktop_name' => '' ) ),
			'the key shown once' => null,
			'a revoked desktop'  => null,
		);
		$this->assertNotNull( DesktopsPageTest::shown_key( $pages['a new desktop'] ) );
		$pages['the key shown once'] = $pages['a new desktop']['reload']();
		$added                       = self::new_desktop( 'TO BE REVOKED' );
		$pages['a revoked desktop']  = $admin->browse( 'revoke_desktop', array(), $added['id'] );
		foreach ( $pages as $which => $page ) {
			$wrap = ( new \DOMXPath( self::document( $page['body'] ) ) )->query( '//div[@class="wrap"]' )->item( 0 );
			$this->assertNotNull( $wrap, $which );
			$this->assert_all_translated( self::texts( $wrap ), $which );
		}
		// The file's comments too, and translated it is still a file the desktop takes.
		$file = DesktopsPageTest::offered_file( $pages['a new desktop'] );
		DesktopsPageTest::assert_a_file_the_desktop_takes( $file, DesktopsPageTest::shown_key( $pages['a new desktop'] ) );
		$comments = preg_grep( '/\A; /', explode( "\n", $file ) );
		$this->assertCount( 4, $comments );
		$this->assert_all_translated( $comments, 'uplink.conf' );
	}

	public function test_the_leaderboard_page_reads_in_the_sites_language(): void {
		foreach ( array( 'with scores' => false, 'without' => true ) as $which => $empty ) {
			if ( $empty ) {
				self::truncate();
			} else {
				$this->accepted( self::score( array( 'username' => 'TRANSLATED' ) ) );
			}
			$board = ( new \DOMXPath( self::document( Site::request( 'GET', '/leaderboard/' )['body'] ) ) )->query( '//div[@class="qendral-leaderboard"]' )->item( 0 );
			$this->assertNotNull( $board, $which );
			$this->assert_all_translated( self::texts( $board ), $which );
		}
	}

	public function test_the_upload_routes_errors_read_in_the_sites_language(): void {
		$json    = self::json( self::score() );
		$answers = array(
			'401' => Site::upload( $json, 'ABCDEFGHIJKLMNOPQR' ),
			'413' => Site::upload( str_repeat( ' ', 9000 ) . $json, self::$key ),
			'415' => Site::upload( $json, self::$key, 'text/plain' ),
			'400' => Site::upload( self::json( self::score( array( 'wpm' => 'fast' ) ) ), self::$key ),
		);
		self::stop_rate_clock();
		update_option( Rate_Limit::OPTION, 1 );
		Site::upload( $json, self::$key );
		$answers['429'] = Site::upload( $json, self::$key );
		foreach ( $answers as $status => $answer ) {
			$this->assertSame( (int) $status, $answer['status'] );
			$this->assert_all_translated( array( json_decode( $answer['body'], true )['message'] ), (string) $status );
		}
	}
}
