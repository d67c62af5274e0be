<?php
/**
 * The upload body: a JSON object of exactly the members the desktop sends, each checked as the
 * contract says.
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

	/**
	 * The body's description, for the route's schema: the contract's members, their types and
	 * bounds. A timestamp is a string of the contract's pattern.
	 */
	public static function schema(): array {
		$properties = array();
		foreach ( Contract::members() as $name => $member ) {
			$properties[ $name ] = self::member_schema( $member );
		}
		return array(
			'$schema'              => 'http://json-schema.org/draft-04/schema#',
			'title'                => 'qendral-score',
			'type'                 => 'object',
			'additionalProperties' => false,
			'required'             => array_keys( $properties ),
			'properties'           => $properties,
		);
	}

	/**
	 * One member's schema.
	 *
	 * @param array $member A member of the contract.
	 */
	private static function member_schema( array $member ): array {
		if ( 'number' === $member['type'] ) {
			return array(
				'type'    => 'number',
				'minimum' => $member['minimum'],
				'maximum' => $member['maximum'],
			);
		}
		if ( 'timestamp' === $member['type'] ) {
			return array(
				'type'        => 'string',
				'pattern'     => Contract::timestamp()['pattern'],
				'description' => __( 'Local time, written YYYY-MM-DD HH:MM:SS.', 'qendral-scores' ),
			);
		}
		if ( isset( $member['enum'] ) ) {
			return array(
				'type' => 'string',
				'enum' => $member['enum'],
			);
		}
		$schema = array(
			'type'      => 'string',
			'minLength' => $member['min_length'],
			'maxLength' => $member['max_length'],
		);
		// The refused characters as JSON Schema's (ECMAScript's) \u escapes.
		$refused = '';
		foreach ( Contract::refused_ranges( $member ) as list( $first, $last ) ) {
			$refused .= sprintf( '\\u%04x-\\u%04x', $first, $last );
		}
		if ( '' !== $refused ) {
			$schema['pattern'] = '^[^' . $refused . ']*$';
		}
		return $schema;
	}

	/**
	 * The checked score in `$body`, or a 400 error naming the first member at fault ("body" when
	 * the body as a whole is not a JSON object).
	 *
	 * @param string $body The raw request body.
	 * @return array|WP_Error
	 */
	public static function parse( string $body ) {
		$score = json_decode( $body, true, Contract::json_depth() );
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
		$members = Contract::members();
		$names   = self::member_names( $body );
		foreach ( array_count_values( $names ) as $name => $count ) {
			if ( $count > 1 ) {
				return self::invalid( (string) $name, __( 'appears more than once', 'qendral-scores' ) );
			}
		}
		foreach ( $names as $name ) {
			if ( ! isset( $members[ $name ] ) ) {
				return self::invalid( $name, __( 'is not a member of a score', 'qendral-scores' ) );
			}
		}
		foreach ( $members as $name => $member ) {
			if ( ! array_key_exists( $name, $score ) ) {
				return self::invalid( $name, __( 'is missing', 'qendral-scores' ) );
			}
			$fault = self::fault( $member, $score[ $name ] );
			if ( null !== $fault ) {
				return self::invalid( $name, $fault );
			}
		}
		$hours = Contract::timestamp()['end_before_start_hours'];
		if ( self::seconds( $score['end_time'] ) < self::seconds( $score['start_time'] ) - $hours * HOUR_IN_SECONDS ) {
			return self::invalid(
				'end_time',
				/* translators: 1: a number of hours, 2: the member start_time, as written in the body */
				sprintf( _n( 'is more than %1$d hour before %2$s', 'is more than %1$d hours before %2$s', $hours, 'qendral-scores' ), $hours, 'start_time' )
			);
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
	 * @param array $member The member, as the contract gives it.
	 * @param mixed $value  Its decoded value.
	 */
	private static function fault( array $member, $value ): ?string {
		switch ( $member['type'] ) {
			case 'number':
				return self::number_fault( $value, $member['minimum'], $member['maximum'] );
			case 'timestamp':
				return self::time_fault( $value );
			default:
				return self::text_fault( $member, $value );
		}
	}

	/**
	 * A string: one of the member's values when it lists them, else of its length in characters
	 * and without its refused characters.
	 *
	 * @param array $member The member.
	 * @param mixed $value  The value.
	 */
	private static function text_fault( array $member, $value ): ?string {
		if ( isset( $member['enum'] ) ) {
			/* translators: %s: the value allowed, in quotes */
			return in_array( $value, $member['enum'], true ) ? null : sprintf( __( 'must be %s', 'qendral-scores' ), '"' . implode( '", "', $member['enum'] ) . '"' );
		}
		if ( ! is_string( $value ) ) {
			return __( 'must be a string', 'qendral-scores' );
		}
		$length = mb_strlen( $value, 'UTF-8' );
		if ( $length < $member['min_length'] || $length > $member['max_length'] ) {
			/* translators: 1: the fewest characters allowed, 2: the most */
			return sprintf( __( 'must be %1$d to %2$d characters', 'qendral-scores' ), $member['min_length'], $member['max_length'] );
		}
		$refused = Contract::refused_class( $member );
		if ( '' !== $refused && 1 === preg_match( '/' . $refused . '/u', $value ) ) {
			return __( 'must not hold control characters or bidirectional formatting characters', 'qendral-scores' );
		}
		return null;
	}

	/**
	 * A JSON number (not a string, not a boolean) that is finite and within the bounds.
	 *
	 * @param mixed     $value The value.
	 * @param int|float $low   The smallest allowed.
	 * @param int|float $high  The largest allowed.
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
	 * A real date and time written as the contract's pattern, no earlier than its earliest (what
	 * the table can hold).
	 *
	 * @param mixed $value The value.
	 */
	private static function time_fault( $value ): ?string {
		if ( ! is_string( $value ) || 1 !== preg_match( Contract::timestamp_regex(), $value ) ) {
			return __( 'must be a timestamp of the form YYYY-MM-DD HH:MM:SS', 'qendral-scores' );
		}
		$parsed = \DateTimeImmutable::createFromFormat( '!Y-m-d H:i:s', $value, new \DateTimeZone( 'UTC' ) );
		if ( ! $parsed || $parsed->format( 'Y-m-d H:i:s' ) !== $value || $value < Contract::timestamp()['earliest'] ) {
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
		$ignored     = json_decode( $body, true, Contract::json_depth(), JSON_INVALID_UTF8_IGNORE );
		$substituted = json_decode( $body, true, Contract::json_depth(), JSON_INVALID_UTF8_SUBSTITUTE );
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
			Contract::error_code( 400 ),
			/* translators: 1: a member of the upload's JSON body, as written there, 2: what is wrong with it */
			sprintf( __( '%1$s %2$s.', 'qendral-scores' ), $member, $what ),
			array(
				'status' => 400,
				'member' => $member,
			)
		);
	}
}
