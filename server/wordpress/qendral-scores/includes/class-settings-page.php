<?php
/**
 * Settings -> Qendral scores: the overview and the export, the desktops and their keys, the
 * latest version, the rate limit and the recent scores. Every action checks its nonce and manage_options, and answers with a redirect, so
 * that reloading the page it leads to repeats nothing.
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The plugin's one admin page.
 */
final class Settings_Page {

	const SLUG       = 'qendral-scores';
	const CAPABILITY = 'manage_options';

	/** The query argument by which a redirect names what was done. */
	const DONE = 'qendral_done';

	/** The query argument that names the page of the desktops' list. */
	const DESKTOPS_PAGE = 'desktops_page';

	/**
	 * The desktop added by the request before this one, with its key, shown once in this
	 * answer and kept nowhere: `desktop` (its row) and `key`.
	 *
	 * @var array|null
	 */
	private static $new_desktop = null;

	/**
	 * A refused form, shown again: field => what was typed.
	 *
	 * @var string[]
	 */
	private static $typed = array();

	/**
	 * Why the typed values were refused: field => message.
	 *
	 * @var string[]
	 */
	private static $refused = array();

	/**
	 * The labels of the fields the page's forms have.
	 *
	 * @param string $field latest_version, rate_limit or desktop_name.
	 */
	private static function label( string $field ): string {
		switch ( $field ) {
			case 'latest_version':
				return __( 'Latest desktop version', 'qendral-scores' );
			case 'rate_limit':
				return __( 'Uploads per minute from one address', 'qendral-scores' );
			default:
				return __( 'Desktop name', 'qendral-scores' );
		}
	}

	/**
	 * The page's address, with `$args` added.
	 *
	 * @param array $args Query arguments.
	 */
	private static function url( array $args = array() ): string {
		return add_query_arg( $args, admin_url( 'options-general.php?page=' . self::SLUG ) );
	}

	/**
	 * Adds the page under Settings; its actions run before any output.
	 */
	public static function add_menu(): void {
		$hook = add_options_page( __( 'Qendral scores', 'qendral-scores' ), __( 'Qendral scores', 'qendral-scores' ), self::CAPABILITY, self::SLUG, array( self::class, 'render' ) );
		if ( $hook ) {
			add_action( 'load-' . $hook, array( self::class, 'handle_action' ) );
		}
	}

	/**
	 * Runs a posted action after checking the capability and the action's own nonce, then
	 * redirects to the page. A GET opens the new desktop's key that an addition handed over.
	 */
	public static function handle_action(): void {
		// The page can show a new key: no copy of it in any cache.
		header( 'Cache-Control: no-store, no-cache, must-revalidate, max-age=0' );
		if ( ! isset( $_SERVER['REQUEST_METHOD'] ) || 'POST' !== $_SERVER['REQUEST_METHOD'] || ! isset( $_POST['qendral_action'] ) ) {
			self::$new_desktop = current_user_can( self::CAPABILITY ) ? self::handed_over() : null;
			return;
		}
		if ( ! current_user_can( self::CAPABILITY ) ) {
			wp_die( esc_html__( 'Sorry, you are not allowed to do that.', 'qendral-scores' ), 403 );
		}
		$action = sanitize_key( wp_unslash( $_POST['qendral_action'] ) );
		switch ( $action ) {
			case 'add_desktop':
				check_admin_referer( 'qendral_scores_add_desktop' );
				self::add_desktop();
				break;
			case 'revoke_desktop':
				$id = isset( $_POST['desktop_id'] ) ? absint( $_POST['desktop_id'] ) : 0;
				check_admin_referer( 'qendral_scores_revoke_desktop_' . $id );
				// Back to the page of the list the desktop was revoked on.
				self::redirect(
					array(
						self::DONE          => Desktops::revoke( $id ) ? 'revoked' : 'not_revoked',
						'desktop'           => $id,
						self::DESKTOPS_PAGE => isset( $_POST[ self::DESKTOPS_PAGE ] ) ? max( 1, absint( $_POST[ self::DESKTOPS_PAGE ] ) ) : 1,
					)
				);
				break;
			case 'save_settings':
				check_admin_referer( 'qendral_scores_save_settings' );
				self::save_settings();
				break;
			case 'delete_score':
				$id = isset( $_POST['score_id'] ) ? absint( $_POST['score_id'] ) : 0;
				check_admin_referer( 'qendral_scores_delete_score_' . $id );
				self::redirect(
					array(
						self::DONE => Store::delete( $id ) ? 'deleted' : 'missing',
						'score'    => $id,
					)
				);
				break;
			default:
				wp_die( esc_html__( 'Unknown action.', 'qendral-scores' ), 400 );
		}
	}

