<?php
/**
 * Headless Chromium on the test site, driven through its DevTools protocol over a pipe
 * (--remote-debugging-pipe: JSON messages ended by a NUL byte on the descriptors 3 and 4):
 * pages opened and links clicked as a person does, with or without scripts, what the page
 * reported as an error (a script's exception, console.error, a resource that failed to load,
 * markup the browser refused), its DOM as the browser built it, an element's computed style,
 * and screenshots.
 */

namespace Qendral\Tests;

final class Browser {

	/** How long one step (a page's load, an answer) may take, in seconds. */
	const STEP_LIMIT = 60;

	private $process;
	private $to_browser;
	private $from_browser;
	private $profile;
	private $log;
	private $buffer = '';
	private $next   = 0;
	private $session;

	/** Events not yet looked at, in the order they came. */
	private $events = array();

	/** What pages reported as errors since the last look. */
	private $errors = array();

	/**
	 * The options every headless Chromium of the suite runs with: a profile of its own, nothing
	 * fetched but from this machine, exactly the site's certificate trusted (by its public key).
	 *
	 * @param string $profile The profile's folder.
	 */
	public static function options( string $profile ): array {
		$details = openssl_pkey_get_details( openssl_pkey_get_public( file_get_contents( getenv( 'QENDRAL_SITE_FOLDER' ) . '/tls/server.pem' ) ) );
		$der     = base64_decode( preg_replace( '/-----[^-]+-----|\s/', '', $details['key'] ) );
		return array_merge(
			array(
				'chromium',
				'--headless',
				'--disable-gpu',
				'--no-first-run',
				'--disable-background-networking',
				'--disable-component-update',
				'--disable-sync',
				'--user-data-dir=' . $profile,
				'--ignore-certificate-errors-spki-list=' . base64_encode( hash( 'sha256', $der, true ) ),
				// Nothing but this machine is reached, whatever the page asks for.
				'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost',
				'--hide-scrollbars',
			),
			0 === posix_geteuid() ? array( '--no-sandbox' ) : array()
		);
	}

	/**
	 * Starts the browser with one tab of `$width` x `$height` CSS pixels.
	 *
	 * @param bool $scripts Whether pages may run scripts.
	 * @param int  $width   The window's width.
	 * @param int  $height  Its height.
	 */
	public function __construct( bool $scripts = true, int $width = 1000, int $height = 720 ) {
		$this->profile = sys_get_temp_dir() . '/qendral-chromium-' . bin2hex( random_bytes( 6 ) );
		mkdir( $this->profile, 0700 );
		$this->log     = $this->profile . '.log';
		$command       = array_merge( self::options( $this->profile ), array( '--remote-debugging-pipe', 'about:blank' ) );
		$this->process = proc_open(
			$command,
			array(
				0 => array( 'file', '/dev/null', 'r' ),
				1 => array( 'file', '/dev/null', 'w' ),
				2 => array( 'file', $this->log, 'w' ),
				3 => array( 'pipe', 'r' ),
				4 => array( 'pipe', 'w' ),
			),
			$pipes
		);
		if ( ! is_resource( $this->process ) ) {
			throw new \RuntimeException( 'chromium did not start' );
		}
		$this->to_browser   = $pipes[3];
		$this->from_browser = $pipes[4];
		$target             = $this->call( 'Target.createTarget', array( 'url' => 'about:blank' ), false );
		$this->session      = $this->call(
			'Target.attachToTarget',
			array(
				'targetId' => $target['targetId'],
				'flatten'  => true,
			),
			false
		)['sessionId'];
		foreach ( array( 'Page.enable', 'Runtime.enable', 'Log.enable' ) as $domain ) {
			$this->call( $domain );
		}
		$this->call(
			'Emulation.setDeviceMetricsOverride',
			array(
				'width'             => $width,
				'height'            => $height,
				'deviceScaleFactor' => 1,
				'mobile'            => false,
			)
		);
		if ( ! $scripts ) {
			$this->call( 'Emulation.setScriptExecutionDisabled', array( 'value' => true ) );
		}
	}

