#include "support/typing_target.h"

#include <cstdlib>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qendral::testing {

bool run_command(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TypingTarget::TypingTarget() : title_("qendral-typing-target-" + std::to_string(getpid()))
{
    if (!std::getenv("DISPLAY")) {
        why_ = "no DISPLAY";
        return;
    }
    if (!run_command("command -v xdotool >/dev/null && command -v xterm >/dev/null")) {
        why_ = "xdotool or xterm missing";
        return;
    }
    const char* argv[] = {"xterm", "-T", title_.c_str(), "-geometry", "60x10+0+0", "-e", "sleep", "600", nullptr};
    // The xterm writes nowhere: were it to hold the test's output open, a test that ends
    // without its destructor (a sanitizer's finding stops it at once) would leave CTest
    // waiting for that output as long as the xterm lives.
    posix_spawn_file_actions_t no_output;
    posix_spawn_file_actions_init(&no_output);
    posix_spawn_file_actions_addopen(&no_output, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&no_output, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "xterm", &no_output, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&no_output);
    if (spawned != 0) {
        pid_ = -1;
        why_ = "cannot start xterm";
        return;
    }
    // --sync waits until the window is mapped (--onlyvisible) and until it really has the
    // focus. A window only just mapped can still refuse the focus, so that is tried again.
    const bool mapped =
        run_command("timeout 20 xdotool search --sync --onlyvisible --name '^" + title_ + "$' >/dev/null");
    bool focused = false;
    for (int attempt = 0; mapped && !focused && attempt < 10; ++attempt) {
        if (attempt > 0)
            usleep(100'000);
        focused = focus();
    }
    if (!focused) {
        why_ = "xterm window did not appear";
        return;
    }
    ready_ = true;
}

TypingTarget::~TypingTarget()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool TypingTarget::focus() const
{
    // xdotool's own --sync waits for a focus change and hangs when the xterm already has the
    // focus, so set it and then watch for it.
    const std::string window = "$(xdotool search --name '^" + title_ + "$' | head -n 1)";
    return run_command("w=" + window
                       + "; [ -n \"$w\" ] && xdotool windowfocus \"$w\" && for i in $(seq 1 100); do "
                         "[ \"$(xdotool getwindowfocus)\" = \"$w\" ] && exit 0; sleep 0.05; done; exit 1");
}

bool TypingTarget::type(const std::string& text, int delay_ms) const
{
    std::string quoted;
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return run_command("xdotool type --delay " + std::to_string(delay_ms) + " -- '" + quoted + "'");
}

bool TypingTarget::keys(const std::string& keysyms, int delay_ms) const
{
    return run_command("xdotool key --delay " + std::to_string(delay_ms) + " " + keysyms);
}

} // namespace qendral::testing