	/**
	 * Adds the desktop named in the form and hands its key over to the page the redirect leads
	 * to; a refused name is shown again with the reason, and nothing is added.
	 */
	private static function add_desktop(): void {
		// phpcs:ignore WordPress.Security.NonceVerification.Missing, WordPress.Security.ValidatedSanitizedInput.InputNotSanitized -- the caller checked the nonce; the name is checked whole by parse_name(), not filtered into another text
		self::$typed['desktop_name'] = isset( $_POST['desktop_name'] ) ? (string) wp_unslash( $_POST['desktop_name'] ) : '';
		$name                        = Desktops::parse_name( self::$typed['desktop_name'] );
		if ( is_wp_error( $name ) ) {
			self::refuse( 'desktop_name', $name );
			return;
		}
		$added = Desktops::add( $name );
		if ( is_wp_error( $added ) && 'qendral_desktop_name_taken' === $added->get_error_code() ) {
			self::refuse( 'desktop_name', $added ); // Another addition took the name a moment ago.
			return;
		}
		if ( is_wp_error( $added ) ) {
			self::redirect( array( self::DONE => 'not_added' ) );
		}
		$sealed = Key_Handover::seal( (string) wp_json_encode( $added ) );
		self::redirect( array( Key_Handover::PARAMETER => $sealed ) );
	}

	/**
	 * The desktop whose key the addition before this request handed over, and the key, when
	 * the desktop was not revoked in between; null otherwise, or on a reload.
	 */
	private static function handed_over(): ?array {
		$opened = json_decode( (string) Key_Handover::open(), true );
		if ( ! is_array( $opened ) || ! isset( $opened['id'], $opened['key'] ) ) {
			return null;
		}
		$holder = Desktops::holding( $opened['key'] );
		if ( null === $holder || (int) $holder->id !== (int) $opened['id'] ) {
			return null;
		}
		return array(
			'desktop' => Desktops::get( (int) $holder->id ),
			'key'     => (string) $opened['key'],
		);
	}

	/**
	 * Notes a refused field with the reason, for the page to show.
	 *
	 * @param string    $field  The field.
	 * @param \WP_Error $reason Why.
	 */
	private static function refuse( string $field, \WP_Error $reason ): void {
		/* translators: 1: a setting's label, 2: why the value typed for it was refused */
		self::$refused[ $field ] = sprintf( __( '%1$s: %2$s', 'qendral-scores' ), self::label( $field ), $reason->get_error_message() );
	}

	/**
	 * Saves the form whole, or nothing of it: a refused value leaves every setting as it was,
	 * and the page shows the form again with what was typed and why it was refused.
	 */
	private static function save_settings(): void {
		// phpcs:disable WordPress.Security.NonceVerification.Missing -- the caller checked the nonce
		// phpcs:disable WordPress.Security.ValidatedSanitizedInput.InputNotSanitized -- each value is checked whole against its format by parse() below, not filtered into another text
		self::$typed = array(
			'latest_version' => isset( $_POST['latest_version'] ) ? (string) wp_unslash( $_POST['latest_version'] ) : '',
			'rate_limit'     => isset( $_POST['rate_limit'] ) ? (string) wp_unslash( $_POST['rate_limit'] ) : '',
		);
		// phpcs:enable
		$values = array(
			'latest_version' => Version_Text::parse( self::$typed['latest_version'] ),
			'rate_limit'     => Rate_Limit::parse( self::$typed['rate_limit'] ),
		);
		foreach ( $values as $field => $value ) {
			if ( is_wp_error( $value ) ) {
				self::refuse( $field, $value );
			}
		}
		if ( self::$refused ) {
			return;
		}
		Version_Text::set( $values['latest_version'] );
		update_option( Rate_Limit::OPTION, $values['rate_limit'], true );
		self::redirect( array( self::DONE => 'saved' ) );
	}

