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

	const MEMBERS = array( 'username', 'wpm', 'accuracy', 'source', 'cpu_load', 'ram_load', 'start_time', 'end_time' );

	/** The body's description, for the route's schema. */
	public static function schema(): array {
		$number = array( 'type' => 'number' );
		$time   = array(
			'type'        => 'string',
			'pattern'     => '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$',
			'description' => 'Local time, %Y-%m-%d %H:%M:%S.',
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
				),
				'wpm'        => $number + array(
					'minimum' => 0,
					'maximum' => 1000,
				),
				'accuracy'   => $number + array( 'maximum' => 100 ),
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
			return self::invalid( self::member_with_invalid_utf8( $body ), 'is not valid UTF-8' );
		}
		if ( JSON_ERROR_UTF16 === json_last_error() ) {
			return self::invalid( 'body', 'holds an unpaired UTF-16 surrogate escape' );
		}
		if ( JSON_ERROR_NONE !== json_last_error() ) {
			return self::invalid( 'body', 'is not JSON' );
		}
		if ( ! is_array( $score ) || '{' !== substr( ltrim( $body, " \t\r\n" ), 0, 1 ) ) {
			return self::invalid( 'body', 'is not a JSON object' );
		}
		$names = self::member_names( $body );
		foreach ( array_count_values( $names ) as $name => $count ) {
			if ( $count > 1 ) {
				return self::invalid( (string) $name, 'appears more than once' );
			}
		}
		foreach ( $names as $name ) {
			if ( ! in_array( $name, self::MEMBERS, true ) ) {
				return self::invalid( $name, 'is not a member of a score' );
			}
		}
		foreach ( self::MEMBERS as $name ) {
			if ( ! array_key_exists( $name, $score ) ) {
				return self::invalid( $name, 'is missing' );
			}
			$fault = self::fault( $name, $score[ $name ] );
			if ( null !== $fault ) {
				return self::invalid( $name, $fault );
			}
		}
		if ( $score['end_time'] < $score['start_time'] ) {
			return self::invalid( 'end_time', 'is before start_time' );
		}
		return $score;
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
					return 'must be a string';
				}
				$length = mb_strlen( $value, 'UTF-8' );
				return ( $length < 1 || $length > 64 ) ? 'must be 1 to 64 characters' : null;
			case 'source':
				return 'desktop' === $value ? null : 'must be "desktop"';
			case 'wpm':
				return self::number_fault( $value, 0, 1000 );
			case 'accuracy':
				return self::number_fault( $value, null, 100 );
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
	 * @param mixed      $value The value.
	 * @param float|null $low   The smallest allowed, or null for none.
	 * @param float      $high  The largest allowed.
	 */
	private static function number_fault( $value, $low, $high ): ?string {
		if ( ! is_int( $value ) && ! is_float( $value ) ) {
			return 'must be a number';
		}
		// A literal such as 1e999 decodes to infinity.
		if ( ! is_finite( (float) $value ) || ( null !== $low && $value < $low ) || $value > $high ) {
			return null === $low ? "must be a finite number of at most {$high}" : "must be a finite number from {$low} to {$high}";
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
			return 'must be a timestamp of the form YYYY-MM-DD HH:MM:SS';
		}
		$parsed = \DateTimeImmutable::createFromFormat( '!Y-m-d H:i:s', $value, new \DateTimeZone( 'UTC' ) );
		if ( ! $parsed || $parsed->format( 'Y-m-d H:i:s' ) !== $value || $value < '1000-01-01 00:00:00' ) {
			return 'is not a valid date and time';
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
				for ( ++$i; $i < $length && '"' !== $body[ $i ]; ++$i ) {
					if ( '\\' === $body[ $i ] ) {
						++$i;
					}
				}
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
			sprintf( '%s %s.', $member, $what ),
			array(
				'status' => 400,
				'member' => $member,
			)
		);
	}
}
