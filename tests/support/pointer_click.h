// Clicks a widget with the real pointer (XTEST through xdotool), so the press travels through the
// X server and Qt's event delivery like a user's click. For the tests on the test X server.
#pragma once

#include "support/typing_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <string>

namespace qendral::testing {

inline bool click(QWidget* widget)
{
    // A changed text may have moved the widget: lay the window out before taking its place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return run_command("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y())
                       + " click 1");
}

} // namespace qendral::testing
