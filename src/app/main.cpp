#include "gui/qendral_terminal.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qendral::QendralTerminal terminal;
    terminal.show();
    return app.exec();
}
