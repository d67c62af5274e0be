<?php
/**
 * The operative's page and the leaderboard in a real browser (headless Chromium, driven as a
 * person uses it): no error reported by either page, the chart's title and as many points as
 * the data has, and the board's periods, pages, search and names followed with scripts turned
 * off. The operative's page is photographed for the README
 * ($QENDRAL_SCREENSHOT_DIR/operative.png).
 */

namespace Qendral\Tests;

final class BrowserTest extends ScoreTestCase {

	/** The operative photographed: two months of missions, a few a day, getting faster. */
	const OPERATIVE = 'TRINITY';

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::truncate();
		$scores = array();
		$today  = strtotime( gmdate( 'Y-m-d 00:00:00' ) . ' UTC' );
		for ( $day = 59; $day >= 0; --$day ) {
			$count = 2 + ( $day * 7 ) % 6;
			for ( $i = 0; $i < $count; ++$i ) {
				$progress = ( 59 - $day ) / 59;
				$scores[] = array(
					self::OPERATIVE,
					round( 38 + 24 * $progress + 6 * sin( $day * 1.7 + $i ), 2 ),
					round( 91 + 6 * $progress + 2 * cos( $day + $i * 2.3 ), 2 ),
					gmdate( 'Y-m-d H:i:s', $today - $day * DAY_IN_SECONDS + 9 * HOUR_IN_SECONDS + $i * 1500 ),
				);
			}
		}
		// The board's company: enough for two pages, this week.
		for ( $i = 0; $i < 70; ++$i ) {
			$scores[] = array( sprintf( 'OP_%02d', $i ), 30.0 + $i * 0.25, 95.0, gmdate( 'Y-m-d H:i:s', time() - 3600 + $i ) );
		}
		self::insert_scores( $scores );
	}

	/**
	 * An XPath over the DOM the browser built.
	 *
	 * @param Browser $browser The browser.
	 */
	private static function xpath( Browser $browser ): \DOMXPath {
		return new \DOMXPath( self::document( $browser->dom() ) );
	}

	public function test_the_operative_page_shows_its_chart_with_every_point(): void {
		$json   = json_decode( Site::request( 'GET', '/wp-json/qendral/v1/operatives/' . self::OPERATIVE )['body'], true );
		$points = count( $json['points'] );
		$this->assertGreaterThan( 100, $points );
		$this->assertContains( 'day', array_column( $json['points'], 'kind' ) );

		$browser = new Browser( true, 1000, 1400 );
		$browser->open( '/operative/?operative=' . self::OPERATIVE );
		$this->assertSame( array(), $browser->errors() );
		$xpath = self::xpath( $browser );
		$svg   = $xpath->query( '//*[local-name()="svg"][@class="qendral-chart"]' )->item( 0 );
		$this->assertNotNull( $svg );
		$this->assertSame( 'Words per minute and accuracy of TRINITY over time', $xpath->query( './*[local-name()="title"]', $svg )->item( 0 )->textContent );
		$this->assertStringStartsWith( $points . ' points from ', $xpath->query( './*[local-name()="desc"]', $svg )->item( 0 )->textContent );
		$this->assertSame( $points, $xpath->query( './/*[local-name()="g"][@class="qendral-chart__wpm"]/*[local-name()="circle"]', $svg )->length );
		$this->assertSame( $points, $xpath->query( './/*[local-name()="g"][@class="qendral-chart__accuracy"]/*[local-name()="circle"]', $svg )->length );
		// The same figures as a table, folded away until opened.
		$details = $xpath->query( '//details[@class="qendral-operative__data"]' )->item( 0 );
		$this->assertFalse( $details->hasAttribute( 'open' ) );
		$this->assertSame( $points, $xpath->query( './/tbody/tr', $details )->length );

		$folder = getenv( 'QENDRAL_SCREENSHOT_DIR' ) ?: sys_get_temp_dir();
		$browser->screenshot( $folder . '/operative.png' );
		$this->assertSame( "\x89PNG", substr( file_get_contents( $folder . '/operative.png' ), 0, 4 ) );
	}

	public function test_the_board_is_browsed_without_scripts(): void {
		$browser = new Browser( false );
		$browser->open( '/leaderboard/' );
		$this->assertSame( array(), $browser->errors() );
		$board = '//div[@class="qendral-leaderboard"]';
		$rank  = fn() => (int) self::xpath( $browser )->query( $board . '//tbody/tr[1]/td[1]' )->item( 0 )->textContent;

		// Links in the board's own colour whatever the theme makes of links in a post's content
		// (one shade on near-black would leave them unreadable); the current period inverted.
		$text = $browser->computed( '.qendral-leaderboard', 'color' );
		foreach ( array( '.qendral-leaderboard__periods li:nth-child(2) a', '.qendral-leaderboard__pages a', '.qendral-leaderboard__operative a' ) as $link ) {
			$this->assertSame( $text, $browser->computed( $link, 'color' ), $link );
		}
		$this->assertSame( $text, $browser->computed( '.qendral-leaderboard__periods a[aria-current="page"]', 'background-color' ) );

		$browser->click( '.qendral-leaderboard__periods li:nth-child(3) a' );
		$this->assertStringEndsWith( '/leaderboard/?board_period=week', $browser->url() );
		$this->assertSame( 'LAST_7_DAYS', self::xpath( $browser )->query( $board . '//a[@aria-current="page"]' )->item( 0 )->textContent );
		$this->assertSame( 1, $rank() );

		$browser->click( '.qendral-leaderboard__pages a[rel="next"]' );
		$this->assertStringContainsString( 'board_page=2', $browser->url() );
		$this->assertSame( 51, $rank() );
		$this->assertSame( 'LAST_7_DAYS', self::xpath( $browser )->query( $board . '//a[@aria-current="page"]' )->item( 0 )->textContent );
		$browser->click( '.qendral-leaderboard__pages a[rel="prev"]' );
		$this->assertSame( 1, $rank() );

		// A search typed and sent.
		$browser->type( '.qendral-leaderboard__search input[type="search"]', 'op_6' );
		$browser->click( '.qendral-leaderboard__search button' );
		$found = array();
		foreach ( self::xpath( $browser )->query( $board . '//tbody/tr/td[2]' ) as $cell ) {
			$found[] = $cell->textContent;
		}
		$this->assertSame( array( 'OP_60', 'OP_61', 'OP_62', 'OP_63', 'OP_64', 'OP_65', 'OP_66', 'OP_67', 'OP_68', 'OP_69' ), $found );

		// A name leads to its page.
		$browser->click( '.qendral-leaderboard__operative a' );
		$this->assertStringContainsString( '/operative/?operative=OP_60', $browser->url() );
		$this->assertSame( 'OP_60', self::xpath( $browser )->query( '//p[@class="qendral-leaderboard__title"]/code' )->item( 0 )->textContent );
		$this->assertSame( array(), $browser->errors() );
	}
}
