<?php
/**
 * The upload body: a JSON object of exactly the eight members the desktop sends, each checked.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

use WP_Error;

defined( 'ABSPATH' ) || exit;

/**
 * Parses and checks an upload body.
 */
final class Score_Body {

	/** The largest body taken, in bytes. */
	const MAX_BYTES = 8192;

	/**
	 * How far the end may read before the start. The desktop sends local times, and when the
	 * clocks go back an hour in autumn a mission's end can read up to an hour before its start.
	 */
	const CLOCK_CHANGE_SECONDS = 2 * HOUR_IN_SECONDS;

	const MEMBERS = array( 'username', 'wpm', 'accuracy', 'source', 'cpu_load', 'ram_load', 'start_time', 'end_time' );

	/**
	 * What an operative id may not hold: the C0 and C1 controls and DEL (NUL and ESC would go
	 * raw into the board's HTML), and the bidirectional embeddings, overrides and isolates,
	 * which reorder what is shown after them. Zero-width joiners, which some scripts need, are
	 * taken.
	 */
	const REFUSED_IN_USERNAME = '/[\x{0}-\x{1F}\x{7F}-\x{9F}\x{202A}-\x{202E}\x{2066}-\x{2069}]/u';

	/** The body's description, for the route's schema. */
	public static function schema(): array {
		$number = array( 'type' => 'number' );
		$time   = array(
			'type'        => 'string',
			'pattern'     => '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$',
			'description' => __( 'Local time, written YYYY-MM-DD HH:MM:SS.', 'qendral-scores' ),
		);
		return array(
			'$schema'              => 'http://json-schema.org/draft-04/schema#',
			'title'                => 'qendral-score',
			'type'                 => 'object',
			'additionalProperties' => false,
			'required'             => self::MEMBERS,
			'properties'           => array(
				'username'   => array(
					'type'      => 'string',
					'minLength' => 1,
					'maxLength' => 64,
					'pattern'   => '^[^\\u0000-\\u001f\\u007f-\\u009f\\u202a-\\u202e\\u2066-\\u2069]*$',
				),
				'wpm'        => $number + array(
					'minimum' => 0,
					'maximum' => 1000,
				),
				'accuracy'   => $number + array(
					'minimum' => 0,
					'maximum' => 100,
				),
				'source'     => array(
					'type' => 'string',
					'enum' => array( 'desktop' ),
				),
				'cpu_load'   => $number + array(
					'minimum' => 0,
					'maximum' => 100,
				),
				'ram_load'   => $number + array(
					'minimum' => 0,
					'maximum' => 100,
				),
				'start_time' => $time,
				'end_time'   => $time,
			),
		);
	}

	/**
	 * The checked score in `$body`, or a 400 error naming the first member at fault ("body" when
	 * the body as a whole is not a JSON object).
	 *
	 * @param string $body The raw request body.
	 * @return array|WP_Error
	 */
	public static function parse( string $body ) {
		$score = json_decode( $body, true, 64 );
		if ( JSON_ERROR_UTF8 === json_last_error() ) {
			return self::invalid( self::member_with_invalid_utf8( $body ), __( 'is not valid UTF-8', 'qendral-scores' ) );
		}
		if ( JSON_ERROR_UTF16 === json_last_error() ) {
			return self::invalid( 'body', __( 'holds an unpaired UTF-16 surrogate escape', 'qendral-scores' ) );
		}
		if ( JSON_ERROR_NONE !== json_last_error() ) {
			return self::invalid( 'body', __( 'is not JSON', 'qendral-scores' ) );
		}
		if ( ! is_array( $score ) || '{' !== substr( ltrim( $body, " \t\r\n" ), 0, 1 ) ) {
			return self::invalid( 'body', __( 'is not a JSON object', 'qendral-scores' ) );
		}
		$names = self::member_names( $body );
		foreach ( array_count_values( $names ) as $name => $count ) {
			if ( $count > 1 ) {
				return self::invalid( (string) $name, __( 'appears more than once', 'qendral-scores' ) );
			}
		}
		foreach ( $names as $name ) {
			if ( ! in_array( $name, self::MEMBERS, true ) ) {
				return self::invalid( $name, __( 'is not a member of a score', 'qendral-scores' ) );
			}
		}
		foreach ( self::MEMBERS as $name ) {
			if ( ! array_key_exists( $name, $score ) ) {
				return self::invalid( $name, __( 'is missing', 'qendral-scores' ) );
			}
			$fault = self::fault( $name, $score[ $name ] );
			if ( null !== $fault ) {
				return self::invalid( $name, $fault );
			}
		}
		if ( self::seconds( $score['end_time'] ) < self::seconds( $score['start_time'] ) - self::CLOCK_CHANGE_SECONDS ) {
			return self::invalid( 'end_time', __( 'is more than two hours before start_time', 'qendral-scores' ) );
		}
		return $score;
	}

	/**
	 * A checked timestamp as seconds, read as UTC: only differences are taken from it.
	 *
	 * @param string $time A timestamp that passed time_fault().
	 */
	private static function seconds( string $time ): int {
		return \DateTimeImmutable::createFromFormat( '!Y-m-d H:i:s', $time, new \DateTimeZone( 'UTC' ) )->getTimestamp();
	}

