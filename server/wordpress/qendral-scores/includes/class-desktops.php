<?php
/**
 * The desktops allowed to upload: each with a name and a key of its own, so that one can be cut
 * off without disconnecting the others.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The desktops' table, `desktops`, and their counts of uploads, `desktop_uploads` (COUNT_SLOTS
 * rows at most per desktop). A desktop's key is kept only as its hash, looked up through a unique
 * index, so a site with many desktops checks a key as fast as a site with one. A revoked
 * desktop keeps its row (its scores name it) but loses its hash, so its key matches nothing
 * from the moment it is revoked, on every web server.
 */
final class Desktops {

	/** The longest name, in characters. */
	const NAME_LENGTH = 64;

	/** "Last used" is written at most this often per desktop, in seconds. */
	const LAST_USED_EVERY = HOUR_IN_SECONDS;

	/**
	 * How many rows each desktop's count of uploads is spread over. Every upload of a desktop
	 * adds one to its count in the upload's own transaction; on a single row, the uploads of
	 * one desktop at the same moment through several database nodes of a cluster would all
	 * conflict over it (after an upgrade, "Desktop 1" is every desktop that held the single
	 * key). Each adds to a row picked at random instead, and the page adds the rows up.
	 */
	const COUNT_SLOTS = 64;

	/**
	 * Characters that show nothing (zero-width spaces and joiners, the word joiner, soft
	 * hyphens, variation selectors, fillers): two names that differ only by them look alike.
	 */
	const INVISIBLE = '/[\p{Cf}\x{034F}\x{115F}\x{1160}\x{17B4}\x{17B5}\x{180B}-\x{180F}\x{3164}\x{FE00}-\x{FE0F}\x{FFA0}\x{E0100}-\x{E01EF}]/u';

	/**
	 * The name as typed (white space around it aside), or the reason it cannot be one: 1 to 64
	 * characters of UTF-8 with no control character or line break in them (the name is written
	 * into the desktop's uplink.conf, one line), something to see in them, not a name that looks
	 * like the name of another desktop in use (see comparable()).
	 *
	 * @param string $text What was typed.
	 * @return string|\WP_Error
	 */
	public static function parse_name( string $text ) {
		if ( ! mb_check_encoding( $text, 'UTF-8' ) ) {
			return new \WP_Error( 'qendral_invalid_desktop_name', __( 'must be text (UTF-8).', 'qendral-scores' ) );
		}
		$name   = (string) preg_replace( '/\A[\s\p{Z}]+|[\s\p{Z}]+\z/u', '', $text );
		$length = mb_strlen( $name, 'UTF-8' );
		if ( $length < 1 || $length > self::NAME_LENGTH || 1 === preg_match( '/[\p{Cc}\p{Zl}\p{Zp}]/u', $name ) ) {
			/* translators: %d: the longest name, 64 */
			return new \WP_Error( 'qendral_invalid_desktop_name', sprintf( __( 'must be 1 to %d characters, without control characters or line breaks.', 'qendral-scores' ), self::NAME_LENGTH ) );
		}
		if ( '' === self::comparable( $name ) ) {
			return new \WP_Error( 'qendral_invalid_desktop_name', __( 'must show something: it holds only characters that show nothing.', 'qendral-scores' ) );
		}
		if ( self::in_use( $name ) ) {
			return self::taken();
		}
		return $name;
	}

	/**
	 * The refusal of a name that another desktop in use has, or one that looks like it.
	 */
	private static function taken(): \WP_Error {
		return new \WP_Error( 'qendral_desktop_name_taken', __( 'another desktop has this name, or one that looks the same; choose another, or revoke that one first.', 'qendral-scores' ) );
	}

	/**
	 * A name as it is compared with the others: without the characters that show nothing,
	 * in Unicode's compatibility form (NFKC: a fullwidth "９" is a "9", a no-break space a
	 * space), every space a plain one, white space around it removed. Without PHP's intl
	 * extension (or with `$intl` false), the fullwidth and halfwidth forms and the spaces are
	 * folded as NFKC folds them, but not the other compatibility characters (ligatures,
	 * superscripts, circled digits).
	 *
	 * @param string $name A name.
	 * @param bool   $intl Whether to use the intl extension's normalizer when there is one.
	 */
	public static function comparable( string $name, bool $intl = true ): string {
		$text = (string) preg_replace( self::INVISIBLE, '', $name );
		if ( $intl && class_exists( \Normalizer::class ) ) {
			$normal = \Normalizer::normalize( $text, \Normalizer::FORM_KC );
			$text   = is_string( $normal ) ? $normal : $text;
		} else {
			$text = mb_convert_kana( $text, 'asKV', 'UTF-8' );
		}
		$text = (string) preg_replace( '/\p{Zs}/u', ' ', $text );
		return (string) preg_replace( '/\A\s+|\s+\z/u', '', $text );
	}

