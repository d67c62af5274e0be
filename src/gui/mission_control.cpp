// The mission's states (Ready, Recording, Archived), the two buttons that move between them
// and the key listener's callback.
#include "gui/qendral_terminal.h"

#include "gui/terminal_texts.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace qendral {

void QendralTerminal::start_mission()
{
    {
        std::lock_guard lock(engine_mutex);
        mission_active = true;
        engine = std::make_unique<TypingEngine>(*services.clock);
    }
    // A mission begun after a termination (from Ready) has no archived score of its own yet.
    archived_score.reset();

    start_btn->setText(QString::fromUtf8(texts::start_recording));
    start_btn->setEnabled(false);
    // Replaces the whole style: the initial height and weight no longer apply.
    start_btn->setStyleSheet(QString::fromUtf8(texts::start_recording_style));
    // Only the text: an outdated build's red header style stays.
    header->setText(QString::fromUtf8(texts::header_recording));

    // From here on every key may sound: the output opens now, also while muted (it then plays
    // silence), rather than at some later key once sound is switched on.
    audio_output->begin_opening();
    play_success_cue();
}

void QendralTerminal::terminate_mission()
{
    bool was_recording = false;
    {
        // Under the listener's lock: a key already being recorded is in the score, and no key
        // counts after it.
        std::lock_guard lock(engine_mutex);
        was_recording = mission_active.exchange(false);
        archived_score = ArchivedScore{engine->get_stats(), services.clock->now(),
                                       services.clock->monotonic() - engine->start_monotonic};
    }
    timer->stop();
    // The line and the chart end on the score as archived, the one an upload sends, not on
    // the last tick's, which may be up to half a second older.
    if (was_recording)
        show_mission_figures(archived_score->stats, archived_score->elapsed);
    header->setText(QString::fromUtf8(texts::header_archived));
    start_btn->setText(QString::fromUtf8(texts::start_archived));
    uplink_btn->show();
    stop_btn->setText(QString::fromUtf8(texts::stop_exit));
    stop_btn->disconnect(SIGNAL(clicked(bool)));
    connect(stop_btn, &QPushButton::clicked, this, &QWidget::close);
}

void QendralTerminal::on_press(const KeyEvent& key)
{
    last_activity_time = services.clock->monotonic();
    bool recorded = false;
    {
        std::lock_guard lock(engine_mutex);
        if (mission_active) {
            engine->record_key(key);
            recorded = true;
        }
    }
    // The cue starts outside the lock, and follows every press of a mission, also the keys
    // the engine ignores.
    if (recorded)
        play_key_cue();
}

} // namespace qendral
