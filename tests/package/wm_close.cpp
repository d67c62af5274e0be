// wm_close WINDOW-ID: asks a top-level window to close the way a window manager's close button
// does, with a WM_DELETE_WINDOW client message. Fails when the window does not take part in that
// protocol, since no window manager could then close it politely either.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wm_close WINDOW-ID\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "wm_close: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "wm_close: cannot open the display\n");
        return 1;
    }
    const Window window = static_cast<Window>(id);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

    bool supported = false;
    Atom* list = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, window, &list, &count)) {
        for (int i = 0; i < count; ++i)
            supported = supported || list[i] == delete_window;
        XFree(list);
    }
    if (!supported) {
        std::fprintf(stderr, "wm_close: window 0x%lx does not offer WM_DELETE_WINDOW\n", id);
        XCloseDisplay(dpy);
        return 1;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
