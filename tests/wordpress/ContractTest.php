<?php
/**
 * The upload route keeps the contract (contract.json in the plugin's folder): every case of the
 * upload table the local score server's test runs too gets the answer the table gives, under
 * the contract's error code, a refusal storing nothing; the route's schema is the contract's.
 */

namespace Qendral\Tests;

final class ContractTest extends ScoreTestCase {

	const CASES    = __DIR__ . '/../support/upload_cases.json';
	const CONTRACT = __DIR__ . '/../../server/wordpress/qendral-scores/contract.json';

	private static function contract(): array {
		return json_decode( file_get_contents( self::CONTRACT ), true );
	}

	/**
	 * The table's cases, each with the score they change.
	 */
	public function upload_cases(): array {
		$table = json_decode( file_get_contents( self::CASES ), true );
		$cases = array();
		foreach ( $table['cases'] as $case ) {
			$cases[ $case['name'] ] = array( $case, $table['score'] );
		}
		return $cases;
	}

	/**
	 * A case's body, built as the table's description says.
	 *
	 * @param array $case  The case.
	 * @param array $score The score's members, [name, JSON text] in order.
	 */
	private static function body( array $case, array $score ): string {
		$members = array_column( $score, 1, 0 );
		foreach ( array_intersect_key( $case['set'] ?? array(), $members ) as $name => $text ) {
			$members[ $name ] = $text;
		}
		foreach ( $case['drop'] ?? array() as $name ) {
			unset( $members[ $name ] );
		}
		// Each name goes in quotes as the table gives it (raw: it may hold what is not UTF-8).
		$pairs = array();
		foreach ( $members as $name => $text ) {
			$pairs[] = '"' . $name . '": ' . $text;
		}
		foreach ( $case['add'] ?? array() as list( $name, $text ) ) {
			$pairs[] = '"' . $name . '": ' . $text;
		}
		$body = ( $case['body'] ?? '{' . implode( ', ', $pairs ) . '}' ) . ( $case['append'] ?? '' );
		if ( 'latin-1' === ( $case['encoding'] ?? 'utf-8' ) ) {
			$body = mb_convert_encoding( $body, 'ISO-8859-1', 'UTF-8' );
		}
		if ( isset( $case['cut_to'] ) ) {
			$body = substr( $body, 0, $case['cut_to'] );
		}
		return isset( $case['pad_to'] ) ? str_pad( $body, $case['pad_to'], ' ', STR_PAD_LEFT ) : $body;
	}

	/**
	 * A case's request headers: the desktop's, changed as the case says.
	 *
	 * @param array $case The case.
	 */
	private static function headers( array $case ): array {
		$key     = self::contract()['key']['header'];
		$headers = array(
			'Content-Type' => 'application/json',
			$key           => self::$key,
		);
		foreach ( $case['headers'] ?? array() as $name => $value ) {
			$headers[ $name ] = null === $value ? null : str_replace( '{key}', self::$key, $value );
		}
		$lines = array();
		foreach ( $headers as $name => $value ) {
			// curl leaves out a header given with nothing after its colon, and sends an empty one
			// given with a semicolon.
			$lines[] = null === $value ? "{$name}:" : ( '' === $value ? "{$name};" : "{$name}: {$value}" );
		}
		return $lines;
	}

	/**
	 * @dataProvider upload_cases
	 */
	public function test_each_upload_of_the_table_gets_its_answer( array $case, array $score ): void {
		$before = self::rows();
		$answer = Site::request( 'POST', Site::ROUTE, self::headers( $case ), self::body( $case, $score ) );
		$this->assertSame( $case['status'], $answer['status'], $answer['body'] );
		$this->assertStringStartsWith( 'application/json', $answer['headers']['content-type'] );
		$got = json_decode( $answer['body'], true );
		if ( 200 === $case['status'] ) {
			$this->assertSame( array( 'id', 'rank' ), array_keys( $got ), $answer['body'] );
			$this->assertNotNull( self::row( $got['id'] ) );
			return;
		}
		$codes = array_column( self::contract()['errors']['list'], 'code', 'status' );
		$this->assertSame( $codes[ $case['status'] ], $got['code'], $answer['body'] );
		$this->assertSame( $case['member'] ?? null, $got['data']['member'] ?? null, $answer['body'] );
		if ( isset( $case['member'] ) ) {
			$this->assertStringContainsString( $case['member'], $got['message'] );
		}
		$this->assertSame( $before, self::rows() );
	}

	/**
	 * The route describes its body (OPTIONS) by the contract: its members in order, their types
	 * and bounds, the timestamps' pattern, and a pattern for the operative id that refuses
	 * exactly the contract's characters.
	 */
	public function test_the_routes_schema_is_the_contracts(): void {
		$answer = Site::request( 'OPTIONS', Site::ROUTE );
		$this->assertSame( 200, $answer['status'], $answer['body'] );
		$schema   = json_decode( $answer['body'], true )['schema'];
		$contract = self::contract();
		$members  = array_column( $contract['members'], null, 'name' );
		$this->assertSame( array_keys( $members ), $schema['required'] );
		$this->assertSame( array_keys( $members ), array_keys( $schema['properties'] ) );
		$this->assertFalse( $schema['additionalProperties'] );
		foreach ( $members as $name => $member ) {
			$property = $schema['properties'][ $name ];
			if ( 'number' === $member['type'] ) {
				$this->assertSame( array( 'number', $member['minimum'], $member['maximum'] ), array( $property['type'], $property['minimum'], $property['maximum'] ), $name );
			} elseif ( 'timestamp' === $member['type'] ) {
				$this->assertSame( $contract['timestamp']['pattern'], $property['pattern'], $name );
			}
		}
		$this->assertSame( array( 'desktop' ), $schema['properties']['source']['enum'] );
		$username = $schema['properties']['username'];
		$this->assertSame( array( 1, 64 ), array( $username['minLength'], $username['maxLength'] ) );
		// The pattern, as a JSON Schema validator reads it, against every code point of the BMP
		// but the surrogates.
		$pattern = '/' . preg_replace( '/\\\\u([0-9a-f]{4})/', '\\x{$1}', $username['pattern'] ) . '/uD'; // D: $ at the very end, as JSON Schema reads it
		$refused = array();
		for ( $code = 0; $code <= 0xFFFF; ++$code ) {
			if ( $code < 0xD800 || $code > 0xDFFF ) {
				if ( 1 !== preg_match( $pattern, mb_chr( $code, 'UTF-8' ) ) ) {
					$refused[] = $code;
				}
			}
		}
		$expected = array_merge( range( 0x00, 0x1F ), range( 0x7F, 0x9F ), range( 0x202A, 0x202E ), range( 0x2066, 0x2069 ) );
		$this->assertSame( $expected, $refused );
	}
}