	public function __destruct() {
		if ( is_resource( $this->process ) ) {
			try {
				$this->call( 'Browser.close', array(), false );
			} catch ( \RuntimeException $gone ) {
				proc_terminate( $this->process );
			}
			fclose( $this->to_browser );
			fclose( $this->from_browser );
			proc_close( $this->process );
		}
		@unlink( $this->log ); // phpcs:ignore
		exec( 'rm -rf ' . escapeshellarg( $this->profile ) );
	}

	/**
	 * The next message from the browser, waiting for it until `$until`.
	 *
	 * @param float $until A deadline (microtime).
	 */
	private function receive( float $until ): array {
		while ( false === ( $end = strpos( $this->buffer, "\0" ) ) ) {
			$read  = array( $this->from_browser );
			$write = null;
			$other = null;
			$left  = $until - microtime( true );
			if ( $left <= 0 || ! stream_select( $read, $write, $other, (int) $left, (int) ( fmod( $left, 1 ) * 1e6 ) ) ) {
				throw new \RuntimeException( 'chromium did not answer within ' . self::STEP_LIMIT . " s:\n" . @file_get_contents( $this->log ) ); // phpcs:ignore
			}
			$chunk = fread( $this->from_browser, 1 << 16 );
			if ( false === $chunk || ( '' === $chunk && feof( $this->from_browser ) ) ) {
				throw new \RuntimeException( "chromium closed its pipe:\n" . @file_get_contents( $this->log ) ); // phpcs:ignore
			}
			$this->buffer .= $chunk;
		}
		$message      = json_decode( substr( $this->buffer, 0, $end ), true );
		$this->buffer = (string) substr( $this->buffer, $end + 1 );
		if ( isset( $message['method'] ) ) {
			$this->note( $message );
		}
		return $message;
	}

	/**
	 * Keeps what an event says of errors, and the event.
	 *
	 * @param array $event An event.
	 */
	private function note( array $event ): void {
		$params = $event['params'] ?? array();
		switch ( $event['method'] ) {
			case 'Runtime.exceptionThrown':
				$this->errors[] = 'exception: ' . ( $params['exceptionDetails']['exception']['description'] ?? $params['exceptionDetails']['text'] ?? '' );
				break;
			case 'Runtime.consoleAPICalled':
				if ( in_array( $params['type'], array( 'error', 'assert' ), true ) ) {
					$this->errors[] = 'console.' . $params['type'] . ': ' . json_encode( array_column( $params['args'], 'value' ) );
				}
				break;
			case 'Log.entryAdded':
				if ( 'error' === $params['entry']['level'] ) {
					$this->errors[] = $params['entry']['source'] . ': ' . $params['entry']['text'] . ' (' . ( $params['entry']['url'] ?? '' ) . ')';
				}
				break;
		}
		$this->events[] = $event;
	}

	/**
	 * Sends a command and returns its result.
	 *
	 * @param string $method  The command.
	 * @param array  $params  Its parameters.
	 * @param bool   $in_page Whether it goes to the tab (or to the browser).
	 */
	public function call( string $method, array $params = array(), bool $in_page = true ): array {
		$id      = ++$this->next;
		$message = array(
			'id'     => $id,
			'method' => $method,
			'params' => (object) $params,
		);
		if ( $in_page ) {
			$message['sessionId'] = $this->session;
		}
		fwrite( $this->to_browser, json_encode( $message ) . "\0" );
		$until = microtime( true ) + self::STEP_LIMIT;
		for ( ;; ) {
			$answer = $this->receive( $until );
			if ( ( $answer['id'] ?? null ) === $id ) {
				if ( isset( $answer['error'] ) ) {
					throw new \RuntimeException( "{$method}: " . json_encode( $answer['error'] ) );
				}
				return $answer['result'] ?? array();
			}
		}
	}

	/**
	 * Waits for the event `$method` (one that came since the last wait counts too).
	 *
	 * @param string $method The event.
	 */
	private function wait_for( string $method ): array {
		$until = microtime( true ) + self::STEP_LIMIT;
		for ( ;; ) {
			while ( $this->events ) {
				$event = array_shift( $this->events );
				if ( $event['method'] === $method ) {
					return $event;
				}
			}
			$this->receive( $until );
		}
	}

