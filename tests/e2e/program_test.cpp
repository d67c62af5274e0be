// The built program as a user starts it: its window appears on the X server with its title and
// size, and closing it from the window manager's close button ends the process with status 0.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const window_title = "[ QENDRAL_OS : REDEDORAV_PRO ]";

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The top-level window whose WM_NAME is `title`, or None.
Window find_window(Display* display, Window parent, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, parent, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(display, parent, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count && found == None; ++i)
            found = find_window(display, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

// What a window manager's close button sends: WM_DELETE_WINDOW through WM_PROTOCOLS.
void send_close_request(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Whether the window's picture, as the X server holds it, changes `times` times within `limit`.
bool picture_changes_within(Display* display, Window window, const XWindowAttributes& attributes, int times,
                            std::chrono::milliseconds limit)
{
    const auto picture = [&] {
        std::string bytes;
        if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
            bytes.assign(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
            XDestroyImage(image);
        }
        return bytes;
    };
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string last = picture();
    for (int changes = 0; changes < times;) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string now = picture();
        if (now != last) {
            ++changes;
            last = std::move(now);
        }
    }
    return true;
}

class Program {
public:
    explicit Program(const char* path)
    {
        const char* argv[] = {path, nullptr};
        if (posix_spawn(&pid_, path, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // The exit status once the process ends within `limit`, or -1.
    int wait_exit(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(Program, OpensItsWindowAndExitsZeroWhenClosed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    DisplayPtr display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display);

    // Started from a folder without a logo, as a user might.
    ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
    Program program(QENDRAL_PROGRAM_PATH);
    ASSERT_TRUE(program.started());

    Window window = None;
    XWindowAttributes attributes{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        window = find_window(display.get(), DefaultRootWindow(display.get()), window_title);
        if (window != None && XGetWindowAttributes(display.get(), window, &attributes)
            && attributes.map_state == IsViewable)
            break;
        window = None;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, None) << "the window did not appear";
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 950);

    // Closed once its half-second ticks run: they redraw the clock and the lock's countdown
    // every second, while the first painting and the logo change the picture at most twice.
    EXPECT_TRUE(picture_changes_within(display.get(), window, attributes, 3, std::chrono::seconds(30)))
        << "the window was not redrawn by its ticks";
    send_close_request(display.get(), window);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(10)), 0);
}

} // namespace
