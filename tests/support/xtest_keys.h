#pragma once

// Key presses made the way a real keyboard makes them: XTEST events on the X server named by
// DISPLAY, which every client and the Record extension see. Xlib stays out of this header
// (its macros clash with test frameworks); link tests/support/xtest_keys.cpp, X11 and Xtst.
struct _XDisplay;

namespace qendral::testing {

class XTestKeys {
public:
    XTestKeys(); // throws std::runtime_error without an X server offering XTEST
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // The key code that types `keysym` (an X keysym, such as 0x61 for "a").
    unsigned keycode(unsigned long keysym) const;

    // Press and release one key; `flush` sends both to the server at once.
    void tap(unsigned code, bool flush = true);

    // Waits until the server has handled everything sent so far.
    void sync();

private:
    _XDisplay* display;
};

} // namespace qendral::testing
