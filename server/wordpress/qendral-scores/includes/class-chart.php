<?php
/**
 * Charts drawn on the server as inline SVG: an operative's words per minute and accuracy over
 * time, and the site's missions per day. No script draws them, nothing is fetched for them;
 * they are drawn in the text colour of what holds them (currentColor) and styled by classes
 * of their own (see assets/leaderboard.css).
 *
 * @package Qendral\Scores
 */

namespace Qendral\Scores;

defined( 'ABSPATH' ) || exit;

/**
 * The SVG of the two charts.
 */
final class Chart {

	/** The drawing's size, in its own units; it is scaled to the width it is given. */
	const WIDTH  = 640;
	const HEIGHT = 330;

	/** The plotting area: from the left edge after the axis' labels to the right margin. */
	const LEFT  = 56;
	const RIGHT = 620;

	/** The words per minute chart's top and height, and the accuracy chart's below it. */
	const WPM_TOP         = 28;
	const WPM_HEIGHT      = 160;
	const ACCURACY_TOP    = 226;
	const ACCURACY_HEIGHT = 64;

	/** Where the time axis' labels go. */
	const TIME_LABELS = 312;

	/**
	 * Charts drawn in this request, so that each one's ids are its own.
	 *
	 * @var int
	 */
	private static $drawn = 0;

	/**
	 * A number of the chart, two decimals, as the board writes them.
	 *
	 * @param float $value The number.
	 */
	public static function figure( float $value ): string {
		return number_format( $value, 2, '.', '' );
	}

	/**
	 * A coordinate: one decimal is finer than a pixel at any width the chart is shown.
	 *
	 * @param float $value The coordinate.
	 */
	private static function at( float $value ): string {
		return number_format( $value, 1, '.', '' );
	}

	/**
	 * The smallest round number at least `$value`: 10, 20, 50, 100, 200...
	 *
	 * @param float $value The largest value to show, finite.
	 */
	private static function ceiling( float $value ): float {
		for ( $scale = 10.0; ; $scale *= 10 ) {
			foreach ( array( 1, 2, 5 ) as $factor ) {
				if ( $scale * $factor >= $value ) {
					return $scale * $factor;
				}
			}
		}
	}

	/**
	 * A horizontal grid line across the plotting area, and its value beside it.
	 *
	 * @param float  $y     Where.
	 * @param string $value The label.
	 */
	private static function grid( float $y, string $value ): string {
		return sprintf( '<line class="qendral-chart__grid" stroke="currentColor" stroke-opacity="0.3" x1="%d" x2="%d" y1="%s" y2="%s"/>', self::LEFT, self::RIGHT, self::at( $y ), self::at( $y ) )
			. self::label( self::LEFT - 6, $y + 4, $value, 'end' );
	}

	/**
	 * A text of the axes.
	 *
	 * @param float  $x      Where.
	 * @param float  $y      Where: its baseline.
	 * @param string $text   The text.
	 * @param string $anchor start, middle or end.
	 */
	private static function label( float $x, float $y, string $text, string $anchor = 'start' ): string {
		return sprintf( '<text x="%s" y="%s" text-anchor="%s">%s</text>', self::at( $x ), self::at( $y ), $anchor, esc_text( $text ) );
	}

	/**
	 * The chart's outer element, titled and described for assistive technology: its own
	 * content is the drawing alone.
	 *
	 * @param string $class  Its classes.
	 * @param int    $height Its height.
	 * @param string $title  Its title.
	 * @param string $desc   What it shows, in words.
	 * @param string $inner  The drawing.
	 */
	private static function svg( string $class, int $height, string $title, string $desc, string $inner ): string {
		$id = 'qendral-chart-' . ( ++self::$drawn );
		return sprintf( '<svg class="%1$s" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %2$d %3$d" role="img" aria-labelledby="%4$s-title %4$s-desc">', esc_attr( $class ), self::WIDTH, $height, $id )
			. sprintf( '<title id="%s-title">%s</title><desc id="%s-desc">%s</desc>', $id, esc_text( $title ), $id, esc_text( $desc ) )
			// The axes' texts and lines in the text colour of what holds the chart.
			. '<g class="qendral-chart__axes" fill="currentColor" font-size="12" font-family="monospace">'
			. $inner . '</svg>';
	}

