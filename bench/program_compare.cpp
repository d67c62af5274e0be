// The whole program against the bare baseline window, started in turn under the same X server:
// time from exec to the window being mapped, resident memory 3 s after exec, and processor use
// over 10 s of idle Ready and over 10 s of a recording mission with keys arriving (the start
// button clicked with XTEST, then keys typed into another application), and resident memory at
// the end of that mission, when the sound output is open. Prints the medians, their spread
// (lowest to highest) and their ratios, and writes them as JSON. Start-up, the figure that varies
// most, is also taken from --startup-runs further starts of each (20 unless told).
//
// With --score-server SCRIPT (scripts/score-server), the program is also started as a user with a
// score server configured: the server runs on 127.0.0.1, the program checks its version at
// start-up, and its resident memory 3 s after exec is taken (--runs starts, taking turns with
// the baseline's).
//
// usage: program_compare --program EXE --baseline EXE [--runs N] [--startup-runs N]
//                        [--score-server SCRIPT] [--out FILE.json]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// `extra_env`: "NAME=value" entries on top of this process's environment.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {})
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : extra_env)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void finish(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// User plus system time of the whole process (all its threads), in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2)); // after "pid (comm) "
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rss_mib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

class Desktop {
public:
    Desktop() : display(XOpenDisplay(nullptr))
    {
        if (!display)
            throw std::runtime_error("no X display");
        int a, b, c, d;
        if (!XTestQueryExtension(display, &a, &b, &c, &d))
            throw std::runtime_error("no XTEST");
        root = DefaultRootWindow(display);
        pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, False);
    }
    ~Desktop() { XCloseDisplay(display); }

    // Waits for a top-level window of process `pid` to be mapped (a main window, not a tiny one).
    std::optional<Window> wait_mapped(pid_t pid, double timeout_s)
    {
        const auto give_up = Clock::now() + std::chrono::duration<double>(timeout_s);
        while (Clock::now() < give_up) {
            while (XPending(display) > 0) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type == MapNotify && window_pid(ev.xmap.window) == pid && large(ev.xmap.window))
                    return ev.xmap.window;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        return std::nullopt;
    }

    // The centre, in root coordinates, of the wide band of a window whose pixels `match`: the
    // rows where at least half the window's width matches (a button across the window).
    template <typename Match>
    std::optional<std::pair<int, int>> find_colour(Window w, Match match)
    {
        XWindowAttributes attrs;
        XGetWindowAttributes(display, w, &attrs);
        XImage* image = XGetImage(display, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
        if (!image)
            return std::nullopt;
        int y0 = attrs.height, y1 = -1;
        for (int y = 0; y < attrs.height; ++y) {
            int matching = 0;
            for (int x = 0; x < attrs.width; ++x)
                matching += match(XGetPixel(image, x, y) & 0xFFFFFF) ? 1 : 0;
            if (matching >= attrs.width / 2) {
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
        XDestroyImage(image);
        if (y1 < 0)
            return std::nullopt;
        return to_root(w, attrs.width / 2, (y0 + y1) / 2);
    }

    std::pair<int, int> to_root(Window w, int x, int y)
    {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(display, w, root, x, y, &rx, &ry, &child);
        return {rx, ry};
    }

    void click(int root_x, int root_y)
    {
        XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(100ms); // the window sees the pointer enter first
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(20ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    void focus(Window w)
    {
        XSetInputFocus(display, w, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    void tap(KeySym keysym)
    {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False); // the server handles injected input when it next wakes for a request
    }

    // Events of the root window not waited for are of no interest.
    void drain()
    {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
        }
    }

private:
    // Not one of the tiny helper windows a toolkit maps.
    bool large(Window w)
    {
        XWindowAttributes attrs;
        return XGetWindowAttributes(display, w, &attrs) && attrs.width >= 100 && attrs.height >= 100;
    }

    pid_t window_pid(Window w)
    {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display* display;
    Window root = 0;
    Atom pid_atom = 0;
};

struct Run {
    double startup_ms = 0, rss_mib = 0, idle_cpu = 0, mission_cpu = 0, mission_rss_mib = 0;
    bool mission_started = false;
};

// The start button is dark teal in Ready (#002222, shaded by the style) and dark orange once
// recording (#331100); nothing else in the window has either colour.
int red(unsigned long p)
{
    return static_cast<int>(p >> 16 & 0xFF);
}
int green(unsigned long p)
{
    return static_cast<int>(p >> 8 & 0xFF);
}
int blue(unsigned long p)
{
    return static_cast<int>(p & 0xFF);
}
bool start_ready_colour(unsigned long p)
{
    return std::abs(green(p) - blue(p)) <= 4 && green(p) - red(p) >= 0x18 && green(p) < 0x50;
}
bool start_recording_colour(unsigned long p)
{
    return red(p) - green(p) >= 0x10 && green(p) > blue(p) && red(p) < 0x60;
}

Run measure(Desktop& desktop, const std::string& exe, Window typing_window, std::pair<int, int>& button)
{
    Run run;
    desktop.drain();
    const auto t0 = Clock::now();
    const pid_t pid = spawn({exe});
    const auto window = desktop.wait_mapped(pid, 30);
    if (!window) {
        finish(pid);
        throw std::runtime_error(exe + ": no window mapped within 30 s");
    }
    run.startup_ms = seconds_since(t0) * 1000.0;

    std::this_thread::sleep_until(t0 + 3s);
    run.rss_mib = rss_mib(pid);

    double c0 = cpu_seconds(pid);
    auto w0 = Clock::now();
    std::this_thread::sleep_for(10s);
    run.idle_cpu = (cpu_seconds(pid) - c0) / seconds_since(w0) * 100.0;

    // The start button, found by its colour; the baseline gets the same click at the same spot.
    if (const auto found = desktop.find_colour(*window, start_ready_colour))
        button = *found;
    desktop.click(button.first, button.second);
    std::this_thread::sleep_for(300ms);
    run.mission_started = desktop.find_colour(*window, start_recording_colour).has_value();
    std::fprintf(stderr, "  %s: start button at %d,%d, mission %s\n", exe.c_str(), button.first, button.second,
                 run.mission_started ? "started" : "not started");

    // Keys typed into another application at 10 a second, about 120 words a minute.
    desktop.focus(typing_window);
    c0 = cpu_seconds(pid);
    w0 = Clock::now();
    static const KeySym text[] = {XK_t, XK_y, XK_p, XK_i, XK_n, XK_g, XK_space, XK_BackSpace};
    for (int i = 0; i < 100; ++i) {
        desktop.tap(text[i % 8]);
        std::this_thread::sleep_until(w0 + (i + 1) * 100ms);
    }
    run.mission_cpu = (cpu_seconds(pid) - c0) / seconds_since(w0) * 100.0;
    run.mission_rss_mib = rss_mib(pid);

    finish(pid);
    return run;
}

// Resident memory 3 s after exec, started with `extra_env`.
double measure_rss(Desktop& desktop, const std::string& exe, const std::vector<std::string>& extra_env)
{
    std::this_thread::sleep_for(500ms);
    desktop.drain();
    const auto t0 = Clock::now();
    const pid_t pid = spawn({exe}, extra_env);
    const auto window = desktop.wait_mapped(pid, 30);
    if (!window) {
        finish(pid);
        throw std::runtime_error(exe + ": no window mapped within 30 s");
    }
    std::this_thread::sleep_until(t0 + 3s);
    const double rss = rss_mib(pid);
    finish(pid);
    return rss;
}

// scripts/score-server on 127.0.0.1, any free port: the settings it prints, as "NAME=value".
class ScoreServer {
public:
    explicit ScoreServer(const std::string& script)
    {
        char folder_template[] = "/tmp/qendral-bench-server-XXXXXX";
        if (!mkdtemp(folder_template))
            throw std::runtime_error("cannot make a folder for the score server");
        folder_ = folder_template;
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("cannot make a pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {"python3", script, "--port", "0", "--host", "127.0.0.1", "--folder", folder_};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + script);
        }
        // It prints its three settings, then a line saying it serves.
        FILE* lines = fdopen(out[0], "r");
        char line[1024];
        while (lines && std::fgets(line, sizeof line, lines)) {
            std::string text(line);
            if (text.rfind("export ", 0) == 0)
                settings_.push_back(text.substr(7, text.find_last_not_of("\r\n") - 6));
            if (text.rfind("# serving", 0) == 0)
                break;
        }
        output_ = lines;
        if (settings_.size() != 3)
            throw std::runtime_error("the score server did not start");
    }
    ~ScoreServer()
    {
        finish(pid_);
        if (output_)
            std::fclose(output_);
        std::filesystem::remove_all(folder_);
    }
    const std::vector<std::string>& settings() const { return settings_; }

private:
    pid_t pid_ = -1;
    std::string folder_;
    std::vector<std::string> settings_;
    FILE* output_ = nullptr;
};

// Only the time from exec to the window being mapped: start-up varies most from one start to
// the next, so it gets more starts than the rest.
double measure_startup(Desktop& desktop, const std::string& exe)
{
    // A start right after another program has closed was seen to take up to 30 ms longer, for
    // the baseline as much as for the program, so each start waits for a quiet desktop.
    std::this_thread::sleep_for(500ms);
    desktop.drain();
    const auto t0 = Clock::now();
    const pid_t pid = spawn({exe});
    const auto window = desktop.wait_mapped(pid, 30);
    const double ms = seconds_since(t0) * 1000.0;
    finish(pid);
    if (!window)
        throw std::runtime_error(exe + ": no window mapped within 30 s");
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Figure {
    const char* name;
    const char* unit;
    std::vector<double> program, baseline;
    double goal; // the highest ratio of the medians allowed; 0: none set, only reported
};

std::pair<double, double> spread(const std::vector<double>& v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return {*lo, *hi};
}

} // namespace

int main(int argc, char** argv)
{
    std::string program, baseline, out, score_server;
    int runs = 3;
    int startup_runs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--program")
            program = argv[i + 1];
        else if (flag == "--baseline")
            baseline = argv[i + 1];
        else if (flag == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--startup-runs")
            startup_runs = std::max(0, std::atoi(argv[i + 1]));
        else if (flag == "--out")
            out = argv[i + 1];
        else if (flag == "--score-server")
            score_server = argv[i + 1];
    }
    if (program.empty() || baseline.empty()) {
        std::fprintf(stderr,
                     "usage: %s --program EXE --baseline EXE [--runs N] [--startup-runs N] [--score-server SCRIPT] "
                     "[--out FILE.json]\n",
                     argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    try {
        Desktop desktop;
        const pid_t typist = spawn({"xterm", "-geometry", "80x24+820+0", "-e", "cat"});
        const auto typing_window = desktop.wait_mapped(typist, 30);
        if (!typing_window)
            throw std::runtime_error("the xterm to type into did not appear");

        std::vector<Run> mine, base;
        std::pair<int, int> button{400, 300};
        for (int i = 0; i < runs; ++i) {
            std::fprintf(stderr, "run %d/%d\n", i + 1, runs);
            mine.push_back(measure(desktop, program, *typing_window, button));
            base.push_back(measure(desktop, baseline, *typing_window, button));
        }
        finish(typist);
        // Extra starts, the two programs taking turns, so a burst of load elsewhere on the
        // machine hits both alike.
        std::vector<double> mine_startup, base_startup;
        for (const Run& r : mine)
            mine_startup.push_back(r.startup_ms);
        for (const Run& r : base)
            base_startup.push_back(r.startup_ms);
        if (startup_runs > 0)
            std::fprintf(stderr, "%d more starts of each\n", startup_runs);
        for (int i = 0; i < startup_runs; ++i) {
            mine_startup.push_back(measure_startup(desktop, program));
            base_startup.push_back(measure_startup(desktop, baseline));
        }

        // With a score server: the program's start-up exchange made, the baseline unchanged.
        std::vector<double> mine_served, base_served;
        if (!score_server.empty()) {
            const ScoreServer server(score_server);
            std::fprintf(stderr, "%d starts of each with a score server\n", runs);
            for (int i = 0; i < runs; ++i) {
                mine_served.push_back(measure_rss(desktop, program, server.settings()));
                base_served.push_back(measure_rss(desktop, baseline, {}));
            }
        }

        auto each = [](const std::vector<Run>& runs_, double Run::*field) {
            std::vector<double> v;
            for (const Run& r : runs_)
                v.push_back(r.*field);
            return v;
        };
        std::vector<Figure> figures = {
            {"startup", "ms", mine_startup, base_startup, 1.1},
            {"rss_after_3s", "MiB", each(mine, &Run::rss_mib), each(base, &Run::rss_mib), 1.1},
            {"rss_end_of_mission", "MiB", each(mine, &Run::mission_rss_mib), each(base, &Run::mission_rss_mib), 0.0},
            {"cpu_idle_ready", "%", each(mine, &Run::idle_cpu), each(base, &Run::idle_cpu), 1.25},
            {"cpu_recording_with_keys", "%", each(mine, &Run::mission_cpu), each(base, &Run::mission_cpu), 1.25},
        };
        if (!mine_served.empty())
            figures.push_back({"rss_after_3s_with_server", "MiB", mine_served, base_served, 1.1});
        int started = 0;
        for (const Run& r : mine)
            started += r.mission_started;

        std::printf("%-26s %24s %24s %7s %6s\n", "figure: median (spread)", "program", "baseline", "ratio", "goal");
        for (const Figure& f : figures) {
            const double p = median(f.program), b = median(f.baseline);
            const double ratio = b > 0 ? p / b : 0.0;
            const auto [p_lo, p_hi] = spread(f.program);
            const auto [b_lo, b_hi] = spread(f.baseline);
            char mine_text[64], base_text[64];
            std::snprintf(mine_text, sizeof mine_text, "%.2f (%.2f-%.2f) %s", p, p_lo, p_hi, f.unit);
            std::snprintf(base_text, sizeof base_text, "%.2f (%.2f-%.2f) %s", b, b_lo, b_hi, f.unit);
            char goal_text[32] = "-";
            if (f.goal > 0)
                std::snprintf(goal_text, sizeof goal_text, "<=%.2f %s", f.goal, ratio <= f.goal ? "met" : "MISSED");
            std::printf("%-26s %24s %24s %7.3f  %s\n", f.name, mine_text, base_text, ratio, goal_text);
        }
        std::printf("runs: %d each (start-up: %d each); missions started by the click: %d of %d\n", runs,
                    runs + startup_runs, started, runs);

        if (!out.empty()) {
            std::ofstream json(out);
            json << "{\n  \"runs\": " << runs << ",\n  \"missions_started\": " << started << ",\n  \"figures\": [\n";
            const auto list = [&](const std::vector<double>& v) {
                json << "[";
                for (std::size_t i = 0; i < v.size(); ++i)
                    json << (i ? ", " : "") << v[i];
                json << "]";
            };
            for (std::size_t i = 0; i < figures.size(); ++i) {
                const Figure& f = figures[i];
                const double p = median(f.program), b = median(f.baseline);
                json << "    {\"name\": \"" << f.name << "\", \"unit\": \"" << f.unit << "\", \"program\": " << p
                     << ", \"baseline\": " << b << ", \"ratio\": " << (b > 0 ? p / b : 0.0) << ", \"goal\": " << f.goal
                     << ", \"program_values\": ";
                list(f.program);
                json << ", \"baseline_values\": ";
                list(f.baseline);
                json << "}" << (i + 1 < figures.size() ? "," : "") << "\n";
            }
            json << "  ],\n  \"startup_ms\": {\"program\": [";
            for (std::size_t i = 0; i < mine_startup.size(); ++i)
                json << (i ? ", " : "") << mine_startup[i];
            json << "], \"baseline\": [";
            for (std::size_t i = 0; i < base_startup.size(); ++i)
                json << (i ? ", " : "") << base_startup[i];
            json << "]},\n  \"program_runs\": [";
            for (std::size_t i = 0; i < mine.size(); ++i)
                json << (i ? ", " : "") << "{\"startup_ms\": " << mine[i].startup_ms
                     << ", \"rss_mib\": " << mine[i].rss_mib << ", \"cpu_idle\": " << mine[i].idle_cpu
                     << ", \"cpu_recording\": " << mine[i].mission_cpu
                     << ", \"rss_end_of_mission_mib\": " << mine[i].mission_rss_mib << "}";
            json << "],\n  \"baseline_runs\": [";
            for (std::size_t i = 0; i < base.size(); ++i)
                json << (i ? ", " : "") << "{\"startup_ms\": " << base[i].startup_ms
                     << ", \"rss_mib\": " << base[i].rss_mib << ", \"cpu_idle\": " << base[i].idle_cpu
                     << ", \"cpu_recording\": " << base[i].mission_cpu
                     << ", \"rss_end_of_mission_mib\": " << base[i].mission_rss_mib << "}";
            json << "]\n}\n";
        }
        return started == runs ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program_compare: %s\n", e.what());
        return 1;
    }
}
