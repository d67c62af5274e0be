#pragma once

class QValueAxis;

namespace qendral {

// The distance between the chart's ticks over a range `span` wide: 1, 2 or 5 times a power of
// ten, for three to nine ticks over the range.
double tick_step(double span);

// Sets the range of `axis` to [lo, hi] exactly, with its ticks at the multiples of
// tick_step(hi - lo) inside it, each labelled with as many decimals as the step has.
void set_axis_range(QValueAxis& axis, double lo, double hi);

} // namespace qendral
