#include "audio/limiter.h"

#include <algorithm>
#include <cstdlib>

namespace qendral {

namespace {

// Per frame at 44100 Hz: the gain falls from full to a third in about 1 ms and rises back from
// there in about 100 ms. Falling fast keeps the fall short of what the ear takes for a click of
// its own; rising slowly keeps the level from pumping with each chirp of fast typing.
constexpr double fall_per_frame = 1.0 / 64;
constexpr double rise_per_frame = 1.0 / 6615;

} // namespace

void Limiter::apply(const std::int32_t* sum, std::int16_t* out, std::size_t frames, int channels)
{
    const auto width = static_cast<std::size_t>(channels);
    ceiling_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::int32_t loudest = 0;
        for (std::size_t c = 0; c < width; ++c)
            loudest = std::max(loudest, std::abs(sum[f * width + c]));
        ceiling_[f] = loudest > full_scale ? limited_peak / loudest : 1.0;
    }
    // Ahead of a peak the gain falls steadily to it, rather than all at once on it.
    for (std::size_t f = frames; f-- > 1;)
        ceiling_[f - 1] = std::min(ceiling_[f - 1], ceiling_[f] + fall_per_frame);

    for (std::size_t f = 0; f < frames; ++f) {
        gain_ = std::min(ceiling_[f], gain_ + rise_per_frame);
        for (std::size_t c = 0; c < width; ++c) {
            const std::int32_t s = sum[f * width + c];
            // At full gain the sum fits: as it is. Below it, the product is within the range.
            out[f * width + c] = static_cast<std::int16_t>(gain_ == 1.0 ? s : static_cast<std::int32_t>(s * gain_));
        }
    }
}

} // namespace qendral
