<?php
/**
 * Settings -> Qendral scores: the latest version (served as /version.txt unless the web root has
 * that file) and the recent scores with their delete action, each action behind its nonce and
 * manage_options.
 */

namespace Qendral\Tests;

use Qendral\Scores\Version_Text;

final class SettingsPageTest extends ScoreTestCase {

	private static $admin;

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
	}

	private static function version_txt(): array {
		return Site::request( 'GET', '/version.txt' );
	}

	public function test_the_latest_version_set_on_the_page_is_served_as_version_txt(): void {
		update_option( Version_Text::OPTION, '' );
		$this->assertSame( 404, self::version_txt()['status'] );

		$answer = self::$admin->submit( 'save_settings', array( 'latest_version' => '1.2' ) );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringContainsString( 'Settings saved.', $answer['body'] );
		$served = self::version_txt();
		$this->assertSame( 200, $served['status'] );
		$this->assertSame( 'text/plain; charset=utf-8', $served['headers']['content-type'] );
		$this->assertSame( "1.2\n", $served['body'] );

		// A text the program could not take as a version is refused and the old one stays.
		$answer = self::$admin->submit( 'save_settings', array( 'latest_version' => '1.3 <b>beta</b>' ) );
		$this->assertStringContainsString( 'notice-error', $answer['body'] );
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}

	public function test_a_version_txt_file_in_the_web_root_takes_precedence(): void {
		update_option( Version_Text::OPTION, '1.2' );
		$file = getenv( 'QENDRAL_SITE_ROOT' ) . '/version.txt';
		file_put_contents( $file, "7.0\n" );
		chmod( $file, 0644 );
		try {
			$this->assertSame( "7.0\n", self::version_txt()['body'] );
		} finally {
			unlink( $file );
		}
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}

	public function test_saving_needs_the_nonce(): void {
		update_option( Version_Text::OPTION, '1.2' );
		$fields = self::$admin->form_fields( 'save_settings' );
		unset( $fields['_wpnonce'] );
		$fields['latest_version'] = '6.6';
		$this->assertSame( 403, self::$admin->request( 'POST', AdminSession::PAGE, $fields )['status'] );
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}

	public function test_recent_scores_are_listed_escaped_and_deleted_with_their_own_nonce(): void {
		$kept = $this->accepted( self::score( array( 'username' => '<b>KEPT</b>' ) ) )['id'];
		$gone = $this->accepted( self::score( array( 'username' => 'GONE' ) ) )['id'];
		$page = self::$admin->page()['body'];
		$this->assertStringContainsString( '&lt;b&gt;KEPT&lt;/b&gt;', $page );
		$this->assertStringNotContainsString( '<b>KEPT</b>', $page );

		// The nonce of one score's form does not delete another.
		$fields             = self::$admin->form_fields( 'delete_score', $kept );
		$fields['score_id'] = (string) $gone;
		$this->assertSame( 403, self::$admin->request( 'POST', AdminSession::PAGE, $fields )['status'] );
		$this->assertNotNull( self::row( $gone ) );

		$answer = self::$admin->submit( 'delete_score', array(), $gone );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringContainsString( "Score {$gone} was deleted.", $answer['body'] );
		$this->assertNull( self::row( $gone ) );
		$this->assertNotNull( self::row( $kept ) );
	}

	public function test_a_user_without_manage_options_can_do_nothing_here(): void {
		$kept   = $this->accepted( self::score( array( 'username' => 'KEPT_FROM_EDITOR' ) ) )['id'];
		$delete = self::$admin->form_fields( 'delete_score', $kept );
		$save   = self::$admin->form_fields( 'save_settings' ) + array( 'latest_version' => '6.6' );
		update_option( Version_Text::OPTION, '1.2' );

		self::as_editor(
			function ( AdminSession $editor ) use ( $delete, $save ) {
				$this->assertSame( 403, $editor->page()['status'] );
				$this->assertSame( 403, $editor->request( 'POST', AdminSession::PAGE, $delete )['status'] );
				$this->assertSame( 403, $editor->request( 'POST', AdminSession::PAGE, $save )['status'] );
			}
		);
		$this->assertNotNull( self::row( $kept ) );
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}
}