	/**
	 * Ends the request with a redirect to the page (303: the browser follows it with a GET).
	 *
	 * @param array $args Query arguments naming what was done.
	 */
	private static function redirect( array $args ): void {
		wp_safe_redirect( self::url( $args ), 303 );
		exit;
	}

	/**
	 * The notices for this request: [ type, text ] each.
	 */
	private static function notices(): array {
		if ( self::$refused ) {
			return array_map( fn( $message ) => array( 'error', $message ), array_values( self::$refused ) );
		}
		// phpcs:disable WordPress.Security.NonceVerification.Recommended -- only decides which notice to show; it changes nothing
		$done = isset( $_GET[ self::DONE ] ) ? sanitize_key( wp_unslash( $_GET[ self::DONE ] ) ) : '';
		$id   = isset( $_GET['score'] ) ? absint( $_GET['score'] ) : 0;
		$desk = isset( $_GET['desktop'] ) ? Desktops::get( absint( $_GET['desktop'] ) ) : null;
		// phpcs:enable
		if ( null !== self::$new_desktop ) {
			return array();
		}
		if ( Key_Handover::named() ) {
			return array( array( 'warning', __( 'The new desktop\'s key was shown once and cannot be shown again. If it was not copied, revoke that desktop and add it again.', 'qendral-scores' ) ) );
		}
		switch ( $done ) {
			case 'saved':
				return array( array( 'success', __( 'Settings saved.', 'qendral-scores' ) ) );
			case 'deleted':
				/* translators: %d: a score's id */
				return array( array( 'success', sprintf( __( 'Score %d was deleted.', 'qendral-scores' ), $id ) ) );
			case 'missing':
				/* translators: %d: a score's id */
				return array( array( 'error', sprintf( __( 'There is no score %d.', 'qendral-scores' ), $id ) ) );
			case 'revoked':
				/* translators: %s: a desktop's name */
				return array( array( 'success', sprintf( __( 'The desktop "%s" was revoked: its key no longer works. Its scores are kept.', 'qendral-scores' ), null === $desk ? '' : $desk->name ) ) );
			case 'not_revoked':
				return array( array( 'error', __( 'That desktop was revoked already, or there is no such desktop.', 'qendral-scores' ) ) );
			case 'not_added':
				return array( array( 'error', __( 'The desktop could not be added; try again.', 'qendral-scores' ) ) );
		}
		return array();
	}

	/**
	 * The desktop a recent score came from, as its row shows it.
	 *
	 * @param object $score A row of Store::recent().
	 */
	private static function desktop_text( object $score ): string {
		if ( null === $score->desktop ) {
			return "\u{2014}"; // Sent before desktops had keys of their own.
		}
		/* translators: %s: a desktop's name */
		return $score->revoked ? sprintf( __( '%s (revoked)', 'qendral-scores' ), $score->desktop ) : $score->desktop;
	}

	/**
	 * The notice that shows a new desktop's key and offers its uplink.conf, on this one page
	 * view: the file is in the page itself (a data: address), so no later request can fetch it.
	 *
	 * @param object $desktop The desktop.
	 * @param string $key     Its key.
	 */
	private static function render_new_desktop( object $desktop, string $key ): void {
		$file = Uplink_File::text( $desktop->name, $key );
		?>
		<div class="notice notice-success qendral-new-desktop">
			<p>
				<?php
				/* translators: %s: a desktop's name */
				echo esc_text( sprintf( __( 'The desktop "%s" was added. Its key, shown this once only (the site keeps just a hash of it):', 'qendral-scores' ), $desktop->name ) );
				?>
			</p>
			<p><code id="qendral-new-key" style="font-size:1.4em"><?php echo esc_html( $key ); ?></code></p>
			<p><?php esc_html_e( 'Download its settings file and put it in the settings folder of the desktop\'s user, then start the program there:', 'qendral-scores' ); ?></p>
			<ul>
				<li>
					<?php
					/* translators: %s: the folder of the settings file on Linux */
					printf( esc_html__( 'Linux: %s', 'qendral-scores' ), '<code>~/.config/qendral-terminal/</code>' );
					?>
				</li>
				<li>
					<?php
					/* translators: %s: the folder of the settings file on Windows */
					printf( esc_html__( 'Windows: %s', 'qendral-scores' ), '<code>%APPDATA%\\Qendral Terminal\\</code>' );
					?>
				</li>
			</ul>
			<p><a id="qendral-uplink-conf-download" class="button button-primary" download="<?php echo esc_attr( Uplink_File::NAME ); ?>" href="<?php echo esc_attr( 'data:text/plain;charset=utf-8,' . rawurlencode( $file ) ); ?>">
				<?php
				/* translators: %s: the settings file's name, uplink.conf */
				echo esc_html( sprintf( __( 'Download %s', 'qendral-scores' ), Uplink_File::NAME ) );
				?>
			</a></p>
			<pre id="qendral-uplink-conf" style="white-space:pre-wrap"><?php echo esc_text( $file ); ?></pre>
			<?php if ( ! Uplink_File::origin_serves_the_site() ) : ?>
				<p>
					<?php
					/* translators: %s: the site's address */
					echo esc_text( sprintf( __( 'The desktop reaches a score server only at the root of an HTTPS address. This site is at %s, so the file\'s origin will not reach it.', 'qendral-scores' ), home_url() ) );
					?>
				</p>
			<?php endif; ?>
		</div>
		<?php
	}