	/**
	 * The time axis' labels: up to five moments from the first to the last, as days of the
	 * site's time zone, or as times of day when they all fall within two days; a label that
	 * reads as the one before it is left out.
	 *
	 * @param int $first The earliest moment shown.
	 * @param int $last  The latest.
	 */
	private static function time_labels( int $first, int $last ): string {
		if ( $last <= $first ) {
			return self::label( ( self::LEFT + self::RIGHT ) / 2, self::TIME_LABELS, wp_date( 'Y-m-d H:i', $first ), 'middle' );
		}
		$format = $last - $first < 2 * DAY_IN_SECONDS ? 'H:i' : 'Y-m-d';
		$labels = '';
		$before = '';
		for ( $i = 0; $i <= 4; ++$i ) {
			$text = wp_date( $format, (int) round( $first + ( $last - $first ) * $i / 4 ) );
			if ( $text !== $before ) {
				$labels .= self::label( self::LEFT + ( self::RIGHT - self::LEFT ) * $i / 4, self::TIME_LABELS, $text, 0 === $i ? 'start' : ( 4 === $i ? 'end' : 'middle' ) );
			}
			$before = $text;
		}
		return $labels;
	}

	/**
	 * An operative's chart: words per minute as a line with a point per mission (per day, for
	 * the days drawn day by day: its mean, and a stroke up to its best), and below it the
	 * accuracy as a second, smaller chart on its own axis; the time axis in the site's time
	 * zone. Carries a title and a description; the page gives the same figures as a table.
	 *
	 * @param array $history What History::of() gives, with at least one point.
	 */
	public static function history( array $history ): string {
		$points = $history['points'];
		$times  = array_column( $points, 'time' );
		$first  = (int) min( $times );
		$last   = (int) max( $times );
		$x      = function ( int $time ) use ( $first, $last ): string {
			return self::at( $last <= $first ? ( self::LEFT + self::RIGHT ) / 2 : self::LEFT + ( $time - $first ) / ( $last - $first ) * ( self::RIGHT - self::LEFT ) );
		};
		$top    = self::ceiling( max( 1.0, (float) max( array_column( $points, 'wpm_best' ) ) ) );
		$y_wpm  = fn( float $wpm ): float => self::WPM_TOP + self::WPM_HEIGHT - max( 0.0, $wpm ) / $top * self::WPM_HEIGHT;
		// Accuracy ends at 100; below 0 when backspaces outnumber characters.
		$floor = min( 90.0, 10 * floor( min( array_column( $points, 'accuracy' ) ) / 10 ) );
		$y_acc = fn( float $accuracy ): float => self::ACCURACY_TOP + self::ACCURACY_HEIGHT - ( $accuracy - $floor ) / ( 100 - $floor ) * self::ACCURACY_HEIGHT;

		/* translators: %s: an operative id */
		$title = sprintf( __( 'Words per minute and accuracy of %s over time', 'qendral-scores' ), $history['operative'] );
		$desc  = sprintf(
			/* translators: 1: how many points the chart has, 2: the first day shown, 3: the last day shown, 4: the best words per minute, 5: the site's time zone */
			_n( '%1$d point from %2$s to %3$s; best %4$s words per minute. Times in %5$s.', '%1$d points from %2$s to %3$s; best %4$s words per minute. Times in %5$s.', count( $points ), 'qendral-scores' ),
			count( $points ),
			wp_date( 'Y-m-d', $first ),
			wp_date( 'Y-m-d', $last ),
			null === $history['best'] ? '' : self::figure( $history['best']['wpm'] ),
			History::zone_name()
		);

		$axes = self::grid( $y_wpm( 0 ), '0' ) . self::grid( $y_wpm( $top / 2 ), (string) round( $top / 2 ) ) . self::grid( $y_wpm( $top ), (string) round( $top ) )
			. self::grid( $y_acc( $floor ), (string) round( $floor ) ) . self::grid( $y_acc( 100 ), '100' )
			. self::time_labels( $first, $last )
			. self::label( self::LEFT, self::WPM_TOP - 10, __( 'WPM', 'qendral-scores' ) )
			. self::label( self::LEFT, self::ACCURACY_TOP - 10, __( 'ACCURACY %', 'qendral-scores' ) )
			/* translators: %s: the site's time zone */
			. self::label( self::RIGHT, self::HEIGHT - 2, sprintf( __( 'TIME (%s)', 'qendral-scores' ), History::zone_name() ), 'end' )
			. '</g>';

		// The two lines with their points; a day drawn as one point gets a stroke to its best.
		$wpm_line  = array();
		$acc_line  = array();
		$wpm_marks = '';
		$acc_marks = '';
		foreach ( $points as $point ) {
			$px         = $x( $point['time'] );
			$wpm_y      = self::at( $y_wpm( $point['wpm'] ) );
			$acc_y      = self::at( $y_acc( $point['accuracy'] ) );
			$wpm_line[] = $px . ',' . $wpm_y;
			$acc_line[] = $px . ',' . $acc_y;
			if ( 'day' === $point['kind'] ) {
				$wpm_marks .= sprintf( '<line stroke-width="2" x1="%1$s" x2="%1$s" y1="%2$s" y2="%3$s"/>', $px, $wpm_y, self::at( $y_wpm( $point['wpm_best'] ) ) );
			}
			$wpm_marks .= sprintf( '<circle cx="%s" cy="%s" r="3"><title>%s</title></circle>', $px, $wpm_y, esc_text( self::point_text( $point ) ) );
			$acc_marks .= sprintf( '<circle cx="%s" cy="%s" r="2"/>', $px, $acc_y );
		}
		$series = '<g class="qendral-chart__wpm" fill="currentColor" stroke="currentColor"><polyline fill="none" stroke-width="2" points="' . implode( ' ', $wpm_line ) . '"/>' . $wpm_marks . '</g>'
			. '<g class="qendral-chart__accuracy" fill="currentColor" stroke="currentColor"><polyline fill="none" stroke-width="1.5" stroke-dasharray="4 3" points="' . implode( ' ', $acc_line ) . '"/>' . $acc_marks . '</g>';
		return self::svg( 'qendral-chart', self::HEIGHT, $title, $desc, $axes . $series );
	}