	/**
	 * Opens a page of the site and waits until it has loaded.
	 *
	 * @param string $path The page, from "/".
	 */
	public function open( string $path ): void {
		$this->events = array();
		$this->call( 'Page.navigate', array( 'url' => getenv( 'QENDRAL_SITE_ORIGIN' ) . $path ) );
		$this->wait_for( 'Page.loadEventFired' );
	}

	/**
	 * The page's node that `$selector` names, for DOM commands.
	 *
	 * @param string $selector A CSS selector.
	 */
	private function node( string $selector ): int {
		$root  = $this->call( 'DOM.getDocument' )['root']['nodeId'];
		$found = $this->call(
			'DOM.querySelector',
			array(
				'nodeId'   => $root,
				'selector' => $selector,
			)
		)['nodeId'];
		if ( ! $found ) {
			throw new \RuntimeException( "no {$selector} on the page" );
		}
		return $found;
	}

	/**
	 * Clicks the middle of the element `$selector` names with the mouse, as a person does, and
	 * waits for the page it leads to.
	 *
	 * @param string $selector A CSS selector.
	 */
	public function click( string $selector ): void {
		$node = $this->node( $selector );
		$this->call( 'DOM.scrollIntoViewIfNeeded', array( 'nodeId' => $node ) );
		$quad = $this->call( 'DOM.getBoxModel', array( 'nodeId' => $node ) )['model']['content'];
		$x    = ( $quad[0] + $quad[2] + $quad[4] + $quad[6] ) / 4;
		$y    = ( $quad[1] + $quad[3] + $quad[5] + $quad[7] ) / 4;
		$this->events = array();
		foreach ( array( 'mousePressed', 'mouseReleased' ) as $type ) {
			$this->call(
				'Input.dispatchMouseEvent',
				array(
					'type'       => $type,
					'x'          => $x,
					'y'          => $y,
					'button'     => 'left',
					'clickCount' => 1,
				)
			);
		}
		$this->wait_for( 'Page.loadEventFired' );
	}

	/**
	 * Types `$text` into the field `$selector` names, as a keyboard does.
	 *
	 * @param string $selector A CSS selector.
	 * @param string $text     The text.
	 */
	public function type( string $selector, string $text ): void {
		$this->call( 'DOM.focus', array( 'nodeId' => $this->node( $selector ) ) );
		$this->call( 'Input.insertText', array( 'text' => $text ) );
	}

	/**
	 * The address of the page shown.
	 */
	public function url(): string {
		$history = $this->call( 'Page.getNavigationHistory' );
		return $history['entries'][ $history['currentIndex'] ]['url'];
	}

	/**
	 * The page's DOM as the browser built it, as HTML.
	 */
	public function dom(): string {
		return $this->call( 'DOM.getOuterHTML', array( 'nodeId' => $this->call( 'DOM.getDocument' )['root']['nodeId'] ) )['outerHTML'];
	}

	/**
	 * The value of the CSS property `$property` of the element `$selector` names, as the
	 * browser computed it from every style sheet of the page (a colour as "rgb(0, 242, 255)").
	 *
	 * @param string $selector A CSS selector.
	 * @param string $property A property's name.
	 */
	public function computed( string $selector, string $property ): string {
		$node = $this->node( $selector );
		$this->call( 'CSS.enable' );
		foreach ( $this->call( 'CSS.getComputedStyleForNode', array( 'nodeId' => $node ) )['computedStyle'] as $style ) {
			if ( $style['name'] === $property ) {
				return $style['value'];
			}
		}
		throw new \RuntimeException( "no {$property} for {$selector}" );
	}

	/**
	 * What the pages reported as errors since the last call (see the file's comment).
	 *
	 * @return string[]
	 */
	public function errors(): array {
		// A round trip: what the browser sent before its answer is read.
		$this->call( 'Page.getNavigationHistory' );
		$errors       = $this->errors;
		$this->errors = array();
		return $errors;
	}

	/**
	 * Saves a screenshot of the window (or of the whole page) as PNG.
	 *
	 * @param string $file  Where.
	 * @param bool   $whole Whether the page beyond the window goes in too.
	 */
	public function screenshot( string $file, bool $whole = false ): void {
		$shot = $this->call(
			'Page.captureScreenshot',
			array(
				'format'                => 'png',
				'captureBeyondViewport' => $whole,
			)
		);
		file_put_contents( $file, base64_decode( $shot['data'] ) );
	}
}
