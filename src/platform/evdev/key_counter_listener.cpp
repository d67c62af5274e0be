// The program's end of the key counter helper: the helper runs as a child process whose
// standard output is a pipe; the listener's thread sleeps in poll() on that pipe and on a
// wake-up pipe (stop()), and turns each byte into a key event.
#include "platform/evdev/key_counter_listener.h"

#include "platform/evdev/counter_protocol.h"
#include "platform/executable_path.h"
#include "platform/listener_thread.h"
#include "platform/posix/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace qendral::evdev {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the helper has to report ready, and to end once asked to.
constexpr auto start_limit = 1s;
constexpr auto stop_limit = 1s;

std::optional<KeyEvent> key_event(char byte)
{
    switch (static_cast<KeyClass>(byte)) {
    case KeyClass::character: return KeyEvent::character_key(KeyEvent::placeholder_character);
    case KeyClass::space: return KeyEvent::named(KeyEvent::Kind::space);
    case KeyClass::backspace: return KeyEvent::named(KeyEvent::Kind::backspace);
    case KeyClass::other: return KeyEvent::named(KeyEvent::Kind::other_named);
    }
    return std::nullopt;
}

class KeyCounterListener final : public KeyListener, private ListenerThread::Steps {
public:
    KeyCounterListener(Callback on_press, CounterCommand command)
        : on_press_(std::move(on_press)), command_(std::move(command))
    {
    }
    ~KeyCounterListener() override { stop(); }

    bool start() override { return thread_.start(); }
    void stop() override { thread_.stop(); }
    bool running() const override { return thread_.running(); }
    bool input_access_denied() const override { return exit_status_.load() == counter_exit::no_input_access; }

private:
    bool spawn();
    bool wait_until_ready();
    void end_helper(); // asks the helper to end, and waits for it
    void close_pipes();

    // The helper is started on the thread that calls start(): its parent-death signal follows
    // that thread.
    bool prepare() override;
    void listen() override;
    void wake() override { wake_pipe_.wake(); }
    void release() override
    {
        end_helper();
        close_pipes();
    }

    Callback on_press_;
    CounterCommand command_;
    WakePipe wake_pipe_;
    pid_t helper_ = -1;
    int output_ = -1;                  // the reading end of the helper's standard output
    std::atomic<int> exit_status_{-1}; // of the helper that ran last, when it exited
    ListenerThread thread_{*this};
};

bool KeyCounterListener::prepare()
{
    return access(command_.executable.c_str(), X_OK) == 0 && wake_pipe_.open() && spawn() && wait_until_ready();
}

bool KeyCounterListener::spawn()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    output_ = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The GUI's threads may block or catch signals; the helper starts with none of that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_text = {command_.executable.string()};
    argv_text.insert(argv_text.end(), command_.arguments.begin(), command_.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* no_environment[] = {nullptr};
    const int r =
        posix_spawn(&helper_, command_.executable.c_str(), &actions, &attributes, argv.data(), no_environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (r != 0)
        helper_ = -1;
    return r == 0;
}

// The ready byte, or a helper still there and silent once the time is up: it says nothing at all,
// its ready byte included, while another user's session is the active one on seat0, and its
// pipe would have closed had it ended. That byte comes later, and is no key.
bool KeyCounterListener::wait_until_ready()
{
    const auto give_up = Clock::now() + start_limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd p{output_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return true;
        if (ready < 0)
            return false;
        char byte = 0;
        const ssize_t n = read(output_, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && byte == counter_ready; // else it ended (or said something else) first
    }
}

void KeyCounterListener::end_helper()
{
    if (helper_ <= 0)
        return;
    kill(helper_, SIGTERM);
    const auto give_up = Clock::now() + stop_limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(helper_, &status, WNOHANG)) == 0 && Clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    if (done == 0) {
        kill(helper_, SIGKILL);
        waitpid(helper_, &status, 0);
    }
    exit_status_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    helper_ = -1;
}

void KeyCounterListener::close_pipes()
{
    if (output_ >= 0)
        close(output_);
    output_ = -1;
    wake_pipe_.close();
}

// Returns on stop(), or once the helper ended on its own.
void KeyCounterListener::listen()
{
    pollfd fds[2] = {{wake_pipe_.read_end(), POLLIN, 0}, {output_, POLLIN, 0}};
    char bytes[256];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            return; // stop() ends the helper
        const ssize_t n = read(output_, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // the helper ended on its own
        for (ssize_t i = 0; i < n; ++i)
            if (const auto key = key_event(bytes[i]))
                on_press_(*key);
    }
}

} // namespace

CounterCommand installed_counter()
{
    const std::filesystem::path exe = executable_path();
    if (exe.empty())
        return {};
    return {(exe.parent_path() / QENDRAL_COUNTER_FROM_BIN / counter_file_name).lexically_normal(), {}};
}

std::unique_ptr<KeyListener> make_key_counter_listener(KeyListener::Callback on_press, CounterCommand command)
{
    return std::make_unique<KeyCounterListener>(std::move(on_press), std::move(command));
}

} // namespace qendral::evdev