	/**
	 * The desktops: the list with a Revoke button each, and the form that adds one.
	 *
	 * @param string $page_url The page's address.
	 */
	private static function render_desktops( string $page_url ): void {
		$pages    = max( 1, (int) ceil( Desktops::count() / Desktops::PER_PAGE ) );
		$page     = min( $pages, max( 1, isset( $_GET[ self::DESKTOPS_PAGE ] ) ? absint( $_GET[ self::DESKTOPS_PAGE ] ) : 1 ) ); // phpcs:ignore WordPress.Security.NonceVerification.Recommended -- which page of the list to show; it changes nothing
		$desktops = Desktops::page( $page );
		?>
		<h2><?php esc_html_e( 'Desktops', 'qendral-scores' ); ?></h2>
		<?php
		if ( null !== self::$new_desktop ) {
			self::render_new_desktop( self::$new_desktop['desktop'], self::$new_desktop['key'] );
		}
		?>
		<?php if ( ! Desktops::any_in_use() ) : ?>
			<p><?php esc_html_e( 'No desktop is connected yet: every upload is refused until one is added.', 'qendral-scores' ); ?></p>
		<?php endif; ?>
		<?php if ( $desktops ) : ?>
			<table class="widefat striped qendral-desktops">
				<thead><tr>
					<th><?php esc_html_e( 'Name', 'qendral-scores' ); ?></th>
					<th><?php esc_html_e( 'Created (UTC)', 'qendral-scores' ); ?></th>
					<th><?php esc_html_e( 'Last used (UTC)', 'qendral-scores' ); ?></th>
					<th><?php esc_html_e( 'Uploads', 'qendral-scores' ); ?></th>
					<th></th>
				</tr></thead>
				<tbody>
				<?php foreach ( $desktops as $desktop ) : ?>
					<tr data-desktop="<?php echo esc_attr( $desktop->id ); ?>">
						<td class="qendral-desktop__name" style="white-space:pre-wrap"><?php echo esc_text( $desktop->name ); ?></td>
						<td><?php echo esc_html( $desktop->created_at ); ?></td>
						<td class="qendral-desktop__last-used"><?php echo esc_html( $desktop->last_used_at ?? __( 'Never', 'qendral-scores' ) ); ?></td>
						<td class="qendral-desktop__uploads"><?php echo esc_html( number_format_i18n( (int) $desktop->uploads ) ); ?></td>
						<td>
							<?php
							if ( null === $desktop->revoked_at ) :
								/* translators: %s: a desktop's name */
								$question = sprintf( __( 'Revoke the desktop "%s"? Its key stops working at once; its scores are kept.', 'qendral-scores' ), $desktop->name );
								?>
								<form method="post" action="<?php echo esc_url( $page_url ); ?>" onsubmit="<?php echo esc_text( 'return confirm(' . wp_json_encode( $question ) . ');' ); ?>">
									<?php wp_nonce_field( 'qendral_scores_revoke_desktop_' . $desktop->id ); ?>
									<input type="hidden" name="qendral_action" value="revoke_desktop">
									<input type="hidden" name="desktop_id" value="<?php echo esc_attr( $desktop->id ); ?>">
									<input type="hidden" name="<?php echo esc_attr( self::DESKTOPS_PAGE ); ?>" value="<?php echo esc_attr( (string) $page ); ?>">
									<?php submit_button( __( 'Revoke', 'qendral-scores' ), 'delete small', 'submit', false ); ?>
								</form>
							<?php else : ?>
								<?php
								/* translators: %s: when the desktop was revoked (UTC) */
								echo esc_html( sprintf( __( 'Revoked %s', 'qendral-scores' ), $desktop->revoked_at ) );
								?>
							<?php endif; ?>
						</td>
					</tr>
				<?php endforeach; ?>
				</tbody>
			</table>
			<?php if ( $pages > 1 ) : ?>
				<div class="tablenav bottom qendral-desktops__pages"><div class="tablenav-pages">
					<span class="displaying-num">
						<?php
						/* translators: 1: a page of the list, 2: how many pages it has */
						echo esc_html( sprintf( __( 'Page %1$s of %2$s', 'qendral-scores' ), number_format_i18n( $page ), number_format_i18n( $pages ) ) );
						?>
					</span>
					<?php
					echo wp_kses_post(
						paginate_links(
							array(
								'base'      => add_query_arg( self::DESKTOPS_PAGE, '%#%', $page_url ),
								'format'    => '',
								'current'   => $page,
								'total'     => $pages,
								'prev_text' => __( '&lsaquo; Previous', 'qendral-scores' ),
								'next_text' => __( 'Next &rsaquo;', 'qendral-scores' ),
							)
						)
					);
					?>
				</div></div>
			<?php endif; ?>
			<p class="description"><?php esc_html_e( 'Each desktop has a key of its own. "Last used" is noted at most once an hour; "Uploads" counts the scores each desktop stored.', 'qendral-scores' ); ?></p>
		<?php endif; ?>
		<form method="post" action="<?php echo esc_url( $page_url ); ?>">
			<?php wp_nonce_field( 'qendral_scores_add_desktop' ); ?>
			<input type="hidden" name="qendral_action" value="add_desktop">
			<p>
				<label for="qendral-desktop-name"><?php echo esc_html( self::label( 'desktop_name' ) ); ?></label>
				<input id="qendral-desktop-name" name="desktop_name" type="text" class="regular-text" maxlength="<?php echo esc_attr( (string) Desktops::NAME_LENGTH ); ?>" required value="<?php echo esc_text( self::$typed['desktop_name'] ?? '' ); ?>"<?php echo isset( self::$refused['desktop_name'] ) ? ' aria-invalid="true"' : ''; ?>>
				<?php submit_button( __( 'Add desktop', 'qendral-scores' ), 'secondary', 'submit', false ); ?>
			</p>
			<p class="description"><?php esc_html_e( 'A name that tells the desktop apart, such as Lab PC 3: 1 to 64 characters. The key and the desktop\'s settings file are shown on the next page, once.', 'qendral-scores' ); ?></p>
		</form>
		<?php
	}

