// The telemetry tick on a clock the test sets: clock text, inactivity countdown and close, load
// line, live statistics and the rolling chart, read back through the widgets and Qt Charts.
#include "gui/qendral_terminal.h"

#include "platform/linux/proc_load_sampler.h"
#include "support/proc_folder.h"
#include "support/test_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QEventLoop>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qendral {
namespace {

using testing::ProcFolder;

// A sampler over `proc`, whose files it first fills: the processor counters as they stand
// still, memory 75 % used.
std::unique_ptr<LoadSampler> sampler_over(ProcFolder& proc)
{
    proc.stat("cpu  100 0 100 800 0 0 0 0 0 0\n");
    proc.meminfo("MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
    return make_proc_load_sampler(proc.root());
}

// Counts the close events the window receives, and what the load line said at that moment.
class CloseSpy : public QObject {
public:
    explicit CloseSpy(QendralTerminal& window) : window_(window) { window.installEventFilter(this); }
    int closes = 0;
    QString health_at_close;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::Close) {
            ++closes;
            health_at_close = window_.health_label->text();
        }
        return false;
    }

private:
    QendralTerminal& window_;
};

constexpr double start = 1'700'000'000.0; // 2023-11-14 22:13:20 UTC

// A shown window on a manual clock, with a listener the test presses keys through and its load
// read from a fixture folder. The load line then reads 0.0% processor (the counters stand
// still) and 75.0% memory unless a test rewrites the files.
struct Terminal {
    ProcFolder proc;
    std::unique_ptr<LoadSampler> sampler = sampler_over(proc);
    testing::TestWindow win;
    testing::ManualClock& clock = win.clock;
    std::shared_ptr<testing::FakeListener::Probe>& keys = win.probe;
    std::unique_ptr<QendralTerminal>& window = win.w;

    // `before_window` runs between the sampler's first reading and the window's construction.
    explicit Terminal(const std::function<void(ProcFolder&)>& before_window = {}) : win(setup(before_window)) {}

    QendralTerminal* operator->() const { return window.get(); }

    // Moves the clock to `seconds` after the start and runs one tick.
    void tick_at(double seconds)
    {
        clock.set(start + seconds);
        window->update_telemetry();
    }

    // Presses `characters` letter keys, as the system-wide listener reports them.
    void type(int characters) { win.type(characters); }

private:
    testing::WindowSetup setup(const std::function<void(ProcFolder&)>& before_window)
    {
        if (before_window)
            before_window(proc);
        return {.clock_start = start, .load_sampler = sampler.get()};
    }
};

