#include "gui/fallback_font.h"
#include "gui/qendral_terminal.h"
#include "gui/terminal_texts.h"
#include "platform/resource_path.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Qt Charts reads the axes' label format with a regular expression, a few times a tick.
    // Compiled to machine code, it brings PCRE2's JIT compiler into memory for the run (about
    // 150 kB resident); interpreted, the match costs the tick nothing measurable. A setting of
    // the user's own is left alone.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // The deployment settings (DEPLOYMENT_SETTINGS) were read before main(), from the environment
    // and the settings files, and the uplink key removed from the environment with that, so
    // neither Qt's threads nor the processes Qt starts (dbus-launch) inherit it.
    QApplication app(argc, argv);
#ifdef _WIN32
    // Without Courier New, Windows would draw the window in whatever face it maps the name to
    // (Wine: a bold serif); the installation brings Liberation Mono for that case.
    qendral::stand_in_for_face(QString::fromLatin1(qendral::texts::window_face),
                               QString::fromStdString(qendral::resource_path(qendral::texts::fallback_font_folder)));
#endif
    qendral::QendralTerminal terminal;
    terminal.show();
    return app.exec();
}