	/**
	 * The page.
	 */
	public static function render(): void {
		if ( ! current_user_can( self::CAPABILITY ) ) {
			return;
		}
		$page_url = self::url();
		$version  = self::$typed['latest_version'] ?? Version_Text::latest();
		$limit    = self::$typed['rate_limit'] ?? (string) get_option( Rate_Limit::OPTION, Rate_Limit::DEFAULT_LIMIT );
		?>
		<div class="wrap">
			<h1><?php esc_html_e( 'Qendral scores', 'qendral-scores' ); ?></h1>
			<?php foreach ( self::notices() as $notice ) : ?>
				<div class="notice notice-<?php echo esc_attr( $notice[0] ); ?>"><p><?php echo esc_text( $notice[1] ); ?></p></div>
			<?php endforeach; ?>

			<?php Overview::render(); ?>

			<?php self::render_desktops( $page_url ); ?>

			<h2><?php esc_html_e( 'Settings', 'qendral-scores' ); ?></h2>
			<form method="post" action="<?php echo esc_url( $page_url ); ?>">
				<?php wp_nonce_field( 'qendral_scores_save_settings' ); ?>
				<input type="hidden" name="qendral_action" value="save_settings">
				<table class="form-table" role="presentation">
					<tr>
						<th scope="row"><label for="qendral-latest-version"><?php echo esc_html( self::label( 'latest_version' ) ); ?></label></th>
						<td>
							<input id="qendral-latest-version" name="latest_version" type="text" class="regular-text" maxlength="32" value="<?php echo esc_text( $version ); ?>"<?php echo isset( self::$refused['latest_version'] ) ? ' aria-invalid="true"' : ''; ?>>
							<p class="description">
								<?php
								/* translators: %s: the address of the version text, https://.../version.txt */
								printf( esc_html__( 'Served as %s unless a file of that name is in the web root. Empty: not served.', 'qendral-scores' ), '<code>' . esc_html( home_url( Contract::version_path() ) ) . '</code>' );
								?>
							</p>
						</td>
					</tr>
					<tr>
						<th scope="row"><label for="qendral-rate-limit"><?php echo esc_html( self::label( 'rate_limit' ) ); ?></label></th>
						<td>
							<input id="qendral-rate-limit" name="rate_limit" type="number" min="0" max="<?php echo esc_attr( (string) Rate_Limit::MAX_LIMIT ); ?>" step="1" value="<?php echo esc_text( $limit ); ?>"<?php echo isset( self::$refused['rate_limit'] ) ? ' aria-invalid="true"' : ''; ?>>
							<p class="description"><?php esc_html_e( '0 turns the limit off.', 'qendral-scores' ); ?></p>
						</td>
					</tr>
				</table>
				<?php submit_button( __( 'Save settings', 'qendral-scores' ) ); ?>
			</form>

			<h2><?php esc_html_e( 'Recent scores', 'qendral-scores' ); ?></h2>
			<p>
				<?php
				/* translators: %s: the shortcode, [qendral_leaderboard limit="50" period="all"] */
				printf( esc_html__( 'Put %s on a page to show the leaderboard (period: all, month, week or day).', 'qendral-scores' ), '<code>[qendral_leaderboard limit="50" period="all"]</code>' );
				echo ' ';
				/* translators: %s: the shortcode, [qendral_operative] */
				printf( esc_html__( 'Put %s on another page to show each operative\'s progress there: the leaderboard\'s names link to it.', 'qendral-scores' ), '<code>[qendral_operative]</code>' );
				?>
			</p>
			<?php $recent = Store::recent( 50 ); ?>
			<?php if ( ! $recent ) : ?>
				<p><?php esc_html_e( 'No scores yet.', 'qendral-scores' ); ?></p>
			<?php else : ?>
				<table class="widefat striped">
					<thead><tr>
						<th><?php esc_html_e( 'ID', 'qendral-scores' ); ?></th>
						<th><?php esc_html_e( 'Operative', 'qendral-scores' ); ?></th>
						<th><?php esc_html_e( 'Desktop', 'qendral-scores' ); ?></th>
						<th><?php esc_html_e( 'WPM', 'qendral-scores' ); ?></th>
						<th><?php esc_html_e( 'Accuracy', 'qendral-scores' ); ?></th>
						<th><?php esc_html_e( 'Received (UTC)', 'qendral-scores' ); ?></th>
						<th></th>
					</tr></thead>
					<tbody>
					<?php foreach ( $recent as $score ) : ?>
						<tr>
							<td><?php echo esc_html( $score->id ); ?></td>
							<td class="qendral-scores__operative" style="white-space:pre-wrap"><?php echo esc_text( $score->username ); ?></td>
							<td class="qendral-scores__desktop" style="white-space:pre-wrap"><?php echo esc_text( self::desktop_text( $score ) ); ?></td>
							<td><?php echo esc_html( $score->wpm ); ?></td>
							<td><?php echo esc_html( $score->accuracy ); ?>%</td>
							<td><?php echo esc_html( $score->received_at ); ?></td>
							<td>
								<form method="post" action="<?php echo esc_url( $page_url ); ?>">
									<?php wp_nonce_field( 'qendral_scores_delete_score_' . $score->id ); ?>
									<input type="hidden" name="qendral_action" value="delete_score">
									<input type="hidden" name="score_id" value="<?php echo esc_attr( $score->id ); ?>">
									<?php submit_button( __( 'Delete', 'qendral-scores' ), 'delete small', 'submit', false ); ?>
								</form>
							</td>
						</tr>
					<?php endforeach; ?>
					</tbody>
				</table>
			<?php endif; ?>
		</div>
		<?php
	}
}
