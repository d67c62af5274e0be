<?php
/**
 * Settings -> Qendral scores: the latest version (served as /version.txt unless the web root has
 * that file) and the recent scores with their delete action, each action behind its nonce and
 * manage_options.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Version_Text;

final class SettingsPageTest extends ScoreTestCase {

	private static $admin;

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
	}

	protected function tearDown(): void {
		update_option( Rate_Limit::OPTION, 0 );
	}

	private static function version_txt(): array {
		return Site::request( 'GET', '/version.txt' );
	}

	public function test_the_latest_version_set_on_the_page_is_served_as_version_txt(): void {
		update_option( Version_Text::OPTION, '' );
		$this->assertSame( 404, self::version_txt()['status'] );

		$answer = self::$admin->browse( 'save_settings', array( 'latest_version' => '1.2' ) );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringContainsString( 'Settings saved.', $answer['body'] );
		$served = self::version_txt();
		$this->assertSame( 200, $served['status'] );
		$this->assertSame( 'text/plain; charset=utf-8', $served['headers']['content-type'] );
		$this->assertSame( "1.2\n", $served['body'] );

		// A text the program could not take as a version is refused and the old one stays.
		$answer = self::$admin->browse( 'save_settings', array( 'latest_version' => '1.3 <b>beta</b>' ) );
		$this->assertStringContainsString( 'notice-error', $answer['body'] );
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}

	/**
	 * Posts the settings form with these values, as a browser does, over a version of 1.2 and a
	 * limit of 7; returns the page it leads to.
	 *
	 * @param string $version The version typed.
	 * @param string $limit   The limit typed.
	 */
	private function save_over_1_2_and_7( string $version, string $limit ): array {
		update_option( Version_Text::OPTION, '1.2' );
		update_option( Rate_Limit::OPTION, 7 );
		$answer = self::$admin->browse(
			'save_settings',
			array(
				'latest_version' => $version,
				'rate_limit'     => $limit,
			)
		);
		$this->assertSame( 200, $answer['status'] );
		return $answer;
	}

	/**
	 * Forms with a value that cannot be taken, and the fields the page must name: nothing of
	 * such a form is saved, the other field's value neither.
	 */
	public function refused_forms(): array {
		$labels = array(
			'latest_version' => 'Latest desktop version',
			'rate_limit'     => 'Uploads per minute from one address',
		);
		$cases  = array(
			'markup as the version'           => array( '<script>1.2</script>', '40', array( 'latest_version' ) ),
			'a version with a space'          => array( '1.3 beta', '40', array( 'latest_version' ) ),
			'a version of 33 characters'      => array( str_repeat( '9', 33 ), '40', array( 'latest_version' ) ),
			'a version with a control'        => array( "1.3\x07", '40', array( 'latest_version' ) ),
			'a version beyond ASCII'          => array( '1.3é', '40', array( 'latest_version' ) ),
			'a version of quotes'             => array( '"1.2\'', '40', array( 'latest_version' ) ),
			'a version with an entity'        => array( '1.2&amp;', '40', array( 'latest_version' ) ),
			'a limit with an entity'          => array( '1.3', '&#49;0', array( 'rate_limit' ) ),
			'a version of a mark alone'       => array( '.', '40', array( 'latest_version' ) ),
			'a negative limit'                => array( '1.3', '-5', array( 'rate_limit' ) ),
			'a fraction as the limit'         => array( '1.3', '1.5', array( 'rate_limit' ) ),
			'an exponent as the limit'        => array( '1.3', '1e3', array( 'rate_limit' ) ),
			'words as the limit'              => array( '1.3', 'ten', array( 'rate_limit' ) ),
			'no limit'                        => array( '1.3', '', array( 'rate_limit' ) ),
			'a limit beyond a million'        => array( '1.3', '1000001', array( 'rate_limit' ) ),
			'both wrong'                      => array( '1 .3', '-1', array( 'latest_version', 'rate_limit' ) ),
		);
		foreach ( $cases as &$case ) {
			$case[2] = array_map( fn( $field ) => $labels[ $field ], $case[2] );
		}
		return $cases;
	}

	/**
	 * @dataProvider refused_forms
	 */
	public function test_a_refused_value_is_named_and_nothing_of_the_form_is_saved( string $version, string $limit, array $named ): void {
		$answer = $this->save_over_1_2_and_7( $version, $limit );
		$this->assertStringNotContainsString( 'Settings saved.', $answer['body'] );
		preg_match_all( '#<div class="notice notice-error[^"]*"><p>(.*?)</p></div>#s', $answer['body'], $errors );
		$this->assertCount( count( $named ), $errors[1], $answer['body'] );
		foreach ( $named as $i => $label ) {
			$this->assertStringContainsString( $label, $errors[1][ $i ] );
		}
		// The form shows what was typed, to be put right.
		$this->assertSame( $version, self::value_shown( $answer['body'], 'qendral-latest-version' ) );
		$this->assertSame( $limit, self::value_shown( $answer['body'], 'qendral-rate-limit' ) );
		wp_cache_flush();
		$this->assertSame( '1.2', get_option( Version_Text::OPTION ) );
		$this->assertSame( '7', (string) get_option( Rate_Limit::OPTION ) );
		$this->assertSame( "1.2\n", self::version_txt()['body'] );
	}

	public function accepted_forms(): array {
		return array(
			'a version and a limit'    => array( '1.3', '40', '1.3', 40 ),
			'white space around both'  => array( " 2.0-rc1 \t", ' 12 ', '2.0-rc1', 12 ),
			'no version, no limit'     => array( '', '0', '', 0 ),
			'the largest limit'        => array( '1.2', '1000000', '1.2', 1000000 ),
			'a version of every mark'  => array( 'v1.3+build_7~x-y', '30', 'v1.3+build_7~x-y', 30 ),
			'a version of 32'          => array( str_repeat( '9', 32 ), '30', str_repeat( '9', 32 ), 30 ),
		);
	}

	/**
	 * @dataProvider accepted_forms
	 */
	public function test_a_valid_form_is_saved_whole( string $version, string $limit, string $saved_version, int $saved_limit ): void {
		$answer = $this->save_over_1_2_and_7( $version, $limit );
		$this->assertStringContainsString( 'Settings saved.', $answer['body'] );
		$this->assertStringNotContainsString( 'notice-error', $answer['body'] );
		wp_cache_flush();
		$this->assertSame( $saved_version, get_option( Version_Text::OPTION ) );
		$this->assertSame( $saved_limit, (int) get_option( Rate_Limit::OPTION ) );
		// The page shows what was saved.
		$this->assertStringContainsString( 'value="' . esc_attr( $saved_version ) . '"', $answer['body'] );
		update_option( Rate_Limit::OPTION, 0 );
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

		$answer = self::$admin->browse( 'delete_score', array(), $gone );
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