	/**
	 * What the unique index of the names in use holds for a name: the hash of comparable().
	 *
	 * @param string $name A name.
	 */
	public static function name_key( string $name ): string {
		return hash( 'sha256', self::comparable( $name ) );
	}

	/**
	 * Whether a desktop that is not revoked has this name, or one that looks the same.
	 *
	 * @param string $name A name.
	 */
	private static function in_use( string $name ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the name's key through prepare(); a check before a write, never to be cached
		$found = $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT id FROM {desktops} WHERE name_key = %s LIMIT 1' ), self::name_key( $name ) )
		);
		// phpcs:enable
		return null !== $found;
	}

	/**
	 * Adds a desktop with a new key and returns its id and the key itself, which is kept
	 * nowhere: the caller shows it once. The names' unique index decides between additions of
	 * one name at the same moment (a double click, two administrators, two web servers): one
	 * is added, the others are refused as parse_name() refuses a name in use.
	 *
	 * @param string $name A name parse_name() took.
	 * @return array{id: int, key: string}|\WP_Error
	 */
	public static function add( string $name ) {
		global $wpdb;
		// Two keys drawn alike (a chance of one in 2^94) would meet the unique index: draw again.
		for ( $draw = 0; $draw < 3; ++$draw ) {
			$key   = Uplink_Key::generate();
			$row   = array(
				'name'       => $name,
				'name_key'   => self::name_key( $name ),
				'key_hash'   => Uplink_Key::digest( $key ),
				'created_at' => gmdate( 'Y-m-d H:i:s' ),
			);
			$added = Db::statement( fn() => $wpdb->insert( Tables::name( 'desktops' ), $row, array( '%s', '%s', '%s', '%s' ) ) ); // phpcs:ignore WordPress.DB.DirectDatabaseQuery.DirectQuery -- the plugin's own table
			if ( $added ) {
				return array(
					'id'  => (int) $wpdb->insert_id,
					'key' => $key,
				);
			}
			if ( Db::DUPLICATE !== Db::failure() ) {
				break;
			}
			if ( self::in_use( $name ) ) {
				return self::taken();
			}
		}
		return new \WP_Error( 'qendral_desktop_not_added', __( 'The desktop could not be added; try again.', 'qendral-scores' ) );
	}

	/**
	 * Gives the desktops in use that have none yet (those of an earlier version) their entry in
	 * the unique index of the names, oldest first. Part of the upgrade: can run again. A desktop
	 * whose name looks like an older one's was added before the names were compared so; it keeps
	 * its name and goes on uploading, and the index holds the older one's. A desktop revoked by
	 * an earlier version (after a rollback) frees its name.
	 */
	public static function index_names(): void {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); the schema's upgrade
		$wpdb->query( Tables::sql( 'UPDATE {desktops} SET name_key = NULL WHERE revoked_at IS NOT NULL AND name_key IS NOT NULL' ) );
		$unindexed = $wpdb->get_results(
			Tables::sql( 'SELECT id, name FROM {desktops} WHERE revoked_at IS NULL AND name_key IS NULL ORDER BY id' )
		);
		foreach ( $unindexed as $desktop ) {
			$indexed = $wpdb->prepare(
				Tables::sql( 'UPDATE {desktops} SET name_key = %s WHERE id = %d AND revoked_at IS NULL' ),
				self::name_key( $desktop->name ),
				$desktop->id
			);
			Db::statement( fn() => $wpdb->query( $indexed ) );
		}
		// phpcs:enable
	}

	/**
	 * The desktop whose key `$given` is, or null: a missing key, one of the wrong form, a wrong
	 * one and a revoked one all give null. Notes that the desktop was used when it was last
	 * noted over an hour ago.
	 *
	 * @param mixed $given The header's value, or null.
	 */
	public static function of_key( $given ): ?object {
		$desktop = self::holding( $given );
		if ( null !== $desktop && ( null === $desktop->last_used_at || strtotime( $desktop->last_used_at . ' UTC' ) <= time() - self::LAST_USED_EVERY ) ) {
			self::note_use( (int) $desktop->id );
		}
		return $desktop;
	}

	/**
	 * The desktop that is not revoked and holds `$given` as its key, or null; notes nothing.
	 *
	 * @param mixed $given A key, or anything else.
	 */
	public static function holding( $given ): ?object {
		global $wpdb;
		if ( ! Uplink_Key::well_formed( $given ) ) {
			return null;
		}
		$hash = Uplink_Key::digest( $given );
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the hash through prepare(); revoking must take effect at once, so never cached
		$desktop = $wpdb->get_row(
			$wpdb->prepare(
				Tables::sql( 'SELECT id, name, key_hash, last_used_at FROM {desktops} WHERE key_hash = %s AND revoked_at IS NULL' ),
				$hash
			)
		);
		// phpcs:enable
		// The index found the row by the hash; the comparison that decides takes constant time.
		return null !== $desktop && hash_equals( (string) $desktop->key_hash, $hash ) ? $desktop : null;
	}

	/**
	 * Sets the desktop's "last used" to now, unless another request did so within the hour.
	 * A failure here refuses no upload.
	 *
	 * @param int $id The desktop.
	 */
	private static function note_use( int $id ): void {
		global $wpdb;
		$now = time();
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); a write
		$noted = $wpdb->prepare(
			Tables::sql( 'UPDATE {desktops} SET last_used_at = %s WHERE id = %d AND (last_used_at IS NULL OR last_used_at <= %s)' ),
			gmdate( 'Y-m-d H:i:s', $now ),
			$id,
			gmdate( 'Y-m-d H:i:s', $now - self::LAST_USED_EVERY )
		);
		Db::statement( fn() => $wpdb->query( $noted ), true );
		// phpcs:enable
	}

	/**
	 * Counts one stored upload of the desktop. Inside the upload's transaction, so the count
	 * is the number of scores it stored (a retry of one is not counted again); false when the
	 * statement failed.
	 *
	 * @param int $id The desktop.
	 */
	public static function count_upload( int $id ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); a write
		$counted = $wpdb->query(
			$wpdb->prepare(
				Tables::sql(
					'INSERT INTO {desktop_uploads} (desktop_id, slot, uploads) VALUES (%d, %d, 1)
					 ON DUPLICATE KEY UPDATE uploads = uploads + 1'
				),
				$id,
				random_int( 0, self::COUNT_SLOTS - 1 )
			)
		);
		// phpcs:enable
		return false !== $counted;
	}

	/**
	 * Revokes the desktop: its key stops working at once and its scores stay. Returns whether
	 * a desktop in use was revoked.
	 *
	 * @param int $id The desktop.
	 */
	public static function revoke( int $id ): bool {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); a write
		$revoke  = $wpdb->prepare(
			Tables::sql( 'UPDATE {desktops} SET key_hash = NULL, name_key = NULL, revoked_at = %s WHERE id = %d AND revoked_at IS NULL' ),
			gmdate( 'Y-m-d H:i:s' ),
			$id
		);
		$revoked = 1 === Db::statement( fn() => $wpdb->query( $revoke ) );
		// phpcs:enable
		// The desktop that took the single key of 1.0 and 1.1: a rollback must not revive it.
		if ( $revoked && (int) get_option( Uplink_Key::ADOPTED_OPTION, 0 ) === $id ) {
			delete_option( Uplink_Key::SINGLE_KEY_OPTION );
			delete_option( Uplink_Key::ADOPTED_OPTION );
		}
		return $revoked;
	}

	/**
	 * One desktop, revoked or not, or null.
	 *
	 * @param int $id The desktop.
	 */
	public static function get( int $id ): ?object {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the id through prepare(); shown once on the settings page
		return $wpdb->get_row(
			$wpdb->prepare( Tables::sql( 'SELECT id, name, created_at, last_used_at, revoked_at FROM {desktops} WHERE id = %d' ), $id )
		);
		// phpcs:enable
	}

	/** Desktops a page of the settings page lists. */
	const PER_PAGE = 50;

	/**
	 * A page of the desktops for the settings page, with each one's count of uploads
	 * (`uploads`): those in use first, oldest first, then the revoked ones, the latest revoked
	 * first. Only the page's desktops are read with their counts.
	 *
	 * @param int $page The page, from 1.
	 * @return object[]
	 */
	public static function page( int $page ): array {
		global $wpdb;
		$order = 'd.revoked_at IS NOT NULL, d.revoked_at DESC, d.id';
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.PreparedSQL.InterpolatedNotPrepared, WordPress.DB.DirectDatabaseQuery -- tables named by Tables::sql() and a constant order, every value through prepare(); shown once on the settings page
		return $wpdb->get_results(
			$wpdb->prepare(
				Tables::sql(
					"SELECT d.id, d.name, d.created_at, d.last_used_at, d.revoked_at, COALESCE(SUM(c.uploads), 0) AS uploads
					 FROM (SELECT d.id FROM {desktops} d ORDER BY $order LIMIT %d OFFSET %d) p
					 JOIN {desktops} d ON d.id = p.id LEFT JOIN {desktop_uploads} c ON c.desktop_id = d.id
					 GROUP BY d.id ORDER BY $order"
				),
				self::PER_PAGE,
				( max( 1, $page ) - 1 ) * self::PER_PAGE
			)
		);
		// phpcs:enable
	}

	/**
	 * How many desktops there are, revoked or not.
	 */
	public static function count(): int {
		global $wpdb;
		return (int) $wpdb->get_var( Tables::sql( 'SELECT COUNT(*) FROM {desktops}' ) ); // phpcs:ignore WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(); shown once on the settings page
	}

	/**
	 * How many scores the desktop uploaded.
	 *
	 * @param int $id The desktop.
	 */
	public static function uploads( int $id ): int {
		global $wpdb;
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), the id through prepare(); a count that changes with every upload
		return (int) $wpdb->get_var(
			$wpdb->prepare( Tables::sql( 'SELECT COALESCE(SUM(uploads), 0) FROM {desktop_uploads} WHERE desktop_id = %d' ), $id )
		);
		// phpcs:enable
	}

	/**
	 * Whether any desktop may upload.
	 */
	public static function any_in_use(): bool {
		global $wpdb;
		return null !== $wpdb->get_var( Tables::sql( 'SELECT id FROM {desktops} WHERE revoked_at IS NULL LIMIT 1' ) ); // phpcs:ignore WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(); shown once on the settings page
	}

	/**
	 * Makes the single key of versions 1.0 and 1.1 a desktop's, named "Desktop 1" (or the first
	 * "Desktop N" that no desktop in use looks like), so that the desktops holding it keep
	 * uploading. Part of the upgrade: can run again, and a site without that key is left as it
	 * is. The key's option stays, so that the same desktops keep uploading after a rollback to
	 * 1.1; when 1.1 was given a new key meanwhile (which stopped the old one there), the adopted
	 * desktop takes the new one, so an upgrade after a rollback adds no second desktop.
	 * Revoking the adopted desktop removes the option. The scores uploaded before keep no
	 * desktop: which of the desktops sharing that key sent each one, nobody knows.
	 */
	public static function adopt_single_key(): void {
		global $wpdb;
		$hash = get_option( Uplink_Key::SINGLE_KEY_OPTION );
		if ( ! Uplink_Key::is_digest( $hash ) ) {
			return;
		}
		// phpcs:disable WordPress.DB.PreparedSQL.NotPrepared, WordPress.DB.DirectDatabaseQuery -- the table named by Tables::sql(), every value through prepare(); the schema's upgrade
		$holding = $wpdb->prepare( Tables::sql( 'SELECT id FROM {desktops} WHERE key_hash = %s' ), $hash );
		$holder  = $wpdb->get_var( $holding );
		if ( null === $holder ) {
			$adopted = (int) get_option( Uplink_Key::ADOPTED_OPTION, 0 );
			$given   = $adopted > 0 ? $wpdb->query(
				$wpdb->prepare( Tables::sql( 'UPDATE {desktops} SET key_hash = %s WHERE id = %d AND revoked_at IS NULL' ), $hash, $adopted )
			) : 0;
			if ( 1 === $given ) {
				return;
			}
			Plugin::load_translations();
			for ( $number = 1; ; ++$number ) {
				/* translators: %d: a number, 1 unless another desktop has that name */
				$name = sprintf( __( 'Desktop %d', 'qendral-scores' ), $number );
				if ( ! self::in_use( $name ) ) {
					break;
				}
			}
			// The unique indexes keep a run at the same moment from adding it twice.
			$wpdb->query(
				$wpdb->prepare(
					Tables::sql( 'INSERT IGNORE INTO {desktops} (name, name_key, key_hash, created_at) VALUES (%s, %s, %s, %s)' ),
					$name,
					self::name_key( $name ),
					$hash,
					gmdate( 'Y-m-d H:i:s' )
				)
			);
			$holder = $wpdb->get_var( $holding );
		}
		// phpcs:enable
		if ( null !== $holder ) {
			update_option( Uplink_Key::ADOPTED_OPTION, (int) $holder, false );
		}
	}
}
