#include "gui/qendral_terminal.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The deployment settings (DEPLOYMENT_SETTINGS) were read before main(), from the environment
    // and the settings files, and the uplink key removed from the environment with that, so
    // neither Qt's threads nor the processes Qt starts (dbus-launch) inherit it.
    QApplication app(argc, argv);
    qendral::QendralTerminal terminal;
    terminal.show();
    return app.exec();
}
