// qendral-key-counter: lets the program count the key presses of the user at the machine on a
// Wayland desktop without that user being in the `input` group. It runs set-group-id `input`
// (never set-user-id), reads the keyboards for as long as its user's session is the active one
// on seat0, and tells the program, through the pipe that is its standard output, only the class
// of each key pressed: a character, space, backspace or another key, never which key.
//
// It trusts nothing from the program that starts it: no argument, no environment variable, no
// inherited descriptor but 0 to 2, and it answers nothing but those bytes.
#include "key_counter/counter.h"
#include "platform/evdev/counter_protocol.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

using namespace qendral::key_counter;
using namespace qendral::evdev::counter_exit;

// Every descriptor but standard input, output and error. Where close_range() is refused (a
// kernel before 5.9, a seccomp policy), the open ones are listed in /proc: the caller may have
// left one far above any limit it then set, so no count of them would do. False when they
// cannot be listed.
bool close_inherited_descriptors()
{
    if (close_range(3, ~0u, 0) == 0)
        return true;
    for (;;) {
        DIR* folder = opendir("/proc/self/fd");
        if (!folder)
            return false;
        const int own = dirfd(folder);
        bool closed = false;
        while (const dirent* entry = readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own)
                continue;
            close(static_cast<int>(fd));
            closed = true;
        }
        closedir(folder);
        if (!closed) // a look that found none left
            return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Whoever started it, as early as it can be known: the parent-death signal set below covers
    // only the parent it has then, and an orphan may go to a subreaper (systemd --user) as well
    // as to init.
    const pid_t parent = getppid();
    if (geteuid() != getuid())
        return set_user_id;
#ifdef QENDRAL_KEY_COUNTER_FIXTURE
    // The test build, never installed: fixture folders in place of the kernel's.
    if (argc != 2)
        return given_arguments;
    const qendral::evdev::DeviceFolders folders{std::string(argv[1]) + "/sys", std::string(argv[1]) + "/dev"};
#else
    (void)argv;
    if (argc > 1)
        return given_arguments;
    const qendral::evdev::DeviceFolders folders; // the kernel's own, always
#endif
    clearenv();
    if (!close_inherited_descriptors())
        return setup_failed;
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode))
        return output_not_a_pipe;
    if (chdir("/") != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return setup_failed;
    // The kernel clears the parent-death signal when a set-group-id program starts: set here.
    if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0)
        return setup_failed;
    if (getppid() != parent) // the parent went before that
        return parent_gone;
    std::signal(SIGPIPE, SIG_IGN); // a reader gone is EPIPE from write(), not death
    // Ctrl+Z in the program's terminal stops the whole process group: the helper keeps following
    // the seat meanwhile, and its pipe fills up instead.
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(s, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stop_signals, s);
    if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0)
        return setup_failed;
    const int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signals < 0)
        return setup_failed;
    return count_keys(folders, signals);
}
