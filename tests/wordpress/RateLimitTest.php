<?php
/**
 * Uploads per client address and minute: beyond the limit a 429 that stores nothing, counted
 * atomically (parallel uploads never get past the limit), IPv6 addresses per /64. A counter
 * is kept under a keyed hash of the address, never the address or its plain hash, and not
 * beyond its minute. No address is stored with a score. (Every other test runs with the limit
 * off, the option at 0.)
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Tables;

final class RateLimitTest extends ScoreTestCase {

	/** Stands for a reverse proxy's configuration: the client address from a request header. */
	const FORWARDING_PLUGIN = <<<'PHP'
<?php
add_filter(
	'qendral_scores_client_address',
	function ( $address ) {
		return isset( $_SERVER['HTTP_X_TEST_CLIENT'] ) ? $_SERVER['HTTP_X_TEST_CLIENT'] : $address;
	}
);
PHP;

	public static function forget_counts(): void {
		global $wpdb;
		$wpdb->query( 'DELETE FROM ' . Tables::name( 'rate_counters' ) );
	}

	/** The plugin's counters: [client, minute, hits] rows. */
	private static function counters(): array {
		global $wpdb;
		return $wpdb->get_results( 'SELECT client, minute, hits FROM ' . Tables::name( 'rate_counters' ) . ' ORDER BY minute', ARRAY_A );
	}

	private static function forwarding_plugin(): string {
		return getenv( 'QENDRAL_SITE_ROOT' ) . '/wp-content/mu-plugins/qendral-test-forwarding.php';
	}

	/** The time the clock stands at during each test: a second into a minute. */
	private $now;

	protected function setUp(): void {
		parent::setUp();
		$this->now = self::stop_rate_clock();
		self::forget_counts();
		update_option( Rate_Limit::OPTION, 3 );
	}

	protected function tearDown(): void {
		parent::tearDown();
		update_option( Rate_Limit::OPTION, 0 );
		self::forget_counts();
		@unlink( self::forwarding_plugin() ); // phpcs:ignore
	}

	public function test_beyond_the_limit_uploads_get_429_and_are_not_stored(): void {
		global $wpdb;
		$options = $wpdb->get_col( "SELECT option_name FROM {$wpdb->options} ORDER BY option_name" );
		$ids     = array();
		for ( $i = 0; $i < 3; ++$i ) {
			$ids[] = $this->accepted( self::score( array( 'username' => 'RATE' ) ) )['id'];
		}
		$before = self::rows();
		$answer = Site::upload( self::json( self::score( array( 'username' => 'RATE' ) ) ), self::$key );
		$this->assertSame( 429, $answer['status'], $answer['body'] );
		$this->assertSame( '59', $answer['headers']['retry-after'], 'the seconds left in the minute' );
		// Every upload counts, also one with a faulty body.
		$this->assertSame( 429, Site::upload( '{}', self::$key )['status'] );
		$this->assertSame( $before, self::rows() );

		// Raising the limit lets the client on at once.
		update_option( Rate_Limit::OPTION, 10 );
		$this->accepted( self::score( array( 'username' => 'RATE' ) ) );

		// Counting wrote no option: the counters are rows of the plugin's own table.
		$this->assertSame( $options, $wpdb->get_col( "SELECT option_name FROM {$wpdb->options} ORDER BY option_name" ) );
		$this->assertSame( array( '6' ), array_column( self::counters(), 'hits' ) );

		// Nothing of the client's address is kept with its scores.
		$columns = $wpdb->get_col( 'SHOW COLUMNS FROM ' . Tables::name( 'scores' ) );
		$this->assertSame( array( 'id', 'username', 'operative', 'wpm', 'accuracy', 'cpu_load', 'ram_load', 'start_time', 'end_time', 'received_at', 'score_hash', 'desktop_id' ), $columns );
		foreach ( $ids as $id ) {
			$row = self::row( $id );
			$this->assertNotContains( '127.0.0.1', $row );
			$this->assertNotContains( hash( 'sha256', '127.0.0.1' ), $row );
		}
	}

	/**
	 * The window is the clock's minute: its last second still refuses (with a second to wait),
	 * the next minute's first takes the client in again and leaves only that minute's counter.
	 */
	public function test_a_client_over_the_limit_is_let_in_when_the_minute_ends(): void {
		for ( $i = 0; $i < 3; ++$i ) {
			$this->accepted( self::score() );
		}
		$minute = intdiv( $this->now, MINUTE_IN_SECONDS ) * MINUTE_IN_SECONDS;
		$waits  = array();
		foreach ( array( 1, 30, 59 ) as $second ) {
			self::stop_rate_clock( $minute + $second );
			$answer  = Site::upload( self::json( self::score() ), self::$key );
			$waits[] = array( $answer['status'], $answer['headers']['retry-after'] ?? null );
		}
		$this->assertSame( array( array( 429, '59' ), array( 429, '30' ), array( 429, '1' ) ), $waits );

		self::stop_rate_clock( $minute + MINUTE_IN_SECONDS );
		$this->accepted( self::score() );
		$this->assertSame(
			array(
				array(
					'minute' => (string) ( $minute / MINUTE_IN_SECONDS + 1 ),
					'hits'   => '1',
				),
			),
			array_map( fn( $row ) => array_intersect_key( $row, array_flip( array( 'minute', 'hits' ) ) ), self::counters() )
		);
	}

	public function test_wrong_keys_are_counted_apart_from_the_uploads(): void {
		// A machine behind the lab's address sends wrong keys (a missing one, a revoked
		// desktop's, a guess): beyond the limit it gets 429 too.
		$wrong = array();
		foreach ( array( 'ABCDEFGHIJKLMNOPQR', null, 'ABCDEFGHIJKLMNOPQR', 'not a key', 'ABCDEFGHIJKLMNOPQR' ) as $key ) {
			$wrong[] = Site::upload( self::json( self::score() ), $key )['status'];
		}
		$this->assertSame( array( 401, 401, 401, 429, 429 ), $wrong );
		// The desktops behind the same address upload on, to their own limit.
		$before  = self::rows();
		$uploads = array();
		for ( $i = 0; $i < 4; ++$i ) {
			$uploads[] = Site::upload( self::json( self::score() ), self::$key )['status'];
		}
		$this->assertSame( array( 200, 200, 200, 429 ), $uploads );
		$this->assertSame( $before + 3, self::rows() );
		// Two counters for the one address: its 4 uploads and its 5 wrong keys.
		$hits = array_column( self::counters(), 'hits' );
		sort( $hits );
		$this->assertSame( array( '4', '5' ), $hits );
	}

	public function test_the_counter_is_named_by_a_keyed_hash_and_gone_after_its_minute(): void {
		global $wpdb;
		$minute = intdiv( $this->now, MINUTE_IN_SECONDS );
		// Counters of earlier minutes, as a site without cron has them.
		foreach ( array( $minute - 90, $minute - 2, $minute - 1 ) as $earlier ) {
			$wpdb->insert(
				Tables::name( 'rate_counters' ),
				array(
					'client' => str_repeat( 'ab', 32 ),
					'minute' => $earlier,
					'hits'   => 7,
				)
			);
		}
		$this->accepted( self::score() );
		$counters = self::counters();
		$this->assertCount( 1, $counters, 'only the current minute is kept' );
		$this->assertSame( (string) $minute, $counters[0]['minute'] );

		// Neither the address nor any plain hash of it: an address cannot be looked up.
		$client = $counters[0]['client'];
		$this->assertMatchesRegularExpression( '/\A[0-9a-f]{64}\z/', $client );
		foreach ( array( 'md5', 'sha1', 'sha256', 'sha512' ) as $algorithm ) {
			foreach ( array( '127.0.0.1', inet_pton( '127.0.0.1' ) ) as $address ) {
				$plain = hash( $algorithm, $address );
				$this->assertStringNotContainsString( substr( $plain, 0, 16 ), $client, $algorithm );
			}
		}
	}

	public function test_parallel_uploads_never_get_past_the_limit(): void {
		update_option( Rate_Limit::OPTION, 30 );
		$before = self::rows();
		$bodies = array();
		for ( $i = 0; $i < 100; ++$i ) {
			$bodies[] = self::json( self::score( array( 'username' => 'PARALLEL' ) ) );
		}
		$statuses = array_count_values( array_column( Site::upload_together( $bodies, self::$key ), 'status' ) );
		ksort( $statuses );
		$this->assertSame(
			array(
				200 => 30,
				429 => 70,
			),
			$statuses
		);
		$this->assertSame( $before + 30, self::rows() );
	}

	/**
	 * Client addresses in upload order, each with the answer it gets at a limit of 3: IPv6
	 * counts per /64 (a host is given a whole /64 to pick addresses from), IPv4 per address.
	 */
	public function client_addresses(): array {
		return array(
			'one IPv6 /64'          => array( array( array( '2001:db8:1:2::1', 200 ), array( '2001:db8:1:2::2', 200 ), array( '2001:db8:1:2:ffff:ffff:ffff:ffff', 200 ), array( '2001:db8:1:2:a::b', 429 ) ) ),
			'two IPv6 /64s'         => array( array( array( '2001:db8:1:2::1', 200 ), array( '2001:db8:1:3::1', 200 ), array( '2001:db8:1:2::2', 200 ), array( '2001:db8:1:2::3', 200 ), array( '2001:db8:1:2::4', 429 ), array( '2001:db8:1:3::2', 200 ) ) ),
			'IPv6 written longhand' => array( array( array( '2001:db8:1:2::1', 200 ), array( '2001:0DB8:0001:0002:0000:0000:0000:0009', 200 ), array( '2001:db8:1:2::3', 200 ), array( '2001:db8:1:2::4', 429 ) ) ),
			'IPv4 per address'      => array( array( array( '192.0.2.1', 200 ), array( '192.0.2.2', 200 ), array( '192.0.2.1', 200 ), array( '192.0.2.1', 200 ), array( '192.0.2.1', 429 ), array( '192.0.2.3', 200 ) ) ),
			'IPv4 mapped to IPv6'   => array( array( array( '192.0.2.7', 200 ), array( '::ffff:192.0.2.7', 200 ), array( '::ffff:192.0.2.8', 200 ), array( '192.0.2.7', 200 ), array( '::ffff:192.0.2.7', 429 ) ) ),
		);
	}

	/**
	 * @dataProvider client_addresses
	 */
	public function test_ipv6_counts_per_64_and_ipv4_per_address( array $uploads ): void {
		file_put_contents( self::forwarding_plugin(), self::FORWARDING_PLUGIN );
		$got = array();
		foreach ( $uploads as list( $address ) ) {
			$answer = Site::request(
				'POST',
				Site::ROUTE,
				array( 'Content-Type: application/json', 'X-Qendral-Key: ' . self::$key, 'X-Test-Client: ' . $address ),
				self::json( self::score() )
			);
			$got[]  = array( $address, $answer['status'] );
		}
		$this->assertSame( $uploads, $got );
	}
}
