// The half-second heartbeat: clock, inactivity lock, machine load and, during a mission, the
// live statistics and the rolling chart of the last 60 samples.
#include "gui/qendral_terminal.h"

#include "gui/chart_ticks.h"
#include "gui/terminal_texts.h"
#include "platform/local_time.h"

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace qendral {

namespace {

constexpr std::size_t history_limit = 60; // 30 seconds at two samples a second

QString qtext(const std::string& s)
{
    return QString::fromStdString(s);
}

// Axis limits around [lo, hi] with a small margin, widened when every value is the same.
std::pair<double, double> padded_range(double lo, double hi)
{
    if (hi - lo <= 0.0) {
        const double half = std::max(std::abs(lo) * 0.05, 0.05);
        return {lo - half, hi + half};
    }
    const double margin = (hi - lo) * 0.05;
    return {lo - margin, hi + margin};
}

} // namespace

double tick_step(double span)
{
    const double rough = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double scaled = rough / power; // in [1, 10)
    const double multiple = scaled < 1.5 ? 1.0 : scaled < 3.5 ? 2.0 : scaled < 7.5 ? 5.0 : 10.0;
    return multiple * power;
}

void set_axis_range(QValueAxis& axis, double lo, double hi)
{
    const double step = tick_step(hi - lo);
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(0.0);
    // Each change lays the axis out at once, with an item per tick: the order keeps the ticks
    // of the range in between from running into the thousands (a wide range with the old,
    // fine step).
    if (step >= axis.tickInterval()) {
        axis.setTickInterval(step);
        axis.setRange(lo, hi);
    } else {
        axis.setRange(lo, hi);
        axis.setTickInterval(step);
    }
    axis.setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
}

void QendralTerminal::update_telemetry()
{
    time_display->setText(texts::time_prefix + qtext(local_timestamp(services.clock->now())));

    const double now = services.clock->monotonic();
    const double time_passed = now - last_activity_time.load();
    const auto time_remaining =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(timeout_limit - time_passed)));
    timeout_label->setText(texts::lock_prefix + qtext(number_text(time_remaining)) + QStringLiteral("s"));

    if (time_passed > timeout_limit)
        close(); // the rest of the tick still runs

    check_key_capture();

    const LoadSample load = services.load_sampler->sample();
    health_label->setText(texts::health_prefix + qtext(number_text(load.cpu_percent)) + texts::health_ram
                          + qtext(number_text(load.ram_percent)) + QStringLiteral("%"));

    if (!mission_active)
        return;

    show_mission_figures(engine->get_stats(), now - engine->start_monotonic);
}

void QendralTerminal::show_statistics(const Stats& stats)
{
    wpm_label->setText(texts::wpm_prefix + qtext(number_text(stats.wpm)) + texts::wpm_accuracy
                       + qtext(number_text(stats.accuracy)) + QStringLiteral("%"));
}

void QendralTerminal::show_mission_figures(const Stats& stats, double elapsed)
{
    show_statistics(stats);
    wpm_history.push_back(stats.wpm);
    time_history.push_back(Number::real(round_to_places(elapsed, 2)));
    if (wpm_history.size() > history_limit) {
        wpm_history.erase(wpm_history.begin());
        time_history.erase(time_history.begin());
    }
    redraw_chart();
}

void QendralTerminal::redraw_chart()
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(wpm_history.size()));
    for (std::size_t i = 0; i < wpm_history.size(); ++i)
        points.append(QPointF(time_history[i].value, wpm_history[i].value));
    wpm_line->replace(points);

    const auto [x_lo, x_hi] = std::minmax_element(time_history.begin(), time_history.end(),
                                                  [](const Number& a, const Number& b) { return a.value < b.value; });
    const auto [y_lo, y_hi] = std::minmax_element(wpm_history.begin(), wpm_history.end(),
                                                  [](const Number& a, const Number& b) { return a.value < b.value; });
    const auto [x_min, x_max] = padded_range(x_lo->value, x_hi->value);
    const auto [y_min, y_max] = padded_range(y_lo->value, y_hi->value);
    set_axis_range(*ax.x, x_min, x_max);
    set_axis_range(*ax.y, y_min, y_max);
    canvas->viewport()->update();
}

} // namespace qendral
