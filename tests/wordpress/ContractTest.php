<?php
/**
 * The upload route keeps the contract (contract.json in the plugin's folder): the route's
 * schema is the contract's.
 */

namespace Qendral\Tests;

final class ContractTest extends ScoreTestCase {

	const CONTRACT = __DIR__ . '/../../server/wordpress/qendral-scores/contract.json';

	private static function contract(): array {
		return json_decode( file_get_contents( self::CONTRACT ), true );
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
