<?php
/**
 * What the plugin's tests share: valid scores, the key, the table.
 */

namespace Qendral\Tests;

use PHPUnit\Framework\TestCase;
use Qendral\Scores\Board;
use Qendral\Scores\Desktops;
use Qendral\Scores\Tables;

abstract class ScoreTestCase extends TestCase {

	/** The key of this test class's desktop. */
	protected static $key;

	private static $serial = 0;

	public static function setUpBeforeClass(): void {
		self::$key = self::new_desktop( 'tests: ' . ( new \ReflectionClass( static::class ) )->getShortName() )['key'];
	}

	/**
	 * Adds a desktop through the plugin's own code; returns its id and key.
	 *
	 * @param string $name Its name.
	 * @return array{id: int, key: string}
	 */
	protected static function new_desktop( string $name ): array {
		$added = Desktops::add( $name );
		if ( ! is_array( $added ) ) {
			throw new \RuntimeException( "the desktop {$name} was not added" );
		}
		return $added;
	}

	/**
	 * A desktop's row, revoked or not, as the table holds it.
	 *
	 * @param int $id The desktop.
	 */
	protected static function desktop( int $id ): ?array {
		global $wpdb;
		return $wpdb->get_row( $wpdb->prepare( 'SELECT * FROM ' . Tables::name( 'desktops' ) . ' WHERE id = %d', $id ), ARRAY_A );
	}

	protected function setUp(): void {
		// The site changes options over HTTP: read them afresh, not from this process's cache.
		wp_cache_flush();
	}

	protected function tearDown(): void {
		self::run_rate_clock();
	}

	/**
	 * Stops the rate limit's clock at `$time` on every web server of the site (through the
	 * must-use plugin bootstrap.php installs), so that a test's uploads fall in one of its
	 * minutes however long they take. tearDown() lets it run again. Returns the time.
	 *
	 * @param int|null $time Seconds since the epoch; by default one second into this minute.
	 */
	protected static function stop_rate_clock( ?int $time = null ): int {
		$time = $time ?? intdiv( time(), MINUTE_IN_SECONDS ) * MINUTE_IN_SECONDS + 1;
		update_option( QENDRAL_TEST_CLOCK_OPTION, $time, false );
		return $time;
	}

	/**
	 * Lets the rate limit's clock follow the real time again.
	 */
	protected static function run_rate_clock(): void {
		delete_option( QENDRAL_TEST_CLOCK_OPTION );
	}

	/**
	 * A valid score as the desktop sends it, in its member order; each call gives other figures
	 * (a later end time), so that none is taken for a retry of another.
	 *
	 * @param array $changes Members to set.
	 */
	protected static function score( array $changes = array() ): array {
		++self::$serial;
		$score = array(
			'username'   => 'NEO',
			'wpm'        => 51.16,
			'accuracy'   => 98.5,
			'source'     => 'desktop',
			'cpu_load'   => 12.5,
			'ram_load'   => 40.0,
			'start_time' => '2026-12-20 22:00:00',
			'end_time'   => gmdate( 'Y-m-d H:i:s', strtotime( '2026-12-20 22:05:00 UTC' ) + self::$serial ),
		);
		return array_merge( $score, $changes );
	}

	/**
	 * A score written as JSON, numbers with their fraction digit as the desktop writes them.
	 *
	 * @param array $score The members.
	 */
	protected static function json( array $score ): string {
		return json_encode( $score, JSON_PRESERVE_ZERO_FRACTION | JSON_UNESCAPED_SLASHES );
	}

	/**
	 * Runs `$act` with a wp-admin session of a new editor (a user without manage_options), who is
	 * removed afterwards.
	 *
	 * @param callable $act Called with the AdminSession.
	 */
	protected static function as_editor( callable $act ): void {
		self::as_new_user( 'editor', $act );
	}

	/**
	 * Runs `$act` with a wp-admin session of a new user of the role `$role`, who is removed
	 * afterwards.
	 *
	 * @param string   $role The role.
	 * @param callable $act  Called with the AdminSession.
	 */
	protected static function as_new_user( string $role, callable $act ): void {
		$login = $role . '_' . wp_generate_password( 6, false );
		$pass  = wp_generate_password( 16, false );
		$user  = wp_create_user( $login, $pass, $login . '@localhost.localdomain' );
		( new \WP_User( $user ) )->set_role( $role );
		try {
			$act( new AdminSession( $login, $pass ) );
		} finally {
			require_once ABSPATH . 'wp-admin/includes/user.php';
			wp_delete_user( $user );
		}
	}

