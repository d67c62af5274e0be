<?php
/**
 * Deactivating keeps every score, desktop and setting; deleting the plugin (WordPress runs its
 * uninstall.php in a request of its own, the plugin inactive, none of its code loaded) leaves
 * no table, no option and no counter behind, the desktops' table included, and the plugin
 * installed again starts with no desktop. Runs last: it ends with the plugin active again, on
 * an empty table.
 */

namespace Qendral\Tests;

use Qendral\Scores\Rate_Limit;
use Qendral\Scores\Desktops;
use Qendral\Scores\Uplink_Key;
use Qendral\Scores\Version_Text;
use Qendral\Scores\Tables;

final class UninstallTest extends ScoreTestCase {

	const PLUGIN = 'qendral-scores/qendral-scores.php';

	private static function leftovers(): array {
		global $wpdb;
		wp_cache_flush();
		return array(
			'tables'  => $wpdb->get_col( $wpdb->prepare( 'SHOW TABLES LIKE %s', '%qendral%' ) ),
			'options' => $wpdb->get_col( $wpdb->prepare( "SELECT option_name FROM {$wpdb->options} WHERE option_name LIKE %s", '%qendral%' ) ),
		);
	}

	/**
	 * Runs `$code` as WordPress would in a request of its own; asserts it ran cleanly.
	 *
	 * @param string $code PHP statements.
	 */
	private function in_a_fresh_process( string $code ): void {
		$run = Site::php( 'require_once ABSPATH . "wp-admin/includes/plugin.php"; ' . $code );
		$this->assertSame( array( 0, '' ), array( $run['status'], $run['output'] ), $run['output'] );
	}

	/** How many sites the network below has: more than WordPress lists in one go. */
	const NETWORK_SITES = 130;

	/**
	 * A network of its own (multisite) on the site's database, under the table prefix `net_`,
	 * with WordPress's and the plugin's files of the site: the file for
	 * Site::php()-like processes to load in place of wp-load.php.
	 */
	private static function network_config(): string {
		$config = tempnam( sys_get_temp_dir(), 'qendral-network-' );
		$values = array_map( 'var_export', array( DB_NAME, DB_USER, DB_PASSWORD, DB_HOST, WP_CONTENT_DIR, ABSPATH, home_url(), home_url() ), array_fill( 0, 8, true ) );
		file_put_contents(
			$config,
			vsprintf(
				'<?php
define( "DB_NAME", %s ); define( "DB_USER", %s ); define( "DB_PASSWORD", %s ); define( "DB_HOST", %s );
define( "DB_CHARSET", "utf8mb4" ); define( "DB_COLLATE", "" );
$table_prefix = "net_";
define( "WP_CONTENT_DIR", %s );
define( "WP_HTTP_BLOCK_EXTERNAL", true );
define( "DISABLE_WP_CRON", true );
if ( getenv( "QENDRAL_NETWORK_READY" ) ) {
	define( "MULTISITE", true ); define( "SUBDOMAIN_INSTALL", false ); define( "DOMAIN_CURRENT_SITE", "localhost" );
	define( "PATH_CURRENT_SITE", "/" ); define( "SITE_ID_CURRENT_SITE", 1 ); define( "BLOG_ID_CURRENT_SITE", 1 );
}
define( "ABSPATH", %s );
define( "WP_HOME", %s ); define( "WP_SITEURL", %s );
require_once ABSPATH . "wp-settings.php";
',
				$values
			)
		);
		return $config;
	}

	/**
	 * Runs `$code` in a PHP process of its own on the network; asserts it ran cleanly.
	 *
	 * @param string $config The network's configuration.
	 * @param string $code   PHP statements, run after it is loaded.
	 * @param bool   $ready  Whether the network is installed (the process loads it as a network).
	 */
	private function on_the_network( string $config, string $code, bool $ready = true ): string {
		$script = tempnam( sys_get_temp_dir(), 'qendral-php-' );
		file_put_contents( $script, '<?php ' . ( $ready ? '' : 'define( "WP_INSTALLING", true ); function wp_new_blog_notification() {} ' ) . 'require ' . var_export( $config, true ) . '; ' . $code );
		exec( ( $ready ? 'QENDRAL_NETWORK_READY=1 ' : '' ) . 'php ' . escapeshellarg( $script ) . ' 2>&1', $output, $status );
		unlink( $script );
		$this->assertSame( 0, $status, implode( "\n", $output ) );
		return implode( "\n", $output );
	}

