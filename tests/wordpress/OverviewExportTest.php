<?php
/**
 * The site owner's overview on the settings page (missions per day over 30 days as bars,
 * operatives active in 7, the desktops by their last upload) and "Export CSV": its columns,
 * every score once in the order received, however many chunks it takes, a period's scores,
 * cells a spreadsheet would run as formulas neutralised, and the capability and the nonce.
 */

namespace Qendral\Tests;

use Qendral\Scores\Desktops;
use Qendral\Scores\Export;
use Qendral\Scores\Overview;
use Qendral\Scores\Tables;

final class OverviewExportTest extends ScoreTestCase {

	private static $admin;

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
	}

	protected function setUp(): void {
		parent::setUp();
		self::truncate();
	}

	/**
	 * Uploads with the key of another desktop; returns {id, rank}.
	 *
	 * @param string $key   The desktop's key.
	 * @param array  $score The members.
	 */
	private function upload_with( string $key, array $score ): array {
		$saved     = self::$key;
		self::$key = $key;
		try {
			return $this->accepted( $score );
		} finally {
			self::$key = $saved;
		}
	}

	/**
	 * A moment `$days` days ago, as received_at.
	 *
	 * @param float $days How long ago.
	 */
	private static function ago( float $days ): string {
		return gmdate( 'Y-m-d H:i:s', (int) ( time() - $days * DAY_IN_SECONDS ) );
	}

	public function test_the_overview_shows_the_last_30_days_and_the_active_operatives(): void {
		self::insert_scores(
			array(
				array( 'NEO', 50.0, 90.0, self::ago( 0 ) ),
				array( 'NEO', 51.0, 90.0, self::ago( 0 ) ),
				array( 'NEO', 52.0, 90.0, self::ago( 0 ) ),
				array( 'TRINITY', 60.0, 90.0, self::ago( 0 ) ),
				array( 'NEO', 40.0, 90.0, self::ago( 3 ) ),
				array( 'NEO', 41.0, 90.0, self::ago( 3 ) ),
				array( 'TANK', 30.0, 90.0, self::ago( 10 ) ),
				array( 'MOUSE', 20.0, 90.0, self::ago( 29 ) ),
				array( 'MOUSE', 21.0, 90.0, self::ago( 40 ) ),
			)
		);
		$days = Overview::missions_per_day();
		$this->assertCount( 30, $days );
		$this->assertSame( gmdate( 'Y-m-d', time() - 29 * DAY_IN_SECONDS ), array_key_first( $days ) );
		$this->assertSame( gmdate( 'Y-m-d' ), array_key_last( $days ) );
		$counted = array_filter( $days );
		$this->assertSame(
			array(
				gmdate( 'Y-m-d', time() - 29 * DAY_IN_SECONDS ) => 1,
				gmdate( 'Y-m-d', time() - 10 * DAY_IN_SECONDS ) => 1,
				gmdate( 'Y-m-d', time() - 3 * DAY_IN_SECONDS )  => 2,
				gmdate( 'Y-m-d' )                               => 4,
			),
			$counted
		);
		$this->assertSame( 2, Overview::active_operatives() );

		// The page: the figures, a bar per day with its count, the same as a table.
		$page  = self::$admin->page()['body'];
		$xpath = new \DOMXPath( self::document( $page ) );
		$this->assertSame( '8 missions uploaded in the last 30 days. 2 operatives active in the last 7 days.', trim( preg_replace( '/\s+/', ' ', $xpath->query( '//p[@class="qendral-overview__figures"]' )->item( 0 )->textContent ) ) );
		$bars = array();
		foreach ( $xpath->query( '//*[local-name()="rect"][@class="qendral-chart__bar"]/*[local-name()="title"]' ) as $title ) {
			$bars[] = $title->textContent;
		}
		$this->assertCount( 30, $bars );
		$this->assertSame( gmdate( 'Y-m-d' ) . ': 4 missions', end( $bars ) );
		$this->assertSame( gmdate( 'Y-m-d', time() - 3 * DAY_IN_SECONDS ) . ': 2 missions', $bars[26] );
		$this->assertSame( gmdate( 'Y-m-d', time() - 4 * DAY_IN_SECONDS ) . ': 0 missions', $bars[25] );
		$this->assertStringContainsString( 'Missions uploaded per day, the last 30 days', $xpath->query( '//*[local-name()="svg"][contains(@class, "qendral-chart--bars")]/*[local-name()="title"]' )->item( 0 )->textContent );
		$counts = array();
		foreach ( $xpath->query( '//td[@class="qendral-overview__count"]' ) as $cell ) {
			$counts[] = (int) $cell->textContent;
		}
		$this->assertSame( array_values( $days ), $counts );
	}

	public function test_the_desktops_in_use_are_listed_by_their_last_upload(): void {
		global $wpdb;
		// Only these desktops in use (the suite's others, some thousands, revoked).
		$table = Tables::name( 'desktops' );
		$wpdb->query( "UPDATE {$table} SET revoked_at = UTC_TIMESTAMP(), key_hash = NULL, name_key = NULL WHERE revoked_at IS NULL" );
		$used = array(
			'Lab PC 1' => self::ago( 1 ),
			'Lab PC 2' => null,
			'Lab PC 3' => self::ago( 2 / 24 ),
			'Gone PC'  => self::ago( 0.01 ),
		);
		$ids  = array();
		try {
			foreach ( $used as $name => $when ) {
				$ids[ $name ] = self::new_desktop( $name )['id'];
				$wpdb->update( $table, array( 'last_used_at' => $when ), array( 'id' => $ids[ $name ] ) );
			}
			Desktops::revoke( $ids['Gone PC'] );
			$page = self::$admin->page()['body'];
		} finally {
			// The class's own desktop again, for the other tests' uploads.
			self::$key = self::new_desktop( 'tests: OverviewExportTest, again' )['key'];
		}
		$xpath  = new \DOMXPath( self::document( $page ) );
		$listed = array();
		foreach ( $xpath->query( '//table[contains(@class, "qendral-overview__desktops")]/tbody/tr' ) as $row ) {
			$listed[ (int) $row->getAttribute( 'data-desktop' ) ] = trim( $xpath->query( './td[@class="qendral-overview__last-upload"]', $row )->item( 0 )->textContent );
		}
		$this->assertSame(
			array(
				$ids['Lab PC 3'] => wp_date( 'Y-m-d H:i', strtotime( $used['Lab PC 3'] . ' UTC' ) ),
				$ids['Lab PC 1'] => wp_date( 'Y-m-d H:i', strtotime( $used['Lab PC 1'] . ' UTC' ) ),
				$ids['Lab PC 2'] => 'Never',
			),
			$listed
		);
	}

	/**
	 * The lines of a CSV file, each as its cells.
	 *
	 * @param string $csv The file.
	 */
	private static function parse_csv( string $csv ): array {
		$stream = fopen( 'php://memory', 'r+' );
		fwrite( $stream, $csv );
		rewind( $stream );
		$lines = array();
		while ( false !== ( $cells = fgetcsv( $stream, 0, ',', '"', '' ) ) ) {
			$lines[] = $cells;
		}
		fclose( $stream );
		return $lines;
	}

	/**
	 * The file Export writes for the period.
	 *
	 * @param string $period The period.
	 */
	private static function exported( string $period = 'all' ): string {
		$csv = '';
		Export::write(
			$period,
			function ( string $text ) use ( &$csv ) {
				$csv .= $text;
			}
		);
		return $csv;
	}

	public function test_the_file_has_a_line_per_score_with_its_columns(): void {
		$home   = self::new_desktop( 'Home PC' );
		$lab    = self::new_desktop( 'Lab "PC", 4' );
		$first  = $this->upload_with(
			$home['key'],
			self::score(
				array(
					'username' => 'Renée, "the one"',
					'wpm'      => 61.25,
					'accuracy' => -3.5,
				)
			)
		);
		$second = $this->upload_with( $lab['key'], self::score( array( 'username' => 'NEO' ) ) );
		Desktops::revoke( $lab['id'] ); // its scores still name it
		$csv = self::exported();
		$this->assertStringEndsWith( "\r\n", $csv );
		$lines = self::parse_csv( $csv );
		$this->assertSame( Export::COLUMNS, $lines[0] );
		$this->assertSame( array( 'id', 'operative', 'wpm', 'accuracy', 'cpu_load', 'ram_load', 'start_time', 'end_time', 'desktop', 'received_at' ), $lines[0] );
		$row = self::row( $first['id'] );
		$this->assertSame(
			array( (string) $first['id'], 'Renée, "the one"', '61.25', '-3.5', '12.5', '40.0', $row['start_time'], $row['end_time'], 'Home PC', gmdate( 'Y-m-d\TH:i:s\Z', strtotime( $row['received_at'] . ' UTC' ) ) ),
			$lines[1]
		);
		$this->assertSame( array( (string) $second['id'], 'NEO', 'Lab "PC", 4' ), array( $lines[2][0], $lines[2][1], $lines[2][8] ) );
		$this->assertCount( 3, $lines );
	}

	/**
	 * Ids as stored (those before the contract refused control characters are kept as they are)
	 * and their cells as a spreadsheet reads them: a formula's start led by an apostrophe.
	 */
	const FORMULAS = array(
		'=1+2'                       => "'=1+2",
		'=HYPERLINK("http://x","y")' => "'=HYPERLINK(\"http://x\",\"y\")",
		'+1'                         => "'+1",
		'-2+3'                       => "'-2+3",
		'@SUM(A1:A2)'                => "'@SUM(A1:A2)",
		"\tTAB"                      => "'\tTAB",
		"\r=CR"                      => "'\r=CR",
		'a=b'                        => 'a=b',
		' =spaced'                   => ' =spaced',
		"'quoted"                    => "'quoted",
		'NEO'                        => 'NEO',
	);

	public function test_cells_that_start_as_formulas_are_neutralised(): void {
		$scores = array();
		foreach ( array_keys( self::FORMULAS ) as $i => $id ) {
			$scores[] = array( $id, 50.0, 90.0, gmdate( 'Y-m-d H:i:s', time() - 100 + $i ) );
		}
		self::insert_scores( $scores );
		// A desktop's name too.
		$this->upload_with( self::new_desktop( '=cmd|"/c calc"!A1' )['key'], self::score( array( 'username' => 'FROM THE DESKTOP' ) ) );
		$lines = array_slice( self::parse_csv( self::exported() ), 1 );
		$this->assertSame( array_merge( array_values( self::FORMULAS ), array( 'FROM THE DESKTOP' ) ), array_column( $lines, 1 ) );
		$this->assertSame( '\'=cmd|"/c calc"!A1', end( $lines )[8] );
	}

	public function test_every_score_once_in_the_order_received_across_chunks(): void {
		// More than two chunks, a second's worth of scores across each chunk's end.
		$scores = array();
		for ( $i = 0; $i < 2 * Export::CHUNK + 500; ++$i ) {
			$scores[] = array( 'OP_' . ( $i % 37 ), 40.0 + $i % 50, 95.0, gmdate( 'Y-m-d H:i:s', time() - 3600 + intdiv( $i, 300 ) ) );
		}
		// And one received earlier than the scores stored before it.
		$scores[] = array( 'LATE', 45.0, 95.0, gmdate( 'Y-m-d H:i:s', time() - 7200 ) );
		self::insert_scores( $scores );
		global $wpdb;
		$expected = $wpdb->get_col( 'SELECT id FROM ' . Tables::name( 'scores' ) . ' ORDER BY received_at, id' );
		$written  = 0;
		$csv      = '';
		$this->assertSame(
			count( $scores ),
			Export::write(
				'all',
				function ( string $text ) use ( &$csv, &$written ) {
					++$written;
					$csv .= $text;
				}
			)
		);
		$this->assertSame( 1 + 3, $written, 'the first line, then one text per chunk' );
		$this->assertSame( $expected, array_column( array_slice( self::parse_csv( $csv ), 1 ), 0 ) );
	}

	public function test_a_period_exports_the_scores_received_within_it(): void {
		self::insert_scores(
			array(
				array( 'OLD', 50.0, 90.0, self::ago( 40 ) ),
				array( 'MONTH', 50.0, 90.0, self::ago( 20 ) ),
				array( 'WEEK', 50.0, 90.0, self::ago( 3 ) ),
				array( 'DAY', 50.0, 90.0, self::ago( 0.5 ) ),
			)
		);
		$names = fn( string $period ) => array_column( array_slice( self::parse_csv( self::exported( $period ) ), 1 ), 1 );
		$this->assertSame( array( 'OLD', 'MONTH', 'WEEK', 'DAY' ), $names( 'all' ) );
		$this->assertSame( array( 'MONTH', 'WEEK', 'DAY' ), $names( 'month' ) );
		$this->assertSame( array( 'WEEK', 'DAY' ), $names( 'week' ) );
		$this->assertSame( array( 'DAY' ), $names( 'day' ) );
	}

	public function test_the_settings_page_sends_the_file(): void {
		self::insert_scores( array( array( 'NEO', 50.0, 90.0, self::ago( 3 ) ), array( 'OLD', 50.0, 90.0, self::ago( 40 ) ) ) );
		$fields = self::$admin->form_fields( Export::ACTION );
		$answer = self::$admin->request( 'POST', '/wp-admin/admin-post.php', $fields + array( 'period' => 'month' ) );
		$this->assertSame( 200, $answer['status'] );
		$this->assertSame( 'text/csv; charset=utf-8', $answer['headers']['content-type'] );
		$this->assertSame( 'attachment; filename="qendral-scores-month-' . gmdate( 'Ymd' ) . '.csv"', $answer['headers']['content-disposition'] );
		$this->assertSame( 'nosniff', $answer['headers']['x-content-type-options'] );
		$this->assertStringContainsString( 'no-store', $answer['headers']['cache-control'] );
		$this->assertSame( self::exported( 'month' ), $answer['body'] );
	}

	public function test_the_file_needs_the_capability_and_the_nonce(): void {
		self::insert_scores( array( array( 'SECRET', 50.0, 90.0, self::ago( 1 ) ) ) );
		$fields = self::$admin->form_fields( Export::ACTION );
		$tries  = array(
			'a wrong nonce'    => array( self::$admin, array( '_wpnonce' => wp_create_nonce( 'another action' ) ) + $fields ),
			'no nonce'         => array( self::$admin, array_diff_key( $fields, array( '_wpnonce' => 1 ) ) ),
			'another\'s nonce' => array( null, $fields ),
		);
		foreach ( $tries as $case => list( $session, $sent ) ) {
			$answer = ( $session ?? new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) ) )->request( 'POST', '/wp-admin/admin-post.php', $sent );
			$this->assertSame( 403, $answer['status'], $case );
			$this->assertStringNotContainsString( 'SECRET', $answer['body'], $case );
		}
		self::as_editor(
			function ( AdminSession $editor ) use ( $fields ) {
				$answer = $editor->request( 'POST', '/wp-admin/admin-post.php', $fields );
				$this->assertSame( 403, $answer['status'] );
				$this->assertStringNotContainsString( 'SECRET', $answer['body'] );
			}
		);
		$nobody = Site::request( 'POST', '/wp-admin/admin-post.php', array( 'Content-Type: application/x-www-form-urlencoded' ), http_build_query( $fields ) );
		$this->assertStringNotContainsString( 'SECRET', $nobody['body'] );
		$this->assertStringNotContainsString( 'text/csv', $nobody['headers']['content-type'] ?? '' );
	}
}
