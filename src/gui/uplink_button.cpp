// The uplink button: posts the archived mission's score and shows the outcome.
#include "gui/qendral_terminal.h"

#include "gui/terminal_texts.h"
#include "network/utf8.h"
#include "platform/local_time.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace qendral {

void QendralTerminal::execute_uplink()
{
    // The score of the moment of termination, so that waiting or retrying does not lower it;
    // only a mission begun after that termination (Ready, terminated, then started) has none
    // and is taken as of now, and the statistics line shows what is sent.
    Stats stats;
    double end_time = 0.0;
    if (archived_score) {
        stats = archived_score->stats;
        end_time = archived_score->end_time;
    } else {
        stats = engine->get_stats();
        end_time = services.clock->now();
        show_statistics(stats);
    }

    // Not QString::toStdString, which writes "?" for a surrogate without its partner.
    const QString typed = name_input->text();
    const std::string operative_id =
        typed.isEmpty() ? std::string(texts::anonymous_operative)
                        : utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(typed.utf16()),
                                                              static_cast<std::size_t>(typed.size())));

    // Blocks the window until the server answers or the time-out ends the exchange. Clicks
    // made meanwhile wait in the event queue; the button is disabled until they have been
    // handed out, so that none of them starts another exchange.
    uplink_btn->setEnabled(false);
    const bool ok =
        uplink_desktop_score(services.link_settings, *services.load_sampler, operative_id, stats.wpm, stats.accuracy,
                             local_timestamp(engine->start_time), local_timestamp(end_time));
    QCoreApplication::processEvents();
    uplink_btn->setEnabled(true);
    if (ok) {
        play_success_cue();
        uplink_btn->setText(QString::fromUtf8(texts::uplink_successful));
        uplink_btn->setEnabled(false);
    } else {
        play_error_cue();
        uplink_btn->setText(QString::fromUtf8(texts::uplink_failed));
    }
}

} // namespace qendral
