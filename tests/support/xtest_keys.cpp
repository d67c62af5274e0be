#include "support/xtest_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace qendral::testing {

XTestKeys::XTestKeys() : display(XOpenDisplay(nullptr))
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        if (display)
            XCloseDisplay(display);
        throw std::runtime_error("no X server with the XTEST extension");
    }
}

XTestKeys::~XTestKeys()
{
    XCloseDisplay(display);
}

unsigned XTestKeys::keycode(unsigned long keysym) const
{
    return XKeysymToKeycode(display, keysym);
}

void XTestKeys::tap(unsigned code, bool flush)
{
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (flush)
        XFlush(display);
}

void XTestKeys::sync()
{
    XSync(display, False);
}

} // namespace qendral::testing