	public function test_uninstalling_from_a_network_empties_every_site(): void {
		global $wpdb;
		$config = self::network_config();
		try {
			$this->on_the_network(
				$config,
				'require_once ABSPATH . "wp-admin/includes/upgrade.php"; require_once ABSPATH . "wp-admin/includes/network.php";
				wp_install( "Network", "admin", "admin@localhost.localdomain", false, "", wp_generate_password( 16, false ) );
				global $wpdb;
				foreach ( $wpdb->tables( "ms_global" ) as $table => $prefixed ) { $wpdb->$table = $prefixed; }
				install_network();
				$made = populate_network( 1, "localhost", "admin@localhost.localdomain", "Network", "/", false );
				if ( is_wp_error( $made ) ) { echo $made->get_error_message(); exit( 1 ); }',
				false
			);
			// Every site with the plugin's tables and options, as the plugin active on the
			// network makes them (each a copy of the first site's).
			$this->on_the_network(
				$config,
				'global $wpdb;
				require_once WP_CONTENT_DIR . "/plugins/qendral-scores/includes/load.php";
				\Qendral\Scores\Schema::install();
				for ( $site = 2; $site <= ' . self::NETWORK_SITES . '; ++$site ) {
					$wpdb->insert( $wpdb->blogs, array( "site_id" => 1, "domain" => "localhost", "path" => "/site-$site/", "registered" => current_time( "mysql" ), "last_updated" => current_time( "mysql" ) ) );
					$prefix = $wpdb->get_blog_prefix( $wpdb->insert_id );
					$wpdb->query( "CREATE TABLE {$prefix}options LIKE {$wpdb->base_prefix}options" );
					$wpdb->query( "INSERT INTO {$prefix}options SELECT * FROM {$wpdb->base_prefix}options WHERE option_name LIKE \"qendral%\"" );
					foreach ( \Qendral\Scores\Schema::tables() as $table ) {
						$wpdb->query( "CREATE TABLE " . $prefix . substr( $table, strlen( $wpdb->base_prefix ) ) . " LIKE {$table}" );
					}
				}'
			);
			$sites_with_tables = fn() => count( array_unique( array_map( fn( $table ) => preg_replace( '/qendral_.*/', '', $table ), $wpdb->get_col( "SHOW TABLES LIKE 'net\\_%qendral\\_%'" ) ) ) );
			$this->assertSame( self::NETWORK_SITES, $sites_with_tables() );

			$this->on_the_network( $config, 'require_once ABSPATH . "wp-admin/includes/plugin.php"; uninstall_plugin( "' . self::PLUGIN . '" );' );
			$this->assertSame( 0, $sites_with_tables() );
			$options = array();
			foreach ( $wpdb->get_col( "SHOW TABLES LIKE 'net\\_%options'" ) as $table ) {
				$options = array_merge( $options, $wpdb->get_col( "SELECT option_name FROM {$table} WHERE option_name LIKE 'qendral%'" ) );
			}
			$this->assertSame( array(), $options );
		} finally {
			foreach ( $wpdb->get_col( "SHOW TABLES LIKE 'net\\_%'" ) as $table ) {
				$wpdb->query( "DROP TABLE `{$table}`" );
			}
			unlink( $config );
		}
	}

	public function test_deactivating_keeps_the_data_and_uninstalling_removes_it(): void {
		$id = $this->accepted( self::score( array( 'username' => 'BEFORE_UNINSTALL' ) ) )['id'];
		update_option( Version_Text::OPTION, '1.2' );
		update_option( Rate_Limit::OPTION, 5 );
		Site::upload( self::json( self::score() ), self::$key );
		global $wpdb;
		$this->assertSame( '1', $wpdb->get_var( 'SELECT COUNT(*) FROM ' . Tables::name( 'rate_counters' ) ), 'a rate-limit counter' );
		$old_key = self::$key;
		// A site that never loaded this version since an update still has the single key.
		update_option( Uplink_Key::SINGLE_KEY_OPTION, Uplink_Key::digest( Uplink_Key::generate() ), false );

		$this->in_a_fresh_process( 'deactivate_plugins( "' . self::PLUGIN . '" );' );
		wp_cache_flush();
		$this->assertFalse( is_plugin_active( self::PLUGIN ) );
		$this->assertSame( 'BEFORE_UNINSTALL', self::row( $id )['username'] );
		$this->assertSame( '1.2', get_option( Version_Text::OPTION ) );
		$this->assertTrue( Desktops::any_in_use() );
		// Inactive, the route is gone.
		$this->assertSame( 404, Site::upload( self::json( self::score() ), self::$key )['status'] );

		// What a later version added, as a site rolled back to this one has it.
		$wpdb->query( 'CREATE TABLE ' . $wpdb->prefix . 'qendral_of_a_later_version (id int)' );
		update_option( 'qendral_scores_of_a_later_version', 'x', false );

		$this->in_a_fresh_process( 'uninstall_plugin( "' . self::PLUGIN . '" );' );
		$this->assertSame(
			array(
				'tables'  => array(),
				'options' => array(),
			),
			self::leftovers()
		);

		// Installed again, it starts empty and refuses every upload, the old key's too, until
		// a desktop is added.
		$this->in_a_fresh_process( 'if ( null !== activate_plugin( "' . self::PLUGIN . '" ) ) { exit( 1 ); }' );
		$this->assertSame( 0, self::rows() );
		$this->assertFalse( Desktops::any_in_use() );
		$this->assertSame( 401, Site::upload( self::json( self::score() ), $old_key )['status'] );
		update_option( Rate_Limit::OPTION, 0 );
		self::$key = self::new_desktop( 'after reinstalling' )['key'];
		$this->accepted( self::score() );
		$this->assertSame( 1, self::rows() );
	}
}
