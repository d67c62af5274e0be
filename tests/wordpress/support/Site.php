<?php
/**
 * HTTPS requests to the test site, its certificate verified against the site's own CA.
 */

namespace Qendral\Tests;

final class Site {

	const ROUTE = '/wp-json/qendral/v1/submit-score';

	/**
	 * One request. Returns status, headers (lower-case names) and body.
	 *
	 * @param string      $method  GET, POST, ...
	 * @param string      $path    The path, from "/".
	 * @param string[]    $headers "Name: value" lines.
	 * @param string|null $body    The body, or null.
	 * @param array       $options More curl options.
	 */
	public static function request( string $method, string $path, array $headers = array(), ?string $body = null, array $options = array() ): array {
		$curl = curl_init( preg_match( '#\Ahttps://#', $path ) ? $path : getenv( 'QENDRAL_SITE_ORIGIN' ) . $path );
		$got  = array();
		// A POST as such, not as a custom method, so that a redirect after it is followed with
		// a GET, as a browser does.
		$verb = 'POST' === $method ? array( CURLOPT_POST => true ) : array( CURLOPT_CUSTOMREQUEST => $method );
		curl_setopt_array(
			$curl,
			$options + $verb + array(
				CURLOPT_RETURNTRANSFER => true,
				CURLOPT_CAINFO         => getenv( 'QENDRAL_SITE_CA' ),
				CURLOPT_SSL_VERIFYPEER => true,
				CURLOPT_SSL_VERIFYHOST => 2,
				CURLOPT_HTTPHEADER     => array_merge( $headers, array( 'Expect:' ) ),
				CURLOPT_TIMEOUT        => 30,
				CURLOPT_HEADERFUNCTION => function ( $c, $line ) use ( &$got ) {
					if ( 0 === strpos( $line, 'HTTP/' ) ) {
						$got = array(); // the headers of the last answer, after redirects
					}
					$parts = explode( ':', $line, 2 );
					if ( 2 === count( $parts ) ) {
						$got[ strtolower( trim( $parts[0] ) ) ] = trim( $parts[1] );
					}
					return strlen( $line );
				},
			)
		);
		if ( null !== $body ) {
			curl_setopt( $curl, CURLOPT_POSTFIELDS, $body );
		}
		$answer = curl_exec( $curl );
		if ( false === $answer ) {
			throw new \RuntimeException( 'request failed: ' . curl_error( $curl ) );
		}
		$status = curl_getinfo( $curl, CURLINFO_RESPONSE_CODE );
		$url    = curl_getinfo( $curl, CURLINFO_EFFECTIVE_URL );
		$hops   = curl_getinfo( $curl, CURLINFO_REDIRECT_COUNT );
		curl_close( $curl );
		return array(
			'status'    => $status,
			'headers'   => $got,
			'body'      => $answer,
			'url'       => $url,
			'redirects' => $hops,
		);
	}

	/**
	 * Posts an upload body as the desktop does.
	 *
	 * @param string      $body         The body.
	 * @param string|null $key          X-Qendral-Key, or null for none.
	 * @param string      $content_type The Content-Type.
	 * @param string      $path         The route as spelt in the request.
	 * @param array       $options      More curl options (see on_server()).
	 */
	public static function upload( string $body, ?string $key, string $content_type = 'application/json', string $path = self::ROUTE, array $options = array() ): array {
		$headers = array( 'Content-Type: ' . $content_type );
		if ( null !== $key ) {
			$headers[] = 'X-Qendral-Key: ' . $key;
		}
		return self::request( 'POST', $path, $headers, $body, $options );
	}

	/**
	 * Posts `$bytes` spaces as an application/json body without a key, made as they are sent
	 * (nothing that size is held here): with a Content-Length, or chunked, as a client that does
	 * not say how much it sends. Returns status, headers, body and how much was sent when the
	 * answer came.
	 *
	 * @param string $path    The path.
	 * @param int    $bytes   The body's size.
	 * @param bool   $chunked Whether it goes chunked.
	 */
	public static function stream_upload( string $path, int $bytes, bool $chunked ): array {
		$sent    = 0;
		$headers = array( 'Content-Type: application/json' );
		$options = array(
			CURLOPT_UPLOAD       => true,
			CURLOPT_READFUNCTION => function ( $curl, $stream, $length ) use ( &$sent, $bytes ) {
				$part  = min( $length, $bytes - $sent );
				$sent += $part;
				return str_repeat( ' ', $part );
			},
		);
		if ( $chunked ) {
			$headers[] = 'Transfer-Encoding: chunked';
		} else {
			$options[ CURLOPT_INFILESIZE ] = $bytes;
		}
		// Sent as an upload (the body from the read function), under the method POST.
		$answer         = self::request( 'PUT', $path, $headers, null, $options + array( CURLOPT_CUSTOMREQUEST => 'POST' ) );
		$answer['sent'] = $sent;
		return $answer;
	}