	/**
	 * What a point of the chart stands for, as its tooltip and its row of the table say it.
	 *
	 * @param array $point A point of History::of().
	 */
	public static function point_text( array $point ): string {
		if ( 'mission' === $point['kind'] ) {
			/* translators: 1: when a mission was uploaded, 2: its words per minute, 3: its accuracy */
			return sprintf( __( '%1$s: %2$s WPM, %3$s%% accuracy', 'qendral-scores' ), wp_date( 'Y-m-d H:i', $point['time'] ), self::figure( $point['wpm'] ), self::figure( $point['accuracy'] ) );
		}
		return sprintf(
			/* translators: 1: a day, 2: how many missions it had, 3: their mean words per minute, 4: the best, 5: their mean accuracy */
			_n( '%1$s: %2$d mission, %3$s WPM on average, best %4$s, %5$s%% accuracy on average', '%1$s: %2$d missions, %3$s WPM on average, best %4$s, %5$s%% accuracy on average', $point['missions'], 'qendral-scores' ),
			$point['day'],
			$point['missions'],
			self::figure( $point['wpm'] ),
			self::figure( $point['wpm_best'] ),
			self::figure( $point['accuracy'] )
		);
	}

	/**
	 * A bar chart of counts per day, with a title and a description: a bar per day, each with
	 * its day and count as its tooltip.
	 *
	 * @param int[]  $counts "Y-m-d" => count, the earliest day first.
	 * @param string $title  The chart's title.
	 * @param string $desc   What it shows, in words.
	 */
	public static function bars( array $counts, string $title, string $desc ): string {
		$top  = self::ceiling( (float) max( 1, max( array_merge( array( 0 ), array_values( $counts ) ) ) ) );
		$slot = ( self::RIGHT - self::LEFT ) / max( 1, count( $counts ) );
		$base = self::WPM_TOP + self::WPM_HEIGHT;
		$axes = self::grid( $base, '0' ) . self::grid( $base - self::WPM_HEIGHT / 2, (string) round( $top / 2 ) ) . self::grid( $base - self::WPM_HEIGHT, (string) round( $top ) );
		$bars = '';
		$i    = 0;
		foreach ( $counts as $day => $count ) {
			$height = $count / $top * self::WPM_HEIGHT;
			$left   = self::LEFT + $slot * $i;
			/* translators: 1: a day, 2: how many missions were uploaded on it */
			$text  = sprintf( _n( '%1$s: %2$d mission', '%1$s: %2$d missions', $count, 'qendral-scores' ), $day, $count );
			$bars .= sprintf( '<rect class="qendral-chart__bar" x="%s" y="%s" width="%s" height="%s"><title>%s</title></rect>', self::at( $left + 1 ), self::at( $base - $height ), self::at( max( 1.0, $slot - 2 ) ), self::at( $height ), esc_text( $text ) );
			if ( 0 === $i % 7 || count( $counts ) - 1 === $i ) {
				$axes .= self::label( $left + $slot / 2, $base + 18, (string) $day, 'middle' );
			}
			++$i;
		}
		return self::svg( 'qendral-chart qendral-chart--bars', $base + 28, $title, $desc, $axes . '</g><g class="qendral-chart__bars" fill="currentColor">' . $bars . '</g>' );
	}
}
