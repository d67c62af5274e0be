<?php
/**
 * Settings -> Qendral scores, "Desktops": adding a desktop shows its key and offers its
 * uplink.conf on the one page the addition leads to, and never again; names are checked;
 * "Revoke" stops the key at once and keeps the scores, which the recent scores name the desktop
 * of; every action needs its own nonce and manage_options.
 */

namespace Qendral\Tests;

use Qendral\Scores\Desktops;
use Qendral\Scores\Key_Handover;
use Qendral\Scores\Tables;

final class DesktopsPageTest extends ScoreTestCase {

	private static $admin;

	public static function setUpBeforeClass(): void {
		parent::setUpBeforeClass();
		self::new_desktop( 'Büro PC' );
		self::$admin = new AdminSession( getenv( 'QENDRAL_SITE_ADMIN' ), getenv( 'QENDRAL_SITE_PASSWORD' ) );
	}

	/**
	 * The key shown on a page, or null.
	 *
	 * @param array $answer The page.
	 */
	public static function shown_key( array $answer ): ?string {
		return preg_match( '#<code id="qendral-new-key"[^>]*>([^<]*)</code>#', $answer['body'], $shown ) ? $shown[1] : null;
	}

	/**
	 * The uplink.conf a page offers for download, as a browser saves it, or null.
	 *
	 * @param array $answer The page.
	 */
	public static function offered_file( array $answer ): ?string {
		if ( ! preg_match( '#<a id="qendral-uplink-conf-download"[^>]*>#', $answer['body'], $link ) ) {
			return null;
		}
		if ( ! preg_match( '# download="uplink\.conf"#', $link[0] ) || ! preg_match( '# href="data:text/plain;charset=utf-8,([^"]*)"#', $link[0], $href ) ) {
			throw new \RuntimeException( "the download is no uplink.conf: {$link[0]}" );
		}
		return rawurldecode( html_entity_decode( $href[1], ENT_QUOTES | ENT_HTML5 ) );
	}

	/**
	 * Adds a desktop as the site owner does; returns the page the addition led to.
	 *
	 * @param string $name The name typed.
	 */
	public static function add_through_the_page( AdminSession $admin, string $name ): array {
		return $admin->browse( 'add_desktop', array( 'desktop_name' => $name ) );
	}

	private static function desktops_named( string $name ): array {
		global $wpdb;
		return $wpdb->get_results( $wpdb->prepare( 'SELECT * FROM ' . Tables::name( 'desktops' ) . ' WHERE name = %s', $name ), ARRAY_A );
	}

