<?php
/**
 * A browser-like session in wp-admin: logs in through wp-login.php and keeps the cookies.
 */

namespace Qendral\Tests;

final class AdminSession {

	const PAGE = '/wp-admin/options-general.php?page=qendral-scores';

	private $jar;

	/**
	 * Logs in as `$user`.
	 *
	 * @param string $user     The login.
	 * @param string $password The password.
	 */
	public function __construct( string $user, string $password ) {
		$this->jar = tempnam( sys_get_temp_dir(), 'qendral-cookies-' );
		$this->request( 'GET', '/wp-login.php' );
		$answer = $this->request(
			'POST',
			'/wp-login.php',
			array(
				'log'        => $user,
				'pwd'        => $password,
				'testcookie' => '1',
				'wp-submit'  => 'Log In',
			),
			array( CURLOPT_COOKIE => 'wordpress_test_cookie=WP%20Cookie%20check' )
		);
		if ( 302 !== $answer['status'] ) {
			throw new \RuntimeException( "login as {$user} failed: {$answer['status']}" );
		}
	}

	public function __destruct() {
		@unlink( $this->jar ); // phpcs:ignore
	}

	/**
	 * A request with the session's cookies; `$fields` are posted as a form.
	 *
	 * @param string     $method  GET or POST.
	 * @param string     $path    The path.
	 * @param array|null $fields  Form fields.
	 * @param array      $options More curl options.
	 */
	public function request( string $method, string $path, ?array $fields = null, array $options = array() ): array {
		return Site::request(
			$method,
			$path,
			null === $fields ? array() : array( 'Content-Type: application/x-www-form-urlencoded' ),
			null === $fields ? null : http_build_query( $fields ),
			$options + array(
				CURLOPT_COOKIEJAR  => $this->jar,
				CURLOPT_COOKIEFILE => $this->jar,
			)
		);
	}

	/**
	 * Posts one of the page's forms as a browser does, following redirects; returns the last
	 * answer with `reload`, the request a browser repeats when the page is reloaded.
	 *
	 * @param string   $action The form's action.
	 * @param array    $more   Fields to add or replace.
	 * @param int|null $id     For delete_score the score, for revoke_desktop the desktop.
	 */
	public function browse( string $action, array $more = array(), ?int $id = null ): array {
		$fields = $more + $this->form_fields( $action, $id );
		$answer = $this->request( 'POST', self::PAGE, $fields, array( CURLOPT_FOLLOWLOCATION => true ) );
		$answer['reload'] = $answer['redirects'] > 0
			? fn() => $this->request( 'GET', $answer['url'] )
			: fn() => $this->request( 'POST', self::PAGE, $fields );
		return $answer;
	}

	/**
	 * Posts the same form `$count` times at once, each on a connection of its own, as a
	 * double click or several tabs do, taking turns over the site's web servers; the redirects
	 * are not followed. `$meanwhile` is called again and again while they are under way.
	 * Returns the statuses.
	 *
	 * @param array    $fields    The form's fields.
	 * @param int      $count     How many times.
	 * @param callable $meanwhile Called while the requests are under way.
	 * @return int[]
	 */
	public function post_together( array $fields, int $count, callable $meanwhile ): array {
		$multi   = curl_multi_init();
		$handles = array();
		for ( $i = 0; $i < $count; ++$i ) {
			$curl = curl_init( getenv( 'QENDRAL_SITE_ORIGIN' ) . self::PAGE );
			curl_setopt_array(
				$curl,
				array(
					CURLOPT_POST           => true,
					CURLOPT_POSTFIELDS     => http_build_query( $fields ),
					CURLOPT_RETURNTRANSFER => true,
					CURLOPT_CAINFO         => getenv( 'QENDRAL_SITE_CA' ),
					CURLOPT_COOKIEFILE     => $this->jar,
					CURLOPT_HTTPHEADER     => array( 'Expect:' ),
					CURLOPT_TIMEOUT        => 30,
					CURLOPT_FORBID_REUSE   => true,
				) + Site::on_server( 1 + $i % count( Site::web_ports() ) )
			);
			curl_multi_add_handle( $multi, $curl );
			$handles[] = $curl;
		}
		do {
			$status = curl_multi_exec( $multi, $running );
			$meanwhile();
			if ( $running ) {
				curl_multi_select( $multi, 0.05 );
			}
		} while ( $running && CURLM_OK === $status );
		$statuses = array();
		foreach ( $handles as $curl ) {
			$statuses[] = curl_getinfo( $curl, CURLINFO_RESPONSE_CODE );
			curl_multi_remove_handle( $multi, $curl );
			curl_close( $curl );
		}
		curl_multi_close( $multi );
		return $statuses;
	}

