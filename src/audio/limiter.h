#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qendral {

// Brings the sum of the sounds playing at once into the 16-bit sample range without clipping.
// Clipping squares off every peak that does not fit, which sounds as crackle; this turns the
// whole sum down instead, for as long as it would not fit.
//
// Where the sum fits, it passes unchanged, sample for sample, so a lone tone keeps its level.
// Where it would not, the gain falls just far enough that the loudest sample comes out at
// `limited_peak`, a little below full scale: the fall starts ahead of the peak within the buffer,
// and the gain rises back over about 100 ms once the sum fits again. A gain only scales the
// samples, so the tones keep their pitch.
class Limiter {
public:
    static constexpr int full_scale = 32767;
    static constexpr double limited_peak = 0.98 * full_scale;

    // One buffer of interleaved samples, `channels` to a frame: out[i] is sum[i] at the gain of
    // its frame, truncated toward zero as the mixer truncates. `sum` and `out` hold
    // frames * channels samples. The gain carries over to the next buffer.
    void apply(const std::int32_t* sum, std::int16_t* out, std::size_t frames, int channels);

    // Back to the full gain, for a new output.
    void reset() { gain_ = 1.0; }

private:
    double gain_ = 1.0;
    std::vector<double> ceiling_; // scratch: the highest gain each frame of the buffer allows
};

} // namespace qendral