	/**
	 * A page as a browser reads it.
	 *
	 * @param string $html The page.
	 */
	protected static function document( string $html ): \DOMDocument {
		$document = new \DOMDocument();
		@$document->loadHTML( '<?xml encoding="utf-8"?>' . $html ); // phpcs:ignore -- HTML5 tags make libxml warn
		return $document;
	}

	/**
	 * The texts of a wp-admin page's notices, as a browser shows them.
	 *
	 * @param string $html The page.
	 * @return string[]
	 */
	protected static function notices_shown( string $html ): array {
		$xpath = new \DOMXPath( self::document( $html ) );
		$texts = array();
		foreach ( $xpath->query( '//div[contains(concat(" ", @class, " "), " notice ")]/p' ) as $paragraph ) {
			$texts[] = $paragraph->textContent;
		}
		return $texts;
	}

	/**
	 * What a browser shows in the page's field with the id `$id`, or null when there is none.
	 *
	 * @param string $html The page.
	 * @param string $id   The field's id.
	 */
	protected static function value_shown( string $html, string $id ): ?string {
		$field = self::document( $html )->getElementById( $id );
		return null === $field ? null : $field->getAttribute( 'value' );
	}

	protected static function rows(): int {
		global $wpdb;
		return (int) $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Tables::name( 'scores' ) );
	}

	protected static function row( int $id ): ?array {
		global $wpdb;
		return $wpdb->get_row( $wpdb->prepare( 'SELECT * FROM ' . Tables::name( 'scores' ) . ' WHERE id = %d', $id ), ARRAY_A );
	}

	/**
	 * Empties the scores, the best scores and what sums up the operatives' missions, as if
	 * none had been uploaded.
	 */
	protected static function truncate(): void {
		global $wpdb;
		foreach ( array( 'scores', 'best_scores', 'best_counts', 'best_fine_counts', 'operatives', 'operative_days' ) as $table ) {
			$wpdb->query( 'TRUNCATE TABLE ' . Tables::name( $table ) );
		}
		self::forget_cached_boards();
	}

	/**
	 * Writes scores into the table as uploads would have stored them, received when each row
	 * says, then sums them up as the plugin's upgrade does (best scores, operatives, days).
	 * For many scores, or scores of another time, at once.
	 *
	 * @param array[] $scores Rows of [id as sent, wpm, accuracy, received_at (UTC, "Y-m-d H:i:s")].
	 */
	protected static function insert_scores( array $scores ): void {
		global $wpdb;
		foreach ( array_chunk( $scores, 500 ) as $chunk ) {
			$values = array();
			foreach ( $chunk as list( $name, $wpm, $accuracy, $received ) ) {
				++self::$serial;
				$values[] = $wpdb->prepare( '(%s, %s, %s, %s, 12.5, 40.0, %s, %s, %s, %s)', $name, hash( 'sha256', $name ), (string) $wpm, (string) $accuracy, $received, $received, $received, hash( 'sha256', 'inserted score ' . self::$serial . ' ' . microtime() ) );
			}
			$wpdb->query( 'INSERT INTO ' . Tables::name( 'scores' ) . ' (username, operative, wpm, accuracy, cpu_load, ram_load, start_time, end_time, received_at, score_hash) VALUES ' . implode( ', ', $values ) );
		}
		\Qendral\Scores\Schema::install();
	}

	/**
	 * Sets the site's time zone ('' for UTC) and makes the operatives' days afresh in it, as the
	 * request that saves the setting does when it ends.
	 *
	 * @param string $zone A zone's name.
	 */
	protected static function use_time_zone( string $zone ): void {
		update_option( 'timezone_string', $zone );
		update_option( 'gmt_offset', 0 );
		\Qendral\Scores\History::rebuild();
	}

	/**
	 * After a test wrote the tables itself: the site's cached boards are out of date.
	 */
	protected static function forget_cached_boards(): void {
		Board::changed();
	}

	/**
	 * Uploads with the class's key and asserts the 200 answer; returns {id, rank}.
	 *
	 * @param array $score The members.
	 */
	protected function accepted( array $score ): array {
		$answer = Site::upload( self::json( $score ), self::$key );
		$this->assertSame( 200, $answer['status'], $answer['body'] );
		$got = json_decode( $answer['body'], true );
		$this->assertSame( array( 'id', 'rank' ), array_keys( $got ), $answer['body'] );
		$this->assertIsInt( $got['id'] );
		$this->assertIsInt( $got['rank'] );
		return $got;
	}
}
