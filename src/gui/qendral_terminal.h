#pragma once

#include "audio/audio_output.h"
#include "engine/clock.h"
#include "engine/number.h"
#include "engine/typing_engine.h"
#include "network/score_server.h"
#include "platform/key_listener.h"
#include "platform/system_load.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QValueAxis;
class QVBoxLayout;

namespace qendral {

// What the window takes from the outside world. The defaults are the real ones, and no score
// server: main() hands in the deployment settings; tests hand in a clock they can set, a
// listener they control and a score server of their own (or none).
struct TerminalServices {
    const Clock* clock = &system_clock();
    std::function<std::unique_ptr<KeyListener>(KeyListener::Callback)> make_listener = make_key_listener;
    LoadSampler* load_sampler = &system_load_sampler();
    LinkSettings link_settings;
};

// The whole user interface: the window, its widgets and every object the program owns.
class QendralTerminal : public QWidget {
    Q_OBJECT

public:
    explicit QendralTerminal(TerminalServices services = {}, QWidget* parent = nullptr);
    ~QendralTerminal() override;

    // Mission control.
    void start_mission();
    void terminate_mission();
    void on_press(const KeyEvent& key); // the key listener's thread (or the GUI thread, see below)

    // Command link: posts the archived mission's score.
    void execute_uplink();

    // The half-second heartbeat: clock, inactivity lock, load figures, live statistics, chart.
    void update_telemetry();

    // Sound controls.
    void init_audio_tones();
    std::unique_ptr<Sound> create_tone(double frequency, double duration);
    void update_volume_level();
    void toggle_mute();
    void change_volume(int value);
    void play_key_cue(); // safe from the listener thread
    void play_success_cue();
    void play_error_cue();

    // Whether key presses come from the system-wide listener or, where the desktop offers
    // none, only from this program's own window.
    bool listening_system_wide() const;

    // Run by each tick: a system-wide listener that has stopped on its own (its display or its
    // devices gone) hands over to the window's own capture, and the window says so.
    void check_key_capture();

    // Read by on_press on the listener thread, written by the GUI thread.
    std::atomic<bool> mission_active{false};

    bool is_current = true;
    std::string latest;

    // The figures and end time of the last termination, as the statistics line shows them. An
    // upload sends these, however long the user takes to type the operator id and however often
    // they retry; start_mission clears them, since a mission begun after that termination was
    // never terminated.
    struct ArchivedScore {
        Stats stats;
        double end_time = 0.0;
        double elapsed = 0.0; // seconds from the mission's start to its termination
    };
    std::optional<ArchivedScore> archived_score;

    // Replaced by start_mission on the GUI thread while on_press may be recording into it on
    // the listener thread: engine_mutex guards the swap, each record_key and the termination's
    // score. Elsewhere the GUI thread may read the engine without the lock, since only it
    // replaces the engine and its counters are atomic.
    std::unique_ptr<TypingEngine> engine;
    std::mutex engine_mutex;

    // Read at each cue, also by the key cue on the listener thread.
    std::atomic<bool> sound_enabled{true};
    double volume = 0.5;

    // The monotonic clock's reading at the last key press (or at construction), from which
    // the idle time is measured. Written by on_press on the listener thread, read by the
    // telemetry tick.
    std::atomic<double> last_activity_time{0.0};
    const int timeout_limit = 300;

    // Made by the constructor (init_audio_tones, before the key listener starts, so the first
    // key cue finds them) and kept for the whole run; the device itself opens in the
    // background when the first mission starts or the first cue plays, which then sounds once
    // it is open, so a run that never records nor sounds never loads the sound libraries. The tones are never replaced, so the key
    // cue may play the chirp from the listener thread; Sound takes plays from any thread.
    // Without a sound device the output stays closed and the tones are silent.
    std::unique_ptr<AudioOutput> audio_output;
    std::unique_ptr<Sound> chirp;
    std::unique_ptr<Sound> success_sound;
    std::unique_ptr<Sound> error_sound;

    std::unique_ptr<KeyListener> listener;

    QVBoxLayout* layout = nullptr;
    QLabel* logo_label = nullptr; // stays null when the logo cannot be loaded
    QLabel* time_display = nullptr;
    QLabel* health_label = nullptr;
    QLabel* timeout_label = nullptr;
    // Only while the keys counted are the window's own: the row that says so. Null otherwise,
    // when the window is exactly as built for system-wide capture.
    QLabel* capture_label = nullptr;
    QLabel* header = nullptr;
    QLabel* wpm_label = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* mute_btn = nullptr;
    QSlider* vol_slider = nullptr;
    QLineEdit* name_input = nullptr;
    QChartView* canvas = nullptr;
    QChart* figure = nullptr;
    struct Axes {
        QValueAxis* x = nullptr;
        QValueAxis* y = nullptr;
    } ax;
    QLineSeries* wpm_line = nullptr; // the one line the chart draws
    QPushButton* uplink_btn = nullptr;
    QPushButton* stop_btn = nullptr;

    std::vector<Number> wpm_history;
    std::vector<Number> time_history;

    QTimer* timer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init_ui();
    // Counts the keys typed into this window from now on and shows the row that says so.
    void capture_own_window();
    void build_chart();
    void redraw_chart();
    // The statistics line for `stats`, and the chart's next sample at `elapsed` seconds into
    // the mission: each tick of a mission, and the termination's final figures.
    void show_mission_figures(const Stats& stats, double elapsed);
    void show_statistics(const Stats& stats);

    TerminalServices services;
    bool capturing_own_window = false;
    bool listener_stopped_on_close = false;
    // The logo, scaled for its row, while it is read during construction; null if it cannot be.
    std::future<QImage> pending_logo;
};

} // namespace qendral