	/**
	 * What is wrong with one member's value, or null.
	 *
	 * @param string $name  The member.
	 * @param mixed  $value Its decoded value.
	 */
	private static function fault( string $name, $value ): ?string {
		switch ( $name ) {
			case 'username':
				if ( ! is_string( $value ) ) {
					return __( 'must be a string', 'qendral-scores' );
				}
				$length = mb_strlen( $value, 'UTF-8' );
				if ( $length < 1 || $length > 64 ) {
					return __( 'must be 1 to 64 characters', 'qendral-scores' );
				}
				return 1 === preg_match( self::REFUSED_IN_USERNAME, $value ) ? __( 'must not hold control characters or bidirectional formatting characters', 'qendral-scores' ) : null;
			case 'source':
				return 'desktop' === $value ? null : __( 'must be "desktop"', 'qendral-scores' );
			case 'wpm':
				return self::number_fault( $value, 0, 1000 );
			case 'accuracy':
			case 'cpu_load':
			case 'ram_load':
				return self::number_fault( $value, 0, 100 );
			default: // start_time, end_time.
				return self::time_fault( $value );
		}
	}

	/**
	 * A JSON number (not a string, not a boolean) that is finite and within the bounds.
	 *
	 * @param mixed $value The value.
	 * @param float $low   The smallest allowed.
	 * @param float $high  The largest allowed.
	 */
	private static function number_fault( $value, $low, $high ): ?string {
		if ( ! is_int( $value ) && ! is_float( $value ) ) {
			return __( 'must be a number', 'qendral-scores' );
		}
		// A literal such as 1e999 decodes to infinity.
		if ( ! is_finite( (float) $value ) || $value < $low || $value > $high ) {
			/* translators: 1: the smallest value allowed, 2: the largest */
			return sprintf( __( 'must be a finite number from %1$s to %2$s', 'qendral-scores' ), $low, $high );
		}
		return null;
	}

	/**
	 * A real date and time written as %Y-%m-%d %H:%M:%S, within what the table can hold.
	 *
	 * @param mixed $value The value.
	 */
	private static function time_fault( $value ): ?string {
		if ( ! is_string( $value ) || 1 !== preg_match( '/\A[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\z/', $value ) ) {
			return __( 'must be a timestamp of the form YYYY-MM-DD HH:MM:SS', 'qendral-scores' );
		}
		$parsed = \DateTimeImmutable::createFromFormat( '!Y-m-d H:i:s', $value, new \DateTimeZone( 'UTC' ) );
		if ( ! $parsed || $parsed->format( 'Y-m-d H:i:s' ) !== $value || $value < '1000-01-01 00:00:00' ) {
			return __( 'is not a valid date and time', 'qendral-scores' );
		}
		return null;
	}

	/**
	 * The names of the object's own members in the order written, duplicates included (PHP's
	 * decoder keeps only the last of a repeated name). `$body` is known to be a valid JSON object.
	 *
	 * @param string $body The body.
	 * @return string[]
	 */
	private static function member_names( string $body ): array {
		$names     = array();
		$depth     = 0;
		$expecting = false;
		$length    = strlen( $body );
		for ( $i = 0; $i < $length; ++$i ) {
			$c = $body[ $i ];
			if ( '"' === $c ) {
				$start = $i;
				$i     = self::string_end( $body, $i );
				if ( 1 === $depth && $expecting ) {
					$names[] = json_decode( substr( $body, $start, $i - $start + 1 ) );
				}
				$expecting = false;
			} elseif ( '{' === $c || '[' === $c ) {
				++$depth;
				$expecting = '{' === $c && 1 === $depth;
			} elseif ( '}' === $c || ']' === $c ) {
				--$depth;
			} elseif ( ',' === $c && 1 === $depth ) {
				$expecting = true;
			}
		}
		return $names;
	}

	/**
	 * Where the JSON string opening at `$start` closes: the index of its closing quote.
	 *
	 * @param string $body  The body.
	 * @param int    $start The index of the opening quote.
	 */
	private static function string_end( string $body, int $start ): int {
		$length = strlen( $body );
		$at     = $start + 1;
		while ( $at < $length && '"' !== $body[ $at ] ) {
			$at += '\\' === $body[ $at ] ? 2 : 1;
		}
		return $at;
	}

	/**
	 * The first member whose value holds bytes that are not UTF-8, or "body" when none can be
	 * told (the fault is in a name, or the body is no object).
	 *
	 * @param string $body The body.
	 */
	private static function member_with_invalid_utf8( string $body ): string {
		$ignored     = json_decode( $body, true, 64, JSON_INVALID_UTF8_IGNORE );
		$substituted = json_decode( $body, true, 64, JSON_INVALID_UTF8_SUBSTITUTE );
		if ( is_array( $ignored ) && is_array( $substituted ) ) {
			foreach ( $substituted as $name => $value ) {
				if ( ! array_key_exists( $name, $ignored ) ) {
					return 'body';
				}
				if ( $ignored[ $name ] !== $value ) {
					return (string) $name;
				}
			}
		}
		return 'body';
	}

	/**
	 * The 400 answer for a member at fault.
	 *
	 * @param string $member The member, or "body".
	 * @param string $what   What is wrong with it.
	 */
	private static function invalid( string $member, string $what ): WP_Error {
		return new WP_Error(
			'qendral_invalid_score',
			/* translators: 1: a member of the upload's JSON body, as written there, 2: what is wrong with it */
			sprintf( __( '%1$s %2$s.', 'qendral-scores' ), $member, $what ),
			array(
				'status' => 400,
				'member' => $member,
			)
		);
	}
}