	/**
	 * The value of the cookie `$name` the session holds for the settings page, or null.
	 *
	 * @param string $name The cookie's name.
	 */
	public function cookie( string $name ): ?string {
		foreach ( file( $this->jar, FILE_IGNORE_NEW_LINES ) as $line ) {
			$fields = explode( "\t", $line );
			if ( 7 === count( $fields ) && $name === $fields[5] ) {
				return $fields[6];
			}
		}
		return null;
	}

	/**
	 * Logs out through the link wp-admin offers, which ends the login session.
	 */
	public function log_out(): void {
		if ( ! preg_match( '#href="([^"]*wp-login\.php\?action=logout[^"]*)"#', $this->page()['body'], $link ) ) {
			throw new \RuntimeException( 'no logout link on the settings page' );
		}
		$this->request( 'GET', html_entity_decode( $link[1], ENT_QUOTES ) );
	}

	/**
	 * The settings page.
	 */
	public function page(): array {
		return $this->request( 'GET', self::PAGE );
	}

	/**
	 * The fields of the page's form whose qendral_action (or, for one sent to admin-post.php,
	 * whose action) is `$action` (and, for a form of one
	 * score or desktop, whose score_id or desktop_id is `$id`) with the values the page gives
	 * them, nonce included: what a browser sends when the form's button is pressed.
	 *
	 * @param string   $action The form's action.
	 * @param int|null $id     For delete_score the score, for revoke_desktop the desktop.
	 */
	public function form_fields( string $action, ?int $id = null ): array {
		// A desktop's form is on the page of the list that lists it: page after page, as the
		// site owner looks for it.
		$path = self::PAGE;
		for ( $page = 1; ; ++$page ) {
			try {
				return $this->form_fields_on( $path, $action, $id );
			} catch ( \RuntimeException $missing ) {
				if ( 'revoke_desktop' !== $action || ! preg_match( '#<a class="next page-numbers" href="([^"]+)"#', $this->request( 'GET', $path )['body'], $next ) ) {
					throw $missing;
				}
				$path = html_entity_decode( $next[1], ENT_QUOTES );
			}
		}
	}

	/**
	 * As form_fields(), on the page at `$path` (a page of the desktops' list, say).
	 *
	 * @param string   $path   The page's path.
	 * @param string   $action The form's action.
	 * @param int|null $id     For delete_score the score, for revoke_desktop the desktop.
	 */
	public function form_fields_on( string $path, string $action, ?int $id = null ): array {
		$html = $this->request( 'GET', $path )['body'];
		foreach ( explode( '<form', $html ) as $form ) {
			$form = explode( '</form>', $form )[0];
			preg_match_all( '/<input[^>]*>/', $form, $inputs );
			$fields = array();
			foreach ( $inputs[0] as $input ) {
				if ( preg_match( '/name="([^"]+)"/', $input, $name ) && preg_match( '/value="([^"]*)"/', $input, $value ) ) {
					$fields[ $name[1] ] = html_entity_decode( $value[1], ENT_QUOTES );
				}
			}
			if ( ( $fields['qendral_action'] ?? $fields['action'] ?? '' ) === $action && ( null === $id || (string) $id === ( $fields['score_id'] ?? $fields['desktop_id'] ?? '' ) ) ) {
				return $fields;
			}
		}
		throw new \RuntimeException( "no form for {$action} on the settings page" );
	}
}
