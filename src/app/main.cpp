#include "gui/fallback_font.h"
#include "gui/qendral_terminal.h"
#include "gui/terminal_texts.h"
#include "network/deployment_settings.h"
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
    // The deployment settings are read before the application object, from the environment and
    // the settings files, and the uplink key leaves the environment with that, so that neither
    // Qt's threads nor the processes Qt starts (dbus-launch) inherit it.
    qendral::TerminalServices services;
    services.link_settings = qendral::read_deployment_settings();
    QApplication app(argc, argv);
#ifdef _WIN32
    // Without Courier New, Windows would draw the window in whatever face it maps the name to
    // (Wine: a bold serif); the installation brings Liberation Mono for that case.
    qendral::stand_in_for_face(QString::fromLatin1(qendral::texts::window_face),
                               QString::fromStdString(qendral::resource_path(qendral::texts::fallback_font_folder)));
#endif
    qendral::QendralTerminal terminal(std::move(services));
    terminal.show();
    return app.exec();
}
