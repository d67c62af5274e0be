<?php
/**
 * Settings -> Qendral scores: the uplink key, the latest version, the rate limit and the recent
 * scores. Every action checks its nonce and manage_options, and answers with a redirect, so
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

	/**
	 * A key handed over to this request, shown once in its answer and kept nowhere.
	 *
	 * @var string|null
	 */
	private static $new_key = null;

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
	 * The settings' labels, one per field of the form.
	 *
	 * @param string $field latest_version or rate_limit.
	 */
	private static function label( string $field ): string {
		return 'latest_version' === $field
			? __( 'Latest desktop version', 'qendral-scores' )
			: __( 'Uploads per minute from one address', 'qendral-scores' );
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
	 * redirects to the page. A GET opens the key a generation handed over.
	 */
	public static function handle_action(): void {
		// The page can show a new key: no copy of it in any cache.
		header( 'Cache-Control: no-store, no-cache, must-revalidate, max-age=0' );
		if ( ! isset( $_SERVER['REQUEST_METHOD'] ) || 'POST' !== $_SERVER['REQUEST_METHOD'] || ! isset( $_POST['qendral_action'] ) ) {
			self::$new_key = current_user_can( self::CAPABILITY ) ? Key_Handover::open() : null;
			return;
		}
		if ( ! current_user_can( self::CAPABILITY ) ) {
			wp_die( esc_html__( 'Sorry, you are not allowed to do that.', 'qendral-scores' ), 403 );
		}
		$action = sanitize_key( wp_unslash( $_POST['qendral_action'] ) );
		switch ( $action ) {
			case 'generate_key':
				check_admin_referer( 'qendral_scores_generate_key' );
				self::redirect( array( Key_Handover::PARAMETER => Key_Handover::seal( Uplink_Key::rotate() ) ) );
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
				/* translators: 1: a setting's label, 2: why the value typed for it was refused */
				self::$refused[ $field ] = sprintf( __( '%1$s: %2$s', 'qendral-scores' ), self::label( $field ), $value->get_error_message() );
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
		// phpcs:enable
		if ( null !== self::$new_key ) {
			return array( array( 'success', __( 'A new uplink key was generated. The previous key no longer works.', 'qendral-scores' ) ) );
		}
		if ( Key_Handover::named() ) {
			return array( array( 'warning', __( 'The new key was shown once and cannot be shown again. If it was not copied, generate another one.', 'qendral-scores' ) ) );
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
		}
		return array();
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
				<div class="notice notice-<?php echo esc_attr( $notice[0] ); ?>"><p><?php echo esc_html( $notice[1] ); ?></p></div>
			<?php endforeach; ?>

			<h2><?php esc_html_e( 'Uplink key', 'qendral-scores' ); ?></h2>
			<?php if ( null !== self::$new_key ) : ?>
				<div class="notice notice-warning">
					<p>
						<?php
						/* translators: %s: the name of the desktop's setting, QENDRAL_UPLINK_KEY */
						printf( esc_html__( 'The new key, shown this once only (the site keeps just a hash of it). Give it to every desktop as %s:', 'qendral-scores' ), '<code>QENDRAL_UPLINK_KEY</code>' );
						?>
					</p>
					<p><code id="qendral-new-key" style="font-size:1.4em"><?php echo esc_html( self::$new_key ); ?></code></p>
				</div>
			<?php elseif ( Uplink_Key::exists() ) : ?>
				<p><?php esc_html_e( 'A key is set. It cannot be shown again; generate a new one if it was lost.', 'qendral-scores' ); ?></p>
			<?php else : ?>
				<p><?php esc_html_e( 'No key has been generated yet: every upload is refused until one is.', 'qendral-scores' ); ?></p>
			<?php endif; ?>
			<form method="post" action="<?php echo esc_url( $page_url ); ?>">
				<?php wp_nonce_field( 'qendral_scores_generate_key' ); ?>
				<input type="hidden" name="qendral_action" value="generate_key">
				<?php submit_button( Uplink_Key::exists() ? __( 'Generate a new key (the old one stops working)', 'qendral-scores' ) : __( 'Generate the key', 'qendral-scores' ), 'secondary', 'submit', false ); ?>
			</form>

			<h2><?php esc_html_e( 'Settings', 'qendral-scores' ); ?></h2>
			<form method="post" action="<?php echo esc_url( $page_url ); ?>">
				<?php wp_nonce_field( 'qendral_scores_save_settings' ); ?>
				<input type="hidden" name="qendral_action" value="save_settings">
				<table class="form-table" role="presentation">
					<tr>
						<th scope="row"><label for="qendral-latest-version"><?php echo esc_html( self::label( 'latest_version' ) ); ?></label></th>
						<td>
							<input id="qendral-latest-version" name="latest_version" type="text" class="regular-text" maxlength="32" value="<?php echo esc_attr( $version ); ?>"<?php echo isset( self::$refused['latest_version'] ) ? ' aria-invalid="true"' : ''; ?>>
							<p class="description">
								<?php
								/* translators: %s: the address of the version text, https://.../version.txt */
								printf( esc_html__( 'Served as %s unless a file of that name is in the web root. Empty: not served.', 'qendral-scores' ), '<code>' . esc_html( home_url( '/version.txt' ) ) . '</code>' );
								?>
							</p>
						</td>
					</tr>
					<tr>
						<th scope="row"><label for="qendral-rate-limit"><?php echo esc_html( self::label( 'rate_limit' ) ); ?></label></th>
						<td>
							<input id="qendral-rate-limit" name="rate_limit" type="number" min="0" max="<?php echo esc_attr( (string) Rate_Limit::MAX_LIMIT ); ?>" step="1" value="<?php echo esc_attr( $limit ); ?>"<?php echo isset( self::$refused['rate_limit'] ) ? ' aria-invalid="true"' : ''; ?>>
							<p class="description"><?php esc_html_e( '0 turns the limit off.', 'qendral-scores' ); ?></p>
						</td>
					</tr>
				</table>
				<?php submit_button( __( 'Save settings', 'qendral-scores' ) ); ?>
			</form>

			<h2><?php esc_html_e( 'Recent scores', 'qendral-scores' ); ?></h2>
			<p>
				<?php
				/* translators: %s: the shortcode, [qendral_leaderboard limit="10" period="all"] */
				printf( esc_html__( 'Put %s on a page to show the leaderboard (period: all, month, week or day).', 'qendral-scores' ), '<code>[qendral_leaderboard limit="10" period="all"]</code>' );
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
