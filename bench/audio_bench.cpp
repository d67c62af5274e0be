// What starting a cue costs the thread that plays it: the key listener's thread plays a chirp at
// every key press, so this must stay far below the time between two presses.
#include "audio/audio_output.h"
#include "audio/tone.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace qendral;

// The silent dummy driver unless told otherwise (SDL_AUDIODRIVER=pulseaudio measures a real
// device). Either way SDL's mixing thread runs and competes for the device lock, as it does in
// the program.
AudioOutput& output()
{
    static AudioOutput* opened = [] {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        return new AudioOutput;
    }();
    return *opened;
}

constexpr int mixing_channels = 16;

// The first cue of a run opens the output: the sound libraries are loaded and the device started
// on a thread of their own, and the cue sounds once that is done. How long after the play that
// is, measured once per process (first of this binary's benchmarks, before anything has loaded
// SDL): the delay of the first mission's start tone.
void BM_FirstCueUntilTheOutputIsOpen(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (auto _ : state) {
        AudioOutput fresh;
        Sound tone(fresh, synthesize_tone(SUCCESS_TONE.frequency, SUCCESS_TONE.duration));
        tone.set_volume(0.0);
        const auto played = std::chrono::steady_clock::now();
        tone.play();
        if (!fresh.is_open()) {
            state.SkipWithError("no sound output");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count());
    }
}
BENCHMARK(BM_FirstCueUntilTheOutputIsOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The usual case: a channel is free. Every 16 plays the sound is made afresh, which stops its
// channels, outside the timing. Also counts the single starts that took longer than 50 us (the
// mixing thread holding the device lock, or the thread being preempted) and the slowest one.
void BM_StartCueOnAFreeChannel(benchmark::State& state)
{
    if (!output().is_open()) {
        state.SkipWithError("no sound output");
        return;
    }
    const std::vector<std::int16_t> frames = synthesize_tone(KEY_TONE.frequency, KEY_TONE.duration);
    auto chirp = std::make_unique<Sound>(output(), frames);
    chirp->set_volume(0.0);
    int started = 0;
    std::chrono::steady_clock::duration slowest{};
    long long slow_starts = 0;
    for (auto _ : state) {
        if (started == mixing_channels) {
            state.PauseTiming();
            chirp = std::make_unique<Sound>(output(), frames);
            chirp->set_volume(0.0);
            started = 0;
            state.ResumeTiming();
        }
        const auto before = std::chrono::steady_clock::now();
        chirp->play();
        const auto took = std::chrono::steady_clock::now() - before;
        slowest = std::max(slowest, took);
        slow_starts += took > std::chrono::microseconds(50);
        ++started;
    }
    state.counters["slowest_us"] = std::chrono::duration<double, std::micro>(slowest).count();
    state.counters["share_over_50us"] = static_cast<double>(slow_starts) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartCueOnAFreeChannel);

// Faster typing than the channels can carry: every channel busy, the play is dropped.
void BM_StartCueWithEveryChannelBusy(benchmark::State& state)
{
    if (!output().is_open()) {
        state.SkipWithError("no sound output");
        return;
    }
    Sound chirp(output(), synthesize_tone(KEY_TONE.frequency, KEY_TONE.duration));
    chirp.set_volume(0.0);
    for (int i = 0; i < mixing_channels; ++i)
        chirp.play();
    for (auto _ : state)
        chirp.play();
}
BENCHMARK(BM_StartCueWithEveryChannelBusy);

} // namespace
