// The telemetry tick and its parts: one whole tick during a mission with a full 60-point
// chart, the same tick with the chart painted, the statistics alone and one load sample.
#include "engine/typing_engine.h"
#include "gui/qendral_terminal.h"
#include "platform/system_load.h"
#include "support/fake_listener.h"
#include "support/manual_clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QLineSeries>
#include <QTimer>

#include <memory>

namespace {

using namespace qendral;

// A shown window in mission, on a manual clock, whose chart already holds 60 samples; the
// load comes from the real machine, as in the program.
struct MissionWindow {
    testing::ManualClock clock;
    std::shared_ptr<testing::FakeListener::Probe> keys = std::make_shared<testing::FakeListener::Probe>();
    std::unique_ptr<QendralTerminal> window;

    MissionWindow()
    {
        TerminalServices services;
        services.clock = &clock;
        services.make_listener = testing::FakeListener::factory(keys);
        window = std::make_unique<QendralTerminal>(services);
        window->timer->stop(); // the benchmark drives the ticks
        window->show();
        window->start_mission();
        for (int i = 0; i < 60; ++i)
            tick();
    }

    // Half a second later, with a few keys typed since the previous tick.
    void tick()
    {
        for (int i = 0; i < 3; ++i)
            keys->press(KeyEvent::character_key(U'a'));
        clock.advance(0.5);
        window->update_telemetry();
    }
};

void BM_TelemetryTick(benchmark::State& state)
{
    MissionWindow m;
    for (auto _ : state)
        m.tick();
    if (m.window->wpm_line->points().size() != 60)
        state.SkipWithError("the chart does not hold 60 points");
}
BENCHMARK(BM_TelemetryTick);

// The tick plus what the event loop then does with it: laying out the chart and painting
// the window with the chart's 60 points.
void BM_TelemetryTickPainted(benchmark::State& state)
{
    MissionWindow m;
    QCoreApplication::processEvents();
    for (auto _ : state) {
        m.tick();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TelemetryTickPainted);

void BM_GetStats(benchmark::State& state)
{
    testing::ManualClock clock;
    TypingEngine engine(clock);
    for (int i = 0; i < 500; ++i)
        engine.record_key(KeyEvent::character_key(U'a'));
    clock.advance(30.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.get_stats());
}
BENCHMARK(BM_GetStats);

void BM_LoadSample(benchmark::State& state)
{
    LoadSampler& sampler = system_load_sampler();
    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample());
}
BENCHMARK(BM_LoadSample);

} // namespace

// Widgets need the application object for the whole run.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