QString text(const QLabel* label)
{
    return label->text();
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        set(zone);
    }
    ~ScopedTimeZone() { old_ ? set(old_->c_str()) : (void)::unsetenv("TZ"); }
    static void set(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(Telemetry, InactivityCountdownAndClose)
{
    struct Case {
        double idle; // seconds since the last activity at the tick
        const char* countdown;
        bool closed;
    };
    const std::vector<Case> cases = {
        {0.0, ">>> SECURITY_LOCK: 300s", false},
        {0.3, ">>> SECURITY_LOCK: 299s", false},
        {0.999, ">>> SECURITY_LOCK: 299s", false},
        {1.0, ">>> SECURITY_LOCK: 299s", false},
        {150.5, ">>> SECURITY_LOCK: 149s", false},
        {299.0, ">>> SECURITY_LOCK: 1s", false},
        {299.7, ">>> SECURITY_LOCK: 0s", false},
        {300.0, ">>> SECURITY_LOCK: 0s", false}, // exactly the limit: not yet
        {300.01, ">>> SECURITY_LOCK: 0s", true},
        {301.0, ">>> SECURITY_LOCK: 0s", true},
        {10'000.0, ">>> SECURITY_LOCK: 0s", true}, // never below zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "idle " << c.idle);
        Terminal t;
        CloseSpy spy(*t.window);
        t.tick_at(c.idle);
        EXPECT_EQ(text(t->timeout_label), c.countdown);
        EXPECT_EQ(t->isVisible(), !c.closed);
        EXPECT_EQ(spy.closes, c.closed ? 1 : 0);
    }
}

TEST(Telemetry, IdleFromStartUpClosesAtTheFirstTickPastTheLimit)
{
    Terminal t;
    CloseSpy spy(*t.window);
    for (int i = 1; i <= 600; ++i) { // 300 s of ticks
        t.tick_at(i * 0.5);
        ASSERT_TRUE(t->isVisible()) << "closed at tick " << i;
    }
    t.tick_at(300.5);
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(spy.closes, 1);
}

TEST(Telemetry, KeyPressRestartsTheCountdown)
{
    Terminal t; // Ready: no mission, presses only mark activity
    t.tick_at(200.0);
    EXPECT_EQ(text(t->timeout_label), ">>> SECURITY_LOCK: 100s");

    t.clock.set(start + 299.7);
    t.type(1);
    t.tick_at(300.0); // a press 0.3 s before the tick
    EXPECT_EQ(text(t->timeout_label), ">>> SECURITY_LOCK: 299s");

    t.tick_at(599.8); // 300.1 s after the press, but not after start-up
    EXPECT_FALSE(t->isVisible());

    Terminal same_instant;
    same_instant.clock.set(start + 42.0);
    same_instant.type(1);
    same_instant.tick_at(42.0);
    EXPECT_EQ(text(same_instant->timeout_label), ">>> SECURITY_LOCK: 300s");
}

TEST(Telemetry, TickFinishesItsStepsAfterTheInactivityClose)
{
    Terminal t;
    t->start_mission();
    CloseSpy spy(*t.window);
    t.proc.stat("cpu  150 0 150 900 0 0 0 0 0 0\n"); // half busy since construction

    t.tick_at(300.5);

    EXPECT_EQ(spy.closes, 1);
    EXPECT_FALSE(t->isVisible());
    // The close came before the load line was written, and the tick went on after it.
    EXPECT_EQ(spy.health_at_close, ">>> SYS_LOAD: 0% | RAM_LOAD: 0%");
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 50.0% | RAM_LOAD: 75.0%");
    EXPECT_EQ(text(t->wpm_label), "WPM: 0.0 | ACCURACY: 100%");
    EXPECT_EQ(t->wpm_line->points().size(), 2);
    EXPECT_EQ(t->time_history.back(), Number::real(300.5));
}

TEST(Telemetry, LoadLineShowsTheSamplerFiguresSinceConstruction)
{
    Terminal t;
    // Busy 100 of 200 jiffies since the reading taken when the window was made; memory by the
    // one-decimal rounding.
    t.proc.stat("cpu  150 0 150 900 0 0 0 0 0 0\n");
    t.proc.meminfo("MemTotal: 3 kB\nMemAvailable: 2 kB\n");
    t.tick_at(0.5);
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 50.0% | RAM_LOAD: 33.3%");

    t.proc.stat("cpu  250 0 250 900 0 0 0 0 0 0\n");
    t.proc.meminfo("MemTotal: 100 kB\nMemAvailable: 0 kB\n");
    t.tick_at(1.0);
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 100.0% | RAM_LOAD: 100.0%");

    t.tick_at(1.5); // nothing moved, and the memory file goes missing
    t.proc.meminfo(std::nullopt);
    t.tick_at(2.0);
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 0.0% | RAM_LOAD: 0.0%");
}

TEST(Telemetry, FirstProcessorFigureCoversTheTimeSinceConstruction)
{
    // The sampler exists before the window (the process shares one), and the machine is busy
    // in between; the first tick covers only what happened after the window was made.
    Terminal t([](ProcFolder& proc) { proc.stat("cpu  900 0 100 800 0 0 0 0 0 0\n"); });
    t.proc.stat("cpu  925 0 100 875 0 0 0 0 0 0\n"); // 25 busy of 100 since construction
    t.tick_at(0.5);
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 25.0% | RAM_LOAD: 75.0%");
}

// An NTP step or a manual change of the system time moves the wall clock only: the clock line
// shows the new time, while the inactivity lock, the statistics and the chart, which measure
// durations, go on as if nothing happened.
TEST(Telemetry, WallClockStepsNeitherCloseTheWindowNorChangeItsFigures)
{
    ScopedTimeZone zone("UTC");
    Terminal t;
    CloseSpy spy(*t.window);
    t->start_mission();
    t.type(47);
    t.tick_at(10.0);
    ASSERT_EQ(text(t->wpm_label), "WPM: 56.4 | ACCURACY: 100.0%");
    ASSERT_EQ(text(t->timeout_label), ">>> SECURITY_LOCK: 290s");

    struct Step {
        double seconds;
        const char* shown;
    };
    for (const Step step :
         {Step{400.0, "SYSTEM_TIME: 2023-11-14 22:20:10"}, Step{-4000.0, "SYSTEM_TIME: 2023-11-14 21:13:30"}}) {
        SCOPED_TRACE(step.seconds);
        t.clock.step_wall(step.seconds);
        t->update_telemetry();
        EXPECT_EQ(text(t->time_display), step.shown);
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(spy.closes, 0);
        EXPECT_EQ(text(t->timeout_label), ">>> SECURITY_LOCK: 290s");
        EXPECT_EQ(text(t->wpm_label), "WPM: 56.4 | ACCURACY: 100.0%");
        EXPECT_EQ(t->wpm_history.back(), Number::real(56.4));
        EXPECT_EQ(t->time_history.back(), Number::real(10.0));
    }

    // Time passing still counts: 290 s more without a key closes the window.
    t.clock.advance(290.5);
    t->update_telemetry();
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(spy.closes, 1);
}

TEST(Telemetry, ClockShowsLocalTimeHonouringTZ)
{
    struct Case {
        const char* zone;
        double epoch;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"UTC", start + 0.75, "SYSTEM_TIME: 2023-11-14 22:13:20"},                 // seconds truncated
        {"Asia/Kathmandu", start + 0.75, "SYSTEM_TIME: 2023-11-15 03:58:20"},      // +05:45
        {"Pacific/Chatham", start, "SYSTEM_TIME: 2023-11-15 11:58:20"},            // +13:45, summer time
        {"Pacific/Chatham", 1'689'000'000.0, "SYSTEM_TIME: 2023-07-11 03:25:00"},  // +12:45, winter
        {"America/St_Johns", 1'689'000'000.0, "SYSTEM_TIME: 2023-07-10 12:10:00"}, // -02:30, summer time
        {"Asia/Kathmandu", 946'684'800.0 - 1.0, "SYSTEM_TIME: 2000-01-01 05:44:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        Terminal t;
        t.clock.set(c.epoch);
        t->update_telemetry();
        EXPECT_EQ(text(t->time_display), c.shown);
    }
}

TEST(Telemetry, ClockFollowsAChangedTZ)
{
    ScopedTimeZone zone("UTC");
    Terminal t;
    t.tick_at(0.5);
    EXPECT_EQ(text(t->time_display), "SYSTEM_TIME: 2023-11-14 22:13:20");
    ScopedTimeZone::set("Asia/Kathmandu");
    t.tick_at(1.0);
    EXPECT_EQ(text(t->time_display), "SYSTEM_TIME: 2023-11-15 03:58:21");
}

TEST(Telemetry, ReadyTicksLeaveStatisticsAndChartAlone)
{
    Terminal t;
    for (int i = 1; i <= 5; ++i)
        t.tick_at(i * 0.5);
    EXPECT_EQ(text(t->wpm_label), "WPM: 0.00 | ACCURACY: 100.00%");
    EXPECT_EQ(t->wpm_history, std::vector<Number>{Number::integer(0)});
    EXPECT_EQ(t->time_history, std::vector<Number>{Number::integer(0)});
    EXPECT_TRUE(t->wpm_line->points().isEmpty());
    EXPECT_EQ(text(t->health_label), ">>> SYS_LOAD: 0.0% | RAM_LOAD: 75.0%");
}

TEST(Telemetry, StatisticsLabelByTheNumberTextRule)
{
    Terminal t;
    t.clock.set(start + 10.0);
    t->start_mission();
    t.tick_at(10.5);
    EXPECT_EQ(text(t->wpm_label), "WPM: 0.0 | ACCURACY: 100%");

    t.type(2);
    t.keys->press(KeyEvent::named(KeyEvent::Kind::backspace));
    t.tick_at(11.0); // 2 characters in 1 s: 24 wpm; one backspace in two: 50 %
    EXPECT_EQ(text(t->wpm_label), "WPM: 24.0 | ACCURACY: 50.0%");

    t.type(1);
    t.tick_at(13.0); // 3 characters in 3 s, 1 error: 12 wpm, 66.67 %
    EXPECT_EQ(text(t->wpm_label), "WPM: 12.0 | ACCURACY: 66.67%");
}

double span(const QValueAxis* axis)
{
    return axis->max() - axis->min();
}

// The axis shows every value in [lo, hi] without leaving most of the plot empty.
void expect_range_follows(const QValueAxis* axis, double lo, double hi)
{
    EXPECT_LE(axis->min(), lo);
    EXPECT_GE(axis->max(), hi);
    EXPECT_GT(span(axis), 0.0);
    if (hi > lo)
        EXPECT_LE(span(axis), 1.25 * (hi - lo));
    else
        EXPECT_LE(span(axis), 1.0);
}

TEST(Telemetry, ChartDrawsTheSamplesAsOneCyanLine)
{
    Terminal t;
    const QColor background(0x05, 0x05, 0x05);
    const QColor cyan(0x00, 0xf2, 0xff);

    // As built, before any mission: the look without data.
    ASSERT_EQ(t->canvas->chart(), t->figure);
    EXPECT_TRUE(t->wpm_line->points().isEmpty());
    EXPECT_EQ(t->figure->backgroundBrush().color(), background);
    EXPECT_TRUE(t->figure->isBackgroundVisible());
    EXPECT_EQ(t->figure->plotAreaBackgroundBrush().color(), background);
    EXPECT_TRUE(t->figure->isPlotAreaBackgroundVisible());

    t->start_mission();
    // Characters typed before each tick, and the wpm that gives: 12 * characters so far / seconds.
    const std::vector<std::pair<int, double>> typed = {{1, 24.0}, {0, 12.0}, {2, 24.0}, {2, 30.0}, {7, 57.6}};
    for (std::size_t i = 0; i < typed.size(); ++i) {
        t.type(typed[i].first);
        t.tick_at(0.5 * static_cast<double>(i + 1));
    }

    const QList<QPointF> expected = {{0.0, 0.0}, {0.5, 24.0}, {1.0, 12.0}, {1.5, 24.0}, {2.0, 30.0}, {2.5, 57.6}};
    EXPECT_EQ(t->wpm_line->points(), expected);
    ASSERT_EQ(t->wpm_history.size(), expected.size());
    EXPECT_EQ(t->wpm_history.front(), Number::integer(0));
    EXPECT_EQ(t->wpm_history.back(), Number::real(57.6));

    // One line, the same one after every redraw, in the chart's cyan at width 2.
    ASSERT_EQ(t->figure->series().size(), 1);
    EXPECT_EQ(t->figure->series().front(), t->wpm_line);
    EXPECT_EQ(t->wpm_line->pen().color(), cyan);
    EXPECT_EQ(t->wpm_line->pen().widthF(), 2.0);
    EXPECT_EQ(t->wpm_line->attachedAxes().size(), 2);

    EXPECT_EQ(t->figure->backgroundBrush().color(), background);
    EXPECT_EQ(t->figure->plotAreaBackgroundBrush().color(), background);
    EXPECT_FALSE(t->figure->legend()->isVisible());
    EXPECT_EQ(t->figure->animationOptions(), QChart::NoAnimation);

    ASSERT_EQ(t->figure->axes(Qt::Horizontal), QList<QAbstractAxis*>{t->ax.x});
    ASSERT_EQ(t->figure->axes(Qt::Vertical), QList<QAbstractAxis*>{t->ax.y});
    for (const QValueAxis* axis : {t->ax.x, t->ax.y}) {
        EXPECT_EQ(axis->labelsColor(), cyan);  // tick labels
        EXPECT_EQ(axis->linePenColor(), cyan); // axis line and tick marks
        EXPECT_TRUE(axis->isLineVisible());
        EXPECT_TRUE(axis->labelsVisible());
    }
    expect_range_follows(t->ax.x, 0.0, 2.5);
    expect_range_follows(t->ax.y, 0.0, 57.6);

    // The ranges follow the data down as well as up.
    t.tick_at(60.0); // 12 characters over a minute: 2.4 wpm
    expect_range_follows(t->ax.x, 0.0, 60.0);
    expect_range_follows(t->ax.y, 0.0, 57.6);
    EXPECT_EQ(t->wpm_line->points().back(), QPointF(60.0, 2.4));
}

// The tick labels the chart draws for one axis, in the order drawn: the texts left of the plot
// area for the vertical axis, below it for the horizontal one.
QStringList tick_labels(QendralTerminal& w, Qt::Orientation orientation)
{
    QApplication::processEvents();
    const QRectF plot = w.figure->plotArea();
    std::vector<std::pair<double, QString>> found;
    for (QGraphicsItem* item : w.canvas->scene()->items()) {
        const auto* label = dynamic_cast<QGraphicsTextItem*>(item);
        if (!label || !label->isVisible() || label->toPlainText().isEmpty())
            continue;
        const QRectF box = label->sceneBoundingRect();
        if (orientation == Qt::Vertical && box.right() <= plot.left() + 1)
            found.emplace_back(-box.center().y(), label->toPlainText());
        else if (orientation == Qt::Horizontal && box.top() >= plot.bottom() - 1)
            found.emplace_back(box.center().x(), label->toPlainText());
    }
    std::sort(found.begin(), found.end());
    QStringList labels;
    for (const auto& [where, text] : found)
        labels << text;
    return labels;
}

// The axes keep following the data with their margin, while their ticks sit at round values:
// multiples of 1, 2 or 5 times a power of ten, each written with the decimals its step needs.
TEST(Telemetry, TickLabelsSitAtRoundValues)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> samples; // characters typed, then a tick at this second
        QStringList x_labels, y_labels;
    };
    const std::vector<Case> cases = {
        // Such a range (-8.4 to 176.4) once gave labels like -8.3, 37.5, 83.4, 129.3, 175.2.
        {"168 wpm after half a second",
         {{7, 0.5}},
         {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"},
         {"0", "50", "100", "150"}},
        {"up to 420 wpm over 1.5 s",
         {{10, 0.5}, {25, 1.0}, {0, 1.5}},
         {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0", "1.2", "1.4"},
         {"0", "100", "200", "300", "400"}},
        {"a steady 2.4 wpm over 30 s",
         {{1, 5.0}, {1, 10.0}, {1, 15.0}, {1, 20.0}, {1, 25.0}, {1, 30.0}},
         {"0", "5", "10", "15", "20", "25", "30"},
         {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5"}},
        // A late tick after a long pause widens the time axis a thousandfold at once.
        {"a tick 1000 s on",
         {{10, 0.5}, {0, 1.0}, {0, 1000.0}},
         {"0", "200", "400", "600", "800", "1000"},
         {"0", "50", "100", "150", "200", "250"}},
        // Every value the same: the range is widened around it, with "0.00" unsigned.
        {"nothing typed",
         {{0, 0.5}},
         {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"},
         {"-0.04", "-0.02", "0.00", "0.02", "0.04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        t->start_mission();
        for (const auto& [characters, at] : c.samples) {
            t.type(characters);
            t.tick_at(at);
        }
        const auto [lo, hi] = std::minmax_element(t->wpm_history.begin(), t->wpm_history.end(),
                                                  [](const Number& a, const Number& b) { return a.value < b.value; });
        expect_range_follows(t->ax.y, lo->value, hi->value);
        expect_range_follows(t->ax.x, 0.0, c.samples.back().second);
        EXPECT_EQ(tick_labels(*t.window, Qt::Horizontal), c.x_labels);
        EXPECT_EQ(tick_labels(*t.window, Qt::Vertical), c.y_labels);
    }
}

TEST(Telemetry, AxisRangesShrinkWhenTheirExtremesScrollOut)
{
    Terminal t;
    t->start_mission();
    t.type(50);
    t.tick_at(0.5); // 1200 wpm at the start
    t.clock.set(start + 999.0);
    t.keys->press(KeyEvent::named(KeyEvent::Kind::other_named)); // a shift key: no character, but activity
    for (int i = 0; i < 60; ++i)
        t.tick_at(1000.0 + 0.5 * i); // then only the long, slow tail: 0.6 wpm and falling
    ASSERT_EQ(t->time_history.front(), Number::real(1000.0));
    expect_range_follows(t->ax.x, 1000.0, 1029.5);
    const auto [lo, hi] = std::minmax_element(t->wpm_history.begin(), t->wpm_history.end(),
                                              [](const Number& a, const Number& b) { return a.value < b.value; });
    expect_range_follows(t->ax.y, lo->value, hi->value);
    EXPECT_LT(t->ax.y->max(), 1.0);
    EXPECT_GT(t->ax.x->min(), 900.0);
}

TEST(Telemetry, HistoryKeepsTheLatestSixtySamples)
{
    Terminal t;
    t->start_mission();
    for (int i = 1; i <= 59; ++i)
        t.tick_at(0.5 * i);
    ASSERT_EQ(t->wpm_history.size(), 60u);
    EXPECT_EQ(t->time_history.front(), Number::integer(0));
    EXPECT_EQ(t->wpm_line->points().size(), 60);

    t.tick_at(30.0); // the 61st sample: the initial (0, 0) goes
    ASSERT_EQ(t->wpm_history.size(), 60u);
    ASSERT_EQ(t->time_history.size(), 60u);
    EXPECT_EQ(t->time_history.front(), Number::real(0.5));
    EXPECT_EQ(t->wpm_history.front(), Number::real(0.0));
    EXPECT_EQ(t->time_history.back(), Number::real(30.0));
    EXPECT_EQ(t->wpm_line->points().size(), 60);
    EXPECT_EQ(t->wpm_line->points().front(), QPointF(0.5, 0.0));

    t.tick_at(30.5); // one more: exactly one more dropped
    EXPECT_EQ(t->wpm_history.size(), 60u);
    EXPECT_EQ(t->time_history.front(), Number::real(1.0));

    // A late tick after a pause drops only the oldest, not everything older than 30 s.
    t.tick_at(100.0);
    ASSERT_EQ(t->time_history.size(), 60u);
    EXPECT_EQ(t->time_history.front(), Number::real(1.5));
    EXPECT_EQ(t->time_history[58], Number::real(30.5));
    EXPECT_EQ(t->time_history.back(), Number::real(100.0));
    expect_range_follows(t->ax.x, 1.5, 100.0);

    // Elapsed time goes into the chart rounded to two decimals.
    t.tick_at(100.123456);
    EXPECT_EQ(t->time_history.back(), Number::real(100.12));
    EXPECT_EQ(t->wpm_line->points().back().x(), 100.12);
}

// The termination shows the score it archives, the one an upload sends: taken when the button
// is pressed, not at the last tick. The chart ends on the same figure.
TEST(Telemetry, TerminationShowsTheScoreItArchives)
{
    struct Case {
        const char* what;
        int ticks;         // half-second ticks of the mission before the keys below
        int characters;    // then typed, with one backspace
        double terminated; // seconds into the mission
        const char* line;
        std::size_t points;
        double first_time; // of the chart's oldest point
    };
    const Case cases[] = {
        // 15 characters in 0.75 s: 240 wpm, 14 of 15 right.
        {"a quarter second after a tick", 1, 15, 0.75, "WPM: 240.0 | ACCURACY: 93.33%", 3, 0.0},
        // 5 characters in 30.2 s: 1.99 wpm, 4 of 5 right; the termination's point pushes out the oldest.
        {"with the chart full", 60, 5, 30.2, "WPM: 1.99 | ACCURACY: 80.0%", 60, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        t->start_mission();
        for (int i = 1; i <= c.ticks; ++i)
            t.tick_at(0.5 * i);
        t.type(c.characters);
        t.keys->press(KeyEvent::named(KeyEvent::Kind::backspace));
        const QString last_tick = text(t->wpm_label);
        t.clock.set(start + c.terminated);
        t->terminate_mission();

        EXPECT_EQ(text(t->wpm_label), QString::fromUtf8(c.line));
        EXPECT_NE(text(t->wpm_label), last_tick);
        ASSERT_TRUE(t->archived_score);
        EXPECT_EQ(text(t->wpm_label),
                  "WPM: " + QString::fromStdString(number_text(t->archived_score->stats.wpm))
                      + " | ACCURACY: " + QString::fromStdString(number_text(t->archived_score->stats.accuracy)) + "%");
        EXPECT_EQ(t->archived_score->end_time, start + c.terminated);
        const QList<QPointF> points = t->wpm_line->points();
        ASSERT_EQ(points.size(), static_cast<qsizetype>(c.points));
        EXPECT_EQ(points.back(), QPointF(c.terminated, t->archived_score->stats.wpm.value));
        EXPECT_EQ(points.front().x(), c.first_time);
        EXPECT_EQ(t->time_history.size(), t->wpm_history.size());
    }
}

// Terminated from Ready there was no mission to show: the line and the chart stay as built.
TEST(Telemetry, TerminationFromReadyLeavesStatisticsAndChartAlone)
{
    Terminal t;
    t.tick_at(0.5);
    t.type(3);
    t.clock.set(start + 2.0);
    t->terminate_mission();
    EXPECT_EQ(text(t->wpm_label), "WPM: 0.00 | ACCURACY: 100.00%");
    EXPECT_EQ(t->wpm_history, std::vector<Number>{Number::integer(0)});
    EXPECT_TRUE(t->wpm_line->points().isEmpty());
}

TEST(Telemetry, TerminationFreezesEverything)
{
    Terminal t;
    CloseSpy spy(*t.window);
    t->start_mission();
    t.type(1);
    t.tick_at(0.5);
    t.type(1);
    t.tick_at(1.0);
    ASSERT_TRUE(t->timer->isActive());
    EXPECT_EQ(t->timer->interval(), 500);

    t.clock.set(start + 1.2);
    t->terminate_mission();
    EXPECT_FALSE(t->timer->isActive());

    const QString clock = text(t->time_display), lock = text(t->timeout_label), load = text(t->health_label),
                  stats = text(t->wpm_label);
    const QList<QPointF> points = t->wpm_line->points();
    const auto x_range = std::pair(t->ax.x->min(), t->ax.x->max());
    const auto y_range = std::pair(t->ax.y->min(), t->ax.y->max());
    EXPECT_EQ(stats, "WPM: 20.0 | ACCURACY: 100.0%"); // as terminated, 0.2 s after the last tick
    EXPECT_EQ(points.size(), 4);

    // Far past the inactivity limit, with the load changed and a key pressed: any tick
    // would now change every label and close the window.
    t.clock.set(start + 1000.0);
    t.proc.stat("cpu  900 0 900 900 0 0 0 0 0 0\n");
    t.type(3);
    QEventLoop loop;
    QTimer::singleShot(700, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_EQ(text(t->time_display), clock);
    EXPECT_EQ(text(t->timeout_label), lock);
    EXPECT_EQ(text(t->health_label), load);
    EXPECT_EQ(text(t->wpm_label), stats);
    EXPECT_EQ(t->wpm_line->points(), points);
    EXPECT_EQ(std::pair(t->ax.x->min(), t->ax.x->max()), x_range);
    EXPECT_EQ(std::pair(t->ax.y->min(), t->ax.y->max()), y_range);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(spy.closes, 0);
}

} // namespace
} // namespace qendral
