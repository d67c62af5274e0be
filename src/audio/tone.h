#pragma once

#include <cstdint>
#include <vector>

namespace qendral {

// The rate the output runs at and the tones are synthesised for.
inline constexpr int SAMPLE_RATE = 44100;

struct ToneParameters {
    double frequency; // Hz
    double duration;  // seconds
};

// The three cues. Each spans a whole number of cycles, so it starts and ends at a zero crossing
// and clicks at neither end.
inline constexpr ToneParameters KEY_TONE{880.0, 0.05};     // 2205 frames, 44 cycles
inline constexpr ToneParameters SUCCESS_TONE{440.0, 0.15}; // 6615 frames, 66 cycles
inline constexpr ToneParameters ERROR_TONE{110.0, 0.3};    // 13230 frames, 33 cycles

// A sine tone as interleaved stereo frames (left, right, left, right, ...) at SAMPLE_RATE:
// n = SAMPLE_RATE * duration frames (truncated), frame i at t = i * (duration / n), each sample
// sin(2 pi f t) * 32767 truncated toward zero, the same on both channels.
std::vector<std::int16_t> synthesize_tone(double frequency, double duration);

} // namespace qendral
