<?php
/**
 * The uplink key: every kind of wrong key gets the same 401 and stores nothing; the key is
 * generated on the settings page, shown once and kept only as a hash.
 */

namespace Qendral\Tests;

use Qendral\Scores\Uplink_Key;

final class KeyTest extends ScoreTestCase {

	public function wrong_keys(): array {
		return array(
			'missing'         => array( fn( $key ) => null ),
			'empty'           => array( fn( $key ) => '' ),
			'another key'     => array( fn( $key ) => 'A' === $key[0] ? 'B' . substr( $key, 1 ) : 'A' . substr( $key, 1 ) ),
			'lower case'      => array( fn( $key ) => strtolower( $key ) ),
			'one short'       => array( fn( $key ) => substr( $key, 0, 17 ) ),
			'one too many'    => array( fn( $key ) => $key . 'A' ),
			'a space inside'  => array( fn( $key ) => substr( $key, 0, 9 ) . ' ' . substr( $key, 10 ) ),
			'not the alphabet' => array( fn( $key ) => substr( $key, 0, 17 ) . '-' ),
			'twice'           => array( fn( $key ) => $key . ', ' . $key ),
		);
	}

	/**
	 * @dataProvider wrong_keys
	 */
	public function test_a_wrong_key_gets_the_one_401_and_stores_nothing( callable $wrong ): void {
		$reference = Site::upload( self::json( self::score() ), null );
		$this->assertSame( 401, $reference['status'] );
		$before = self::rows();

		$answer = Site::upload( self::json( self::score() ), $wrong( self::$key ) );
		$this->assertSame( 401, $answer['status'] );
		$this->assertSame( $reference['body'], $answer['body'] );
		$this->assertSame( $reference['headers']['content-type'], $answer['headers']['content-type'] );
		$this->assertSame( $before, self::rows() );
	}

	public function test_the_key_is_checked_before_the_body(): void {
		$before = self::rows();
		foreach ( array( '{"wpm": 1}', 'not json', str_repeat( ' ', 9000 ) ) as $body ) {
			$this->assertSame( 401, Site::upload( $body, 'ABCDEFGHIJKLMNOPQR' )['status'], $body );
		}
		$this->assertSame( $before, self::rows() );
	}

	public function test_rotating_retires_the_old_key(): void {
		$old = self::$key;
		$this->accepted( self::score() );
		$new = Uplink_Key::rotate();
		$this->assertNotSame( $old, $new );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), $old )['status'] );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $new )['status'] );
		self::$key = $new;
	}

	public function test_before_any_key_is_generated_every_upload_is_refused(): void {
		delete_option( Uplink_Key::OPTION );
		try {
			$before = self::rows();
			foreach ( array( self::$key, 'ABCDEFGHIJKLMNOPQR', '' ) as $key ) {
				$this->assertSame( 401, Site::upload( self::json( self::score() ), $key )['status'] );
			}
			$this->assertSame( $before, self::rows() );
		} finally {
			self::$key = Uplink_Key::rotate();
		}
	}

	/**
	 * The key shown on a page, or null.
	 *
	 * @param array $answer The page.
	 */
	private static function shown_key( array $answer ): ?string {
		return preg_match( '#<code id="qendral-new-key"[^>]*>([^<]*)</code>#', $answer['body'], $shown ) ? $shown[1] : null;
	}

	public function test_the_settings_page_shows_a_new_key_once_and_keeps_only_its_hash(): void {
		$admin  = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
		$answer = $admin->browse( 'generate_key' );
		$this->assertSame( 200, $answer['status'] );
		$key = self::shown_key( $answer );
		$this->assertMatchesRegularExpression( '/\A[A-Z0-9_]{18}\z/', (string) $key );
		$this->assertStringNotContainsString( $key, $answer['url'] );
		// Neither the browser nor a proxy keeps the page.
		$this->assertStringContainsString( 'no-store', $answer['headers']['cache-control'] );

		$this->assertSame( 200, Site::upload( self::json( self::score() ), $key )['status'] );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), self::$key )['status'], 'the earlier key still works' );

		// Reloading the page shows no key and makes none: the key just shown keeps working.
		$reloaded = $answer['reload']();
		$this->assertSame( 200, $reloaded['status'] );
		$this->assertNull( self::shown_key( $reloaded ) );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $key )['status'], 'the reload replaced the key' );

		// Kept nowhere but as a hash: not in the option, not in any option, not on the page again.
		global $wpdb;
		wp_cache_flush();
		$stored = get_option( Uplink_Key::OPTION );
		$this->assertMatchesRegularExpression( '/\A[0-9a-f]{64}\z/', $stored );
		$this->assertStringNotContainsString( $key, $stored );
		$this->assertSame( '0', $wpdb->get_var( $wpdb->prepare( "SELECT COUNT(*) FROM {$wpdb->options} WHERE option_value LIKE %s", '%' . $wpdb->esc_like( $key ) . '%' ) ) );
		$this->assertNull( self::shown_key( $admin->page() ) );

		// Each generation draws a new key.
		$second = self::shown_key( $admin->browse( 'generate_key' ) );
		$this->assertMatchesRegularExpression( '/\A[A-Z0-9_]{18}\z/', (string) $second );
		$this->assertNotSame( $key, $second );
		self::$key = $second;
	}

	public function test_generating_needs_the_nonce_and_manage_options(): void {
		$admin  = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
		$fields = $admin->form_fields( 'generate_key' );
		wp_cache_flush();
		$stored = get_option( Uplink_Key::OPTION );

		$without = $fields;
		unset( $without['_wpnonce'] );
		$this->assertSame( 403, $admin->request( 'POST', AdminSession::PAGE, $without )['status'] );
		$this->assertSame( 403, $admin->request( 'POST', AdminSession::PAGE, array( '_wpnonce' => 'ab12cd34ef' ) + $fields )['status'] );
		wp_cache_flush();
		$this->assertSame( $stored, get_option( Uplink_Key::OPTION ) );

		self::as_editor(
			function ( AdminSession $editor ) use ( $fields ) {
				$this->assertSame( 403, $editor->request( 'POST', AdminSession::PAGE, $fields )['status'] );
				$this->assertSame( 403, $editor->page()['status'] );
			}
		);
		wp_cache_flush();
		$this->assertSame( $stored, get_option( Uplink_Key::OPTION ) );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::$key )['status'] );
	}
}
