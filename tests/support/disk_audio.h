#pragma once

// Hearing what the program plays: SDL's disk audio driver writes the mixed output stream, raw
// signed 16-bit stereo at 44100 Hz, into a file, and the helpers here take that recording
// apart into the tones it is made of.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/scoped_env.h"

namespace qendral::testing {

// Sends the sound output of this process to a fresh file. Make it before the output opens: SDL
// reads the driver name when its audio starts and the file name when the device opens.
class DiskAudioFile {
public:
    DiskAudioFile() : path(fresh_path()), driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", path.string()) {}
    ~DiskAudioFile() { std::filesystem::remove(path); }
    DiskAudioFile(const DiskAudioFile&) = delete;
    DiskAudioFile& operator=(const DiskAudioFile&) = delete;

    // Bytes in the file so far; the writer's own buffer may hold a few more.
    std::uintmax_t bytes() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }

    // Waits until everything played before `mark` (a bytes() taken right after the last play)
    // has been mixed and written out, for sounds up to `frames` long. The driver writes at the
    // pace of a real device, so this takes about as long as the sound.
    bool wait_until_written(std::uintmax_t mark, std::size_t frames) const
    {
        // Frames the writer's buffer may hide, the buffer being mixed when the play came, and
        // one more buffer to spare.
        constexpr std::size_t hidden = 8192 / 4 + 2 * 512 + 512;
        const std::uintmax_t wanted = mark + (frames + hidden) * 4;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytes() < wanted) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The interleaved samples; read once the output is closed, when the file is complete.
    std::vector<std::int16_t> read() const
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::int16_t> samples(bytes() / sizeof(std::int16_t));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
        return samples;
    }

    std::filesystem::path path;

private:
    static std::filesystem::path fresh_path()
    {
        static int made = 0;
        auto path = std::filesystem::temp_directory_path()
                    / ("qendral-disk-audio-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".raw");
        std::filesystem::remove(path);
        return path;
    }

    ScopedEnv driver;
    ScopedEnv file;
};

// A tone as the mixer adds it into the stream at `volume` (0 to 128): each sample scaled and
// truncated toward zero, as SDL mixes. One value per frame; the tones are the same on both
// channels.
inline std::vector<int> at_mixer_volume(const std::vector<std::int16_t>& stereo_frames, int volume)
{
    std::vector<int> scaled;
    scaled.reserve(stereo_frames.size() / 2);
    for (std::size_t i = 0; i < stereo_frames.size(); i += 2)
        scaled.push_back(stereo_frames[i] * volume / 128);
    return scaled;
}

// `count` copies of tone number `tone` starting together at frame `start`.
struct HeardTone {
    std::size_t start;
    std::size_t tone;
    int count;
    bool operator==(const HeardTone&) const = default;
};

struct Hearing {
    bool explained = false; // the whole recording is the sum of `heard`, nothing left over
    std::string why_not;
    std::vector<HeardTone> heard;

    int total(std::size_t tone) const
    {
        int n = 0;
        for (const HeardTone& h : heard)
            n += h.tone == tone ? h.count : 0;
        return n;
    }
};

// Explains a recording as tones (each from at_mixer_volume) added up at their start frames.
// The mixer starts a new sound at the beginning of a mixing buffer (512 frames), so sounds that
// start apart do so at least a buffer apart, and the first 256 frames after a start tell how
// many of each tone began there. Every tone given must start with a zero sample and a non-zero
// one, as the synthesised tones do.
inline Hearing hear(const std::vector<std::int16_t>& recording, const std::vector<std::vector<int>>& tones)
{
    constexpr std::size_t fit_frames = 256;
    constexpr int most_at_once = 16; // the mixer's channels
    Hearing result;
    const std::size_t frames = recording.size() / 2;
    std::vector<int> residual(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        if (recording[2 * f] != recording[2 * f + 1]) {
            result.why_not = "channels differ at frame " + std::to_string(f);
            return result;
        }
        residual[f] = recording[2 * f];
    }
    for (const auto& tone : tones) {
        if (tone.size() < fit_frames || tone[0] != 0 || tone[1] == 0) {
            result.why_not = "a tone the decoder cannot recognise";
            return result;
        }
    }

    std::size_t pos = 0;
    while (true) {
        while (pos < frames && residual[pos] == 0)
            ++pos;
        if (pos == frames)
            break;
        if (pos == 0) {
            result.why_not = "sound at the first frame";
            return result;
        }
        const std::size_t start = pos - 1;
        if (start + fit_frames > frames) {
            result.why_not = "sound cut off at the end, from frame " + std::to_string(start);
            return result;
        }

        // The counts of each tone starting here: a small search, all the counts together at most
        // the number of channels.
        std::vector<int> counts(tones.size(), 0);
        std::optional<std::vector<int>> found;
        const std::function<void(std::size_t, int)> search = [&](std::size_t k, int left) {
            if (found)
                return;
            if (k == tones.size()) {
                bool any = false;
                for (int c : counts)
                    any = any || c > 0;
                if (!any)
                    return;
                for (std::size_t j = 0; j < fit_frames; ++j) {
                    long sum = 0;
                    for (std::size_t t = 0; t < tones.size(); ++t)
                        sum += static_cast<long>(counts[t]) * tones[t][j];
                    if (sum != residual[start + j])
                        return;
                }
                found = counts;
                return;
            }
            for (int c = 0; c <= left; ++c) {
                counts[k] = c;
                search(k + 1, left - c);
            }
            counts[k] = 0;
        };
        search(0, most_at_once);
        if (!found) {
            result.why_not = "no mix of the tones fits the sound starting at frame " + std::to_string(start);
            return result;
        }

        for (std::size_t t = 0; t < tones.size(); ++t) {
            const int c = (*found)[t];
            if (c == 0)
                continue;
            if (start + tones[t].size() > frames) {
                result.why_not = "tone " + std::to_string(t) + " cut off at the end of the recording";
                return result;
            }
            for (std::size_t j = 0; j < tones[t].size(); ++j)
                residual[start + j] -= c * tones[t][j];
            result.heard.push_back({start, t, c});
        }
        pos = start + 1;
    }
    result.explained = true;
    return result;
}