	private static function desktop_count(): int {
		global $wpdb;
		return (int) $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Tables::name( 'desktops' ) );
	}

	/**
	 * Asserts `$file` is what the desktop's settings reader takes whole: UTF-8 without a
	 * byte-order mark, line feeds only, one [uplink] section holding origin and key, each a
	 * plain text (nothing Qt's INI reader turns into a list, a typed value or an escape), and
	 * comments starting with `;`.
	 *
	 * @param string $file The file.
	 * @param string $key  The key it must hold.
	 */
	public static function assert_a_file_the_desktop_takes( string $file, string $key ): void {
		self::assertTrue( mb_check_encoding( $file, 'UTF-8' ) );
		self::assertStringStartsNotWith( "\xEF\xBB\xBF", $file );
		self::assertStringNotContainsString( "\r", $file );
		self::assertStringEndsWith( "\n", $file );
		$values   = array();
		$sections = array();
		foreach ( explode( "\n", rtrim( $file, "\n" ) ) as $line ) {
			if ( '' === $line || ';' === $line[0] ) {
				continue;
			}
			if ( '[' === $line[0] ) {
				$sections[] = $line;
				continue;
			}
			self::assertMatchesRegularExpression( '/\A(origin|key) = [^,"\\\\@;]+\z/', $line );
			self::assertSame( array( '[uplink]' ), $sections, 'a setting outside [uplink]' );
			list( $name, $value )  = explode( ' = ', $line, 2 );
			$values[ $name ] = $value;
		}
		self::assertSame( array( '[uplink]' ), $sections );
		self::assertSame(
			array(
				'origin' => getenv( 'QENDRAL_SITE_ORIGIN' ),
				'key'    => $key,
			),
			$values
		);
	}

	public function test_a_new_desktops_key_and_file_are_shown_once(): void {
		$answer = self::add_through_the_page( self::$admin, 'Lab PC 9' );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringContainsString( 'no-store', $answer['headers']['cache-control'] );
		$key = self::shown_key( $answer );
		$this->assertMatchesRegularExpression( '/\A[A-Z0-9_]{18}\z/', (string) $key );
		$this->assertStringNotContainsString( $key, $answer['url'] );
		$this->assertStringContainsString( esc_html( 'The desktop "Lab PC 9" was added.' ), $answer['body'] );
		$file = self::offered_file( $answer );
		$this->assertNotNull( $file );
		self::assert_a_file_the_desktop_takes( $file, $key );
		$this->assertStringContainsString( '"Lab PC 9"', $file );
		$this->assertCount( 1, self::desktops_named( 'Lab PC 9' ) );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $key )['status'] );

		// Reloading shows neither the key nor the file, and adds nothing: the key keeps working.
		$reloaded = $answer['reload']();
		$this->assertSame( 200, $reloaded['status'] );
		$this->assertNull( self::shown_key( $reloaded ) );
		$this->assertNull( self::offered_file( $reloaded ) );
		$this->assertStringNotContainsString( $key, $reloaded['body'] );
		$this->assertStringContainsString( 'key was shown once and cannot be shown again', $reloaded['body'] );
		$this->assertCount( 1, self::desktops_named( 'Lab PC 9' ) );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $key )['status'] );
		$this->assertStringNotContainsString( $key, self::$admin->page()['body'] );

		// The list names it with its upload.
		$this->assertMatchesRegularExpression( '#<td class="qendral-desktop__name"[^>]*>Lab PC 9</td>.*?<td class="qendral-desktop__uploads">2</td>#s', self::$admin->page()['body'] );
	}

	/**
	 * Adds a desktop through the page and takes what a browser is handed for the page that shows
	 * its key, without going there: the redirect's address and the cookie.
	 *
	 * @param AdminSession $admin The session.
	 * @param string       $name  The desktop's name.
	 */
	private function hand_over( AdminSession $admin, string $name ): array {
		$answer = $admin->request( 'POST', AdminSession::PAGE, array( 'desktop_name' => $name ) + $admin->form_fields( 'add_desktop' ) );
		$this->assertSame( 303, $answer['status'] );
		$cookie = $admin->cookie( Key_Handover::COOKIE );
		$this->assertNotNull( $cookie );
		return array(
			'url'    => $answer['headers']['location'],
			'cookie' => $cookie,
		);
	}

	/**
	 * The page at a hand-over's address, asked by `$admin` with the hand-over's cookie.
	 *
	 * @param AdminSession $admin    The session.
	 * @param array        $handover What hand_over() took.
	 */
	private static function open_with( AdminSession $admin, array $handover ): array {
		$answer = $admin->request( 'GET', $handover['url'], null, array( CURLOPT_COOKIE => Key_Handover::COOKIE . '=' . $handover['cookie'] ) );
		self::assertSame( 200, $answer['status'] );
		return $answer;
	}

	/**
	 * Asserts the page shows no key and offers no file.
	 *
	 * @param array $answer The page.
	 */
	private function assert_no_key( array $answer ): void {
		$this->assertNull( self::shown_key( $answer ) );
		$this->assertNull( self::offered_file( $answer ) );
	}

	public function test_the_key_is_shown_once_to_the_user_and_session_that_added_it(): void {
		$handover = $this->hand_over( self::$admin, 'Handed over' );
		$intruder = function ( AdminSession $other ) use ( $handover ) {
			$this->assert_no_key( self::open_with( $other, $handover ) );
		};
		// Another administrator with a copy of the address and the cookie sees nothing, and
		// takes nothing from the one who added the desktop.
		self::as_new_user( 'administrator', $intruder );
		$shown = self::open_with( self::$admin, $handover );
		$key   = self::shown_key( $shown );
		$this->assertNotNull( $key );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), $key )['status'] );
		// Shown, the same address and cookie show it to nobody: not even to that session.
		$again = self::open_with( self::$admin, $handover );
		$this->assert_no_key( $again );
		$this->assertContains( 'The new desktop\'s key was shown once and cannot be shown again. If it was not copied, revoke that desktop and add it again.', self::notices_shown( $again['body'] ) );
		self::as_new_user( 'administrator', $intruder );
	}

	public function test_a_hand_over_opens_for_no_other_login_session_and_not_after_its_time(): void {
		$user     = getenv( 'QENDRAL_SITE_ADMIN' );
		$password = getenv( 'QENDRAL_SITE_PASSWORD' );
		// Logged out before it was opened: the same user logged in again sees nothing.
		$session  = new AdminSession( $user, $password );
		$handover = $this->hand_over( $session, 'Logged out' );
		$session->log_out();
		$this->assert_no_key( self::open_with( new AdminSession( $user, $password ), $handover ) );
		// Another login session of the same user, still logged in, sees nothing either.
		$handover = $this->hand_over( new AdminSession( $user, $password ), 'Other session' );
		$this->assert_no_key( self::open_with( self::$admin, $handover ) );

		// Past its time: the hand-overs waiting are marked as made LIFETIME ago and more.
		global $wpdb;
		$handover = $this->hand_over( self::$admin, 'Past its time' );
		$waiting  = $wpdb->query( $wpdb->prepare( "UPDATE {$wpdb->options} SET option_value = %d WHERE option_name LIKE %s", time() - 1, $wpdb->esc_like( Key_Handover::MARKER ) . '%' ) );
		$this->assertGreaterThanOrEqual( 1, $waiting );
		$this->assert_no_key( self::open_with( self::$admin, $handover ) );
	}

	public function refused_names(): array {
		return array(
			'nothing'             => array( '' ),
			'white space only'    => array( " \t\u{00A0} " ),
			'65 characters'       => array( str_repeat( 'é', 65 ) ),
			'a line break'        => array( "Lab\nPC 3" ),
			'a carriage return'   => array( "Lab\rPC 3" ),
			'a line separator'    => array( "Lab\u{2028}PC 3" ),
			'a tab inside'        => array( "Lab\tPC 3" ),
			'a control character' => array( "Lab\x07PC" ),
			'not UTF-8'           => array( "Lab \xff" ),
			'in use'              => array( 'tests: DesktopsPageTest' ),
			'in use, beyond ASCII' => array( 'Büro PC' ),
			'in use but for space' => array( ' Büro PC ' ),
			'invisible only'       => array( "\u{200B}\u{2060}\u{FEFF}" ),
		);
	}

	/**
	 * Names that look like "Lab PC 7" (a desktop in use) but for characters that show nothing
	 * or a compatibility form of a character, and whether NFKC is needed to see it (a site
	 * without PHP's intl extension folds only the spaces and the fullwidth forms).
	 */
	public function look_alikes(): array {
		return array(
			'a zero-width space'    => array( "Lab PC\u{200B} 7", false ),
			'a no-break space'      => array( "Lab\u{00A0}PC 7", false ),
			'a word joiner'         => array( "Lab PC 7\u{2060}", false ),
			'a fullwidth digit'     => array( 'Lab PC ７', false ),
			'fullwidth letters'     => array( 'Ｌａｂ PC 7', false ),
			'an ideographic space'  => array( "Lab\u{3000}PC 7", false ),
			'a soft hyphen'         => array( "La\u{00AD}b PC 7", false ),
			'a zero-width joiner'   => array( "L\u{200D}ab PC 7", false ),
			'a byte-order mark'     => array( "\u{FEFF}Lab PC 7", false ),
			'a variation selector'  => array( "Lab PC 7\u{FE0F}", false ),
			'a superscript digit'   => array( 'Lab PC ⁷', true ),
			'a mathematical letter' => array( 'Lab 𝐏C 7', true ),
		);
	}

	/**
	 * @dataProvider look_alikes
	 */
	public function test_a_name_that_looks_like_one_in_use_is_refused( string $name, bool $needs_nfkc ): void {
		if ( ! self::desktops_named( 'Lab PC 7' ) ) {
			self::new_desktop( 'Lab PC 7' );
		}
		$before = self::desktop_count();
		$answer = self::add_through_the_page( self::$admin, $name );
		$this->assertNull( self::shown_key( $answer ) );
		$this->assertSame( array( 'Desktop name: another desktop has this name, or one that looks the same; choose another, or revoke that one first.' ), self::notices_shown( $answer['body'] ) );
		$this->assertSame( $name, self::value_shown( $answer['body'], 'qendral-desktop-name' ) );
		$this->assertSame( $before, self::desktop_count() );
		// The comparison without PHP's intl extension.
		$this->assertSame( ! $needs_nfkc, Desktops::comparable( 'Lab PC 7', false ) === Desktops::comparable( $name, false ) );
	}

	public function test_names_that_differ_to_the_eye_are_apart(): void {
		$names = array( 'Lab PC 8', 'Lab PC 80', 'lab pc 8', 'Lab PC 8b', 'Lab  PC 8', 'Läb PC 8', "Lab\u{200B}PC 8" );
		foreach ( $names as $name ) {
			$this->assertNotNull( self::shown_key( self::add_through_the_page( self::$admin, $name ) ), $name );
		}
		foreach ( array( true, false ) as $intl ) {
			$this->assertCount( count( $names ), array_unique( array_map( fn( $name ) => Desktops::comparable( $name, $intl ), $names ) ) );
		}
		// The one with the zero-width space took "LabPC 8".
		$this->assertNull( self::shown_key( self::add_through_the_page( self::$admin, 'LabPC 8' ) ) );
	}

	public function test_additions_of_one_name_at_the_same_moment_add_one_desktop(): void {
		global $wpdb;
		$fields = array( 'desktop_name' => 'Race PC' ) + self::$admin->form_fields( 'add_desktop' );
		$table  = Tables::name( 'desktops' );
		// The desktops' table held, so that every addition has got as far as its first look at
		// the table before any goes on: all of them at the same moment, as a double click's two
		// or twelve tabs' arrive on a busy site.
		$wpdb->query( "LOCK TABLES {$table} WRITE" );
		$held     = true;
		$deadline = time() + 60;
		$release  = function () use ( $wpdb, $table, &$held, $deadline ) {
			if ( ! $held ) {
				return;
			}
			$waiting = array_filter( $wpdb->get_results( 'SHOW FULL PROCESSLIST' ), fn( $process ) => false !== strpos( (string) $process->State, 'Waiting for table' ) && false !== strpos( (string) $process->Info, $table ) );
			if ( 12 === count( $waiting ) || time() > $deadline ) {
				$wpdb->query( 'UNLOCK TABLES' );
				$held = false;
			}
		};
		try {
			$statuses = self::$admin->post_together( $fields, 12, $release );
		} finally {
			$wpdb->query( 'UNLOCK TABLES' );
		}
		sort( $statuses );
		// One redirect to the page that shows the key; the others refused, the form shown again.
		$this->assertSame( array_merge( array_fill( 0, 11, 200 ), array( 303 ) ), $statuses );
		$this->assertCount( 1, self::desktops_named( 'Race PC' ) );
	}

	/**
	 * @dataProvider refused_names
	 */
	public function test_a_refused_name_is_named_and_adds_nothing( string $name ): void {
		$before = self::desktop_count();
		$answer = self::add_through_the_page( self::$admin, $name );
		$this->assertSame( 200, $answer['status'] );
		preg_match_all( '#<div class="notice notice-error[^"]*"><p>(.*?)</p></div>#s', $answer['body'], $errors );
		$this->assertCount( 1, $errors[1], $answer['body'] );
		$this->assertStringStartsWith( 'Desktop name: ', $errors[1][0] );
		$this->assertNull( self::shown_key( $answer ) );
		$this->assertSame( $before, self::desktop_count() );
	}

	public function accepted_names(): array {
		return array(
			'64 characters'              => array( str_repeat( 'é', 64 ), str_repeat( 'é', 64 ) ),
			'white space around it'      => array( "  Lab PC 4\t ", 'Lab PC 4' ),
			'markup and entities'        => array( '<b>Lab</b> & A&amp;B', '<b>Lab</b> & A&amp;B' ),
			'marks an INI file knows'    => array( 'Büro; Raum [2] = "x\\y", z', 'Büro; Raum [2] = "x\\y", z' ),
			'outside the BMP'            => array( 'PC 🖥', 'PC 🖥' ),
		);
	}

	/**
	 * @dataProvider accepted_names
	 */
	public function test_a_name_is_kept_and_shown_as_typed( string $typed, string $kept ): void {
		$answer = self::add_through_the_page( self::$admin, $typed );
		$this->assertNotNull( self::shown_key( $answer ), $answer['body'] );
		$rows = self::desktops_named( $kept );
		$this->assertCount( 1, $rows );
		$this->assertStringContainsString( '<td class="qendral-desktop__name" style="white-space:pre-wrap">' . htmlspecialchars( $kept, ENT_QUOTES, 'UTF-8', true ) . '</td>', $answer['body'] );
		$file = self::offered_file( $answer );
		self::assert_a_file_the_desktop_takes( $file, self::shown_key( $answer ) );
		$this->assertStringContainsString( '"' . $kept . '"', $file );
		Desktops::revoke( (int) $rows[0]['id'] ); // So that the name is free for the next run.
	}

	public function test_the_revoke_notice_and_a_refused_form_show_the_name_as_typed(): void {
		$typed   = 'Ent &amp; PC &lt;3&gt;';
		$desktop = self::new_desktop( $typed );
		// Refused (the name is in use), the form comes back with the very characters typed.
		$refused = self::add_through_the_page( self::$admin, $typed );
		$this->assertNull( self::shown_key( $refused ) );
		$this->assertSame( $typed, self::value_shown( $refused['body'], 'qendral-desktop-name' ) );
		$revoked = self::$admin->browse( 'revoke_desktop', array(), $desktop['id'] );
		$this->assertSame( array( 'The desktop "' . $typed . '" was revoked: its key no longer works. Its scores are kept.' ), self::notices_shown( $revoked['body'] ) );
	}

	public function test_a_revoked_desktops_name_can_be_given_again(): void {
		$old = self::new_desktop( 'Replaced laptop' );
		$this->assertNull( self::shown_key( self::add_through_the_page( self::$admin, 'Replaced laptop' ) ) );
		Desktops::revoke( $old['id'] );
		$answer = self::add_through_the_page( self::$admin, 'Replaced laptop' );
		$this->assertNotNull( self::shown_key( $answer ) );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), $old['key'] )['status'] );
		$this->assertSame( 200, Site::upload( self::json( self::score() ), self::shown_key( $answer ) )['status'] );
	}

	public function test_revoke_stops_the_key_on_every_web_server_and_the_scores_name_the_desktop(): void {
		$desktop = self::new_desktop( 'Lab PC 5' );
		$other   = $this->accepted( self::score( array( 'username' => 'FROM_ANOTHER_PC' ) ) )['id'];
		$own     = json_decode( Site::upload( self::json( self::score( array( 'username' => 'SENT_BY_LAB_PC_5' ) ) ), $desktop['key'] )['body'], true )['id'];
		$page    = self::$admin->page()['body'];
		$this->assertMatchesRegularExpression( '#>SENT_BY_LAB_PC_5</td>\s*<td class="qendral-scores__desktop"[^>]*>\s*Lab PC 5\s*</td>#', $page );
		$this->assertMatchesRegularExpression( '#>FROM_ANOTHER_PC</td>\s*<td class="qendral-scores__desktop"[^>]*>\s*tests: DesktopsPageTest\s*</td>#', $page );

		$form   = self::$admin->form_fields( 'revoke_desktop', $desktop['id'] );
		$answer = self::$admin->browse( 'revoke_desktop', array(), $desktop['id'] );
		$this->assertSame( 200, $answer['status'] );
		$this->assertStringContainsString( esc_html( 'The desktop "Lab PC 5" was revoked: its key no longer works. Its scores are kept.' ), $answer['body'] );
		foreach ( array_keys( Site::web_ports() ) as $i ) {
			$this->assertSame( 401, Site::upload( self::json( self::score() ), $desktop['key'], 'application/json', Site::ROUTE, Site::on_server( $i + 1 ) )['status'] );
		}
		$this->assertNotNull( self::row( $own ) );
		$this->assertNotNull( self::row( $other ) );
		// Listed as revoked, with no button; its score names it so.
		$this->assertMatchesRegularExpression( '#<tr data-desktop="' . $desktop['id'] . '">(?:(?!</tr>).)*Revoked \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s*</td>\s*</tr>#s', $answer['body'] );
		$this->assertMatchesRegularExpression( '#>SENT_BY_LAB_PC_5</td>\s*<td class="qendral-scores__desktop"[^>]*>\s*Lab PC 5 \(revoked\)\s*</td>#', $answer['body'] );
		// The same form sent again finds it revoked already and says so.
		$again = self::$admin->request( 'POST', AdminSession::PAGE, $form, array( CURLOPT_FOLLOWLOCATION => true ) );
		$this->assertStringContainsString( 'That desktop was revoked already, or there is no such desktop.', $again['body'] );
	}

	public function test_the_list_has_pages_of_50_that_reach_every_desktop(): void {
		global $wpdb;
		// Enough desktops for three pages and more, some revoked (by SQL, for speed).
		$rows = array();
		for ( $i = 1; $i <= 130; ++$i ) {
			$name   = "Pager PC {$i}";
			$rows[] = $wpdb->prepare( '(%s, %s, %s, %s, %s)', $name, 0 === $i % 10 ? null : Desktops::name_key( $name ), 0 === $i % 10 ? null : hash( 'sha256', "pager {$i} " . wp_generate_password( 8, false ) ), gmdate( 'Y-m-d H:i:s' ), 0 === $i % 10 ? gmdate( 'Y-m-d H:i:s' ) : null );
		}
		$wpdb->query( 'INSERT INTO ' . Tables::name( 'desktops' ) . ' (name, name_key, key_hash, created_at, revoked_at) VALUES ' . str_replace( "''", 'NULL', implode( ', ', $rows ) ) );
		$all = array_map( 'intval', $wpdb->get_col( 'SELECT id FROM ' . Tables::name( 'desktops' ) ) );
		// Page after page, as the site owner follows the "Next" link.
		$seen = array();
		$path = AdminSession::PAGE;
		while ( null !== $path ) {
			$xpath  = new \DOMXPath( self::document( self::$admin->request( 'GET', $path )['body'] ) );
			$listed = array();
			foreach ( $xpath->query( '//table[contains(@class, "qendral-desktops")]/tbody/tr/@data-desktop' ) as $id ) {
				$listed[] = (int) $id->value;
			}
			$this->assertCount( min( Desktops::PER_PAGE, count( $all ) - count( $seen ) ), $listed, $path );
			$seen = array_merge( $seen, $listed );
			$next = $xpath->query( '//div[contains(@class, "qendral-desktops__pages")]//a[contains(@class, "next")]/@href' )->item( 0 );
			$path = null === $next ? null : $next->value;
		}
		sort( $all );
		$in_order = $seen;
		sort( $seen );
		$this->assertSame( $all, $seen, 'every desktop on one page' );
		// In use first, oldest first: the first page starts with the oldest desktop in use.
		$this->assertSame( (int) $wpdb->get_var( 'SELECT MIN(id) FROM ' . Tables::name( 'desktops' ) . ' WHERE revoked_at IS NULL' ), $in_order[0] );
		// Revoking on a later page leads back to that page.
		$on_it = (int) $wpdb->get_var( $wpdb->prepare( 'SELECT id FROM ' . Tables::name( 'desktops' ) . ' WHERE name = %s', 'Pager PC 129' ) );
		$page  = 1 + intdiv( (int) array_search( $on_it, $in_order, true ), Desktops::PER_PAGE );
		$this->assertGreaterThan( 1, $page );
		$revoke = self::$admin->form_fields_on( AdminSession::PAGE . '&desktops_page=' . $page, 'revoke_desktop', $on_it );
		$answer = self::$admin->request( 'POST', AdminSession::PAGE, $revoke, array( CURLOPT_FOLLOWLOCATION => true ) );
		$this->assertStringContainsString( 'desktops_page=' . $page, $answer['url'] );
		$this->assertContains( 'The desktop "Pager PC 129" was revoked: its key no longer works. Its scores are kept.', self::notices_shown( $answer['body'] ) );
	}

	public function test_every_action_needs_its_nonce_and_manage_options(): void {
		$desktop = self::new_desktop( 'guarded' );
		$other   = self::new_desktop( 'guarded too' );
		$before  = self::desktop_count();
		$add     = self::$admin->form_fields( 'add_desktop' );
		$revoke  = self::$admin->form_fields( 'revoke_desktop', $desktop['id'] );

		$without = $add;
		unset( $without['_wpnonce'] );
		$this->assertSame( 403, self::$admin->request( 'POST', AdminSession::PAGE, array( 'desktop_name' => 'no nonce' ) + $without )['status'] );
		$this->assertSame( 403, self::$admin->request( 'POST', AdminSession::PAGE, array( 'desktop_name' => 'revoke nonce' ) + array( '_wpnonce' => $revoke['_wpnonce'] ) + $add )['status'] );
		// One desktop's nonce revokes no other.
		$this->assertSame( 403, self::$admin->request( 'POST', AdminSession::PAGE, array( 'desktop_id' => (string) $other['id'] ) + $revoke )['status'] );

		self::as_editor(
			function ( AdminSession $editor ) use ( $add, $revoke ) {
				$this->assertSame( 403, $editor->page()['status'] );
				$this->assertSame( 403, $editor->request( 'POST', AdminSession::PAGE, array( 'desktop_name' => 'by an editor' ) + $add )['status'] );
				$this->assertSame( 403, $editor->request( 'POST', AdminSession::PAGE, $revoke )['status'] );
			}
		);
		$this->assertSame( $before, self::desktop_count() );
		foreach ( array( $desktop, $other ) as $kept ) {
			$this->assertSame( 200, Site::upload( self::json( self::score() ), $kept['key'] )['status'] );
		}
	}
}
