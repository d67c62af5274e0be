#pragma once

// logind's state of seat0 and udev's database of devices, as the tests set them in their private
// /run, and the helper run as a child process of the test.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qendral::testing {

// Makes the calling process's /run its own, in a mount namespace of its own, so that logind's
// state and udev's database can be written there as the helper reads them, without touching
// the machine's. Call it
// before any thread starts (a mount namespace is a whole process's). Null on success, else why
// not (it takes root).
const char* enter_private_run();

// What enter_private_run() said in this test binary: null when the seat fixture can be had.
extern const char* seat_fixture_unavailable;

// Where logind keeps the state of seat0, and the state it writes there while `uid`'s session is
// the active one.
inline constexpr const char* seat0_file = "/run/systemd/seats/seat0";
std::string seat0_state(uid_t uid);

// Writes seat0's state the way logind does (a new file renamed over the old): naming `uid`'s
// session the active one; nullopt removes it, as when logind keeps no state.
void set_seat0_active(std::optional<uid_t> uid);
// The same with any content.
void set_seat0_state(const std::string& state);

// Writes udev's database entry of the character device `device` (c<major>:<minor> under
// /run/udev/data) as udev does, with `lines` for its content; nullopt removes it.
void set_udev_entry(dev_t device, const std::optional<std::string>& lines);

// Whether `condition` holds within `limit`, looked at every fraction of a millisecond: for the
// tests to wait for a state they can see (a process's, a file's) rather than for a time.
bool becomes_true_within(std::chrono::milliseconds limit, const std::function<bool()>& condition);

// The helper (the fixture build or the installed one) as a child of the test, its standard
// output a pipe the test reads.
class HelperProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::optional<uid_t> user;      // run as this user (and its group), else as the test
        std::function<void()> in_child; // runs in the child, before it becomes `user`
        int output_fd = -1;             // in place of the pipe, when given
        int pipe_size = 0;              // the pipe's capacity in bytes, when given
    };
    explicit HelperProcess(Options options);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The bytes written within `limit`, at most `n` of them (stops early once `n` arrived).
    std::string read(std::size_t n, std::chrono::milliseconds limit);
    // The bytes written until one equal to `last` (included), within `limit`.
    std::string read_until(char last, std::chrono::milliseconds limit);
    // The bytes written and not read yet.
    std::size_t unread() const;
    // Closes the test's end of the pipe: the program stopped reading.
    void close_output();

    // What /proc tells of the process: its state ('S' asleep, 'T' stopped, 'R' running), the
    // system call it sleeps in (-1 while it runs), whether it holds the file `path` open, and
    // whether it ignores the signal `signal`.
    char state() const;
    long sleeping_in() const;
    // Asleep in poll(): waiting for what comes next.
    bool resting() const;
    bool holds_open(const std::string& path) const;
    bool ignores(int signal) const;
    // The exit status once it has ended within `limit` (-1 killed by a signal); nullopt if it
    // still runs.
    std::optional<int> exit_status(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::optional<int> status_;
};

} // namespace qendral::testing