// The most copies of tone `tone` (of `length` frames) sounding at the same moment.
inline int most_overlapping(const Hearing& hearing, std::size_t tone, std::size_t length)
{
    int most = 0;
    for (const HeardTone& at : hearing.heard) {
        if (at.tone != tone)
            continue;
        int sounding = 0;
        for (const HeardTone& other : hearing.heard) {
            if (other.tone == tone && other.start <= at.start && at.start < other.start + length)
                sounding += other.count;
        }
        most = std::max(most, sounding);
    }
    return most;
}

// The largest magnitude of any sample.
inline int peak(const std::vector<std::int16_t>& recording)
{
    int most = 0;
    for (std::int16_t s : recording)
        most = std::max(most, std::abs(static_cast<int>(s)));
    return most;
}

// The most frames in a row at which a channel sits at either end of the sample range: a clipped
// sum holds its peaks there, one sample after another.
inline int longest_full_scale_run(const std::vector<std::int16_t>& recording)
{
    int longest = 0;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        int run = 0;
        for (std::size_t i = channel; i < recording.size(); i += 2) {
            run = recording[i] >= 32767 || recording[i] <= -32768 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The energy of the recording's left channel at `frequency` (the Goertzel filter over all of it):
// compared between a tone and its harmonics, how much of the sound is distortion.
inline double energy_at(const std::vector<std::int16_t>& recording, double frequency, int sample_rate = 44100)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sample_rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < recording.size(); i += 2) {
        const double s0 = recording[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The share of the recording's energy (one channel) that lies between `low` and `high`, summed
// over the discrete Fourier transform's bins there (Parseval). Unlike the frequency read from sign
// changes, this holds for tones that overlap at different phases, whose sum passes near zero and
// changes sign more often than each tone does.
inline double energy_share_between(const std::vector<std::int16_t>& recording, double low, double high,
                                   int sample_rate = 44100)
{
    const std::size_t n = recording.size() / 2;
    if (n == 0)
        return 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < recording.size(); i += 2)
        total += static_cast<double>(recording[i]) * recording[i];
    if (total == 0.0)
        return 0.0;
    const double bin = static_cast<double>(sample_rate) / n;
    double band = 0.0;
    for (auto k = static_cast<std::size_t>(std::ceil(low / bin)); k * bin <= high; ++k)
        band += energy_at(recording, k * bin, sample_rate);
    // Each bin below half the rate has its mirror above it, with the same energy.
    return 2.0 * band / n / total;
}

// The frequency of the sound in the recording, read from its sign changes alone: from the first
// non-silent frame to the last, whole cycles per second. For a single tone in silence.
inline double sounding_frequency(const std::vector<std::int16_t>& recording, int sample_rate = 44100)
{
    std::size_t first = recording.size(), last = 0;
    for (std::size_t i = 0; i < recording.size(); i += 2) {
        if (recording[i] != 0) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    if (first >= last)
        return 0.0;
    int changes = 0;
    int sign = 0;
    for (std::size_t f = first; f <= last; ++f) {
        const int s = recording[2 * f];
        const int now = (s > 0) - (s < 0);
        if (now != 0 && sign != 0 && now != sign)
            ++changes;
        if (now != 0)
            sign = now;
    }
    // A sound starting at phase zero has one sign change per half cycle after the first.
    const double cycles = (changes + 1) / 2.0;
    const double seconds = static_cast<double>(last - first + 2) / sample_rate;
    return cycles / seconds;
}

} // namespace qendral::testing
