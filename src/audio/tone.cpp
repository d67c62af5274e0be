#include "audio/tone.h"

#include <cmath>
#include <numbers>

namespace qendral {

std::vector<std::int16_t> synthesize_tone(double frequency, double duration)
{
    const auto n = static_cast<std::size_t>(SAMPLE_RATE * duration);
    std::vector<std::int16_t> frames;
    if (n == 0)
        return frames;
    frames.reserve(2 * n);
    const double step = duration / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * step;
        // The conversion truncates toward zero, so the samples stay within -32767 .. 32767.
        const auto sample = static_cast<std::int16_t>(std::sin(2.0 * std::numbers::pi * frequency * t) * 32767.0);
        frames.push_back(sample);
        frames.push_back(sample);
    }
    return frames;
}

} // namespace qendral