	/**
	 * The site's web servers' ports, the origin's first (scripts/wordpress-site --web-servers).
	 *
	 * @return int[]
	 */
	public static function web_ports(): array {
		return array_map( 'intval', preg_split( '/\s+/', trim( (string) getenv( 'QENDRAL_SITE_WEB_PORTS' ) ), -1, PREG_SPLIT_NO_EMPTY ) );
	}

	/**
	 * Curl options that send a request for the site's origin to its web server number
	 * `$server` (from 1), as a load balancer does: the Host header and the certificate's name
	 * stay the origin's.
	 *
	 * @param int $server The web server.
	 */
	public static function on_server( int $server ): array {
		return array( CURLOPT_CONNECT_TO => array( '::127.0.0.1:' . self::web_ports()[ $server - 1 ] ) );
	}

	/**
	 * Runs `$code` in a PHP process of its own with the site's WordPress loaded, as a request of
	 * WordPress's would find it: only the plugins active in the database are loaded. Returns the
	 * exit status and everything the process wrote.
	 *
	 * @param string $code PHP statements, run after wp-load.php.
	 */
	public static function php( string $code ): array {
		$script = '<?php require getenv( "QENDRAL_SITE_ROOT" ) . "/wp-load.php"; ' . $code;
		$file   = tempnam( sys_get_temp_dir(), 'qendral-php-' );
		file_put_contents( $file, $script );
		exec( 'php ' . escapeshellarg( $file ) . ' 2>&1', $output, $status );
		unlink( $file );
		return array(
			'status' => $status,
			'output' => implode( "\n", $output ),
		);
	}

	/**
	 * What PHP reported on the site (WP_DEBUG_LOG) while `$act` ran.
	 *
	 * @param callable $act The requests to watch.
	 * @return string[] The log's new lines.
	 */
	public static function reports_during( callable $act ): array {
		$log = getenv( 'QENDRAL_SITE_DEBUG_LOG' );
		clearstatcache();
		$from = is_file( $log ) ? filesize( $log ) : 0;
		$act();
		clearstatcache();
		$text = is_file( $log ) ? (string) file_get_contents( $log, false, null, $from ) : '';
		return '' === $text ? array() : explode( "\n", rtrim( $text, "\n" ) );
	}

	/**
	 * Several uploads at once, each on a connection of its own. Returns the answers in order.
	 *
	 * @param string[] $bodies  The bodies.
	 * @param string   $key     The key.
	 * @param int[]    $servers The web server of each body (see on_server()); the origin's by default.
	 */
	public static function upload_together( array $bodies, string $key, array $servers = array() ): array {
		$multi   = curl_multi_init();
		$handles = array();
		foreach ( $bodies as $i => $body ) {
			$curl = curl_init( getenv( 'QENDRAL_SITE_ORIGIN' ) . self::ROUTE );
			curl_setopt_array(
				$curl,
				array(
					CURLOPT_POST           => true,
					CURLOPT_POSTFIELDS     => $body,
					CURLOPT_RETURNTRANSFER => true,
					CURLOPT_CAINFO         => getenv( 'QENDRAL_SITE_CA' ),
					CURLOPT_HTTPHEADER     => array( 'Content-Type: application/json', 'X-Qendral-Key: ' . $key, 'Expect:' ),
					CURLOPT_TIMEOUT        => 30,
					CURLOPT_FORBID_REUSE   => true,
				) + ( isset( $servers[ $i ] ) ? self::on_server( $servers[ $i ] ) : array() )
			);
			curl_multi_add_handle( $multi, $curl );
			$handles[] = $curl;
		}
		do {
			$status = curl_multi_exec( $multi, $running );
			if ( $running ) {
				curl_multi_select( $multi, 1.0 );
			}
		} while ( $running && CURLM_OK === $status );
		$answers = array();
		foreach ( $handles as $curl ) {
			$answers[] = array(
				'status' => curl_getinfo( $curl, CURLINFO_RESPONSE_CODE ),
				'body'   => curl_multi_getcontent( $curl ),
				'port'   => curl_getinfo( $curl, CURLINFO_PRIMARY_PORT ),
			);
			curl_multi_remove_handle( $multi, $curl );
			curl_close( $curl );
		}
		curl_multi_close( $multi );
		return $answers;
	}
}
