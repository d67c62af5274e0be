#include "support/seat_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qendral::testing {

const char* enter_private_run()
{
    if (geteuid() != 0)
        return "the seat fixture needs root for a mount namespace of its own";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "unshare --mount is refused on this machine";
    if (mount("qendral-run", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0 || mkdir("/run/systemd", 0755) != 0
        || mkdir("/run/systemd/seats", 0755) != 0 || mkdir("/run/udev", 0755) != 0
        || mkdir("/run/udev/data", 0755) != 0)
        return "no private /run could be mounted";
    return nullptr;
}

std::string seat0_state(uid_t uid)
{
    const std::string id = std::to_string(uid);
    return "# This is private data. Do not parse.\nIS_SEAT0=1\nCAN_MULTI_SESSION=1\nACTIVE=c" + id
           + "\nACTIVE_UID=" + id + "\nSESSIONS=c" + id + "\nUIDS=" + id + "\n";
}

void set_seat0_active(std::optional<uid_t> uid)
{
    if (!uid) {
        std::remove(seat0_file);
        return;
    }
    set_seat0_state(seat0_state(*uid));
}

void set_seat0_state(const std::string& state)
{
    const std::string next = std::string(seat0_file) + ".new";
    std::ofstream(next) << state;
    std::rename(next.c_str(), seat0_file);
}

void set_udev_entry(dev_t device, const std::optional<std::string>& lines)
{
    const std::string path = "/run/udev/data/c" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    if (!lines) {
        std::remove(path.c_str());
        return;
    }
    const std::string next = path + ".new";
    std::ofstream(next) << *lines;
    std::rename(next.c_str(), path.c_str());
}

bool becomes_true_within(std::chrono::milliseconds limit, const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

HelperProcess::HelperProcess(Options options)
{
    int fds[2] = {-1, -1};
    if (options.output_fd < 0 && pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.pipe_size > 0 && fcntl(fds[0], F_SETPIPE_SZ, options.pipe_size) != options.pipe_size)
        throw std::runtime_error("the pipe's capacity could not be set");
    std::vector<char*> argv;
    for (std::string& a : options.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a test that stopped short
        dup2(options.output_fd >= 0 ? options.output_fd : fds[1], STDOUT_FILENO);
        if (options.in_child)
            options.in_child();
        if (options.user) {
            if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)
                _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (fds[1] >= 0)
        close(fds[1]);
    out_ = fds[0];
}

HelperProcess::~HelperProcess()
{
    if (!exit_status(std::chrono::milliseconds(0))) {
        kill(pid_, SIGKILL);
        exit_status(std::chrono::seconds(5));
    }
    close_output();
}

std::string HelperProcess::read(std::size_t n, std::chrono::milliseconds limit)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.size() < n && out_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t r = ::read(out_, buffer, std::min(sizeof buffer, n - got.size()));
        if (r <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

std::string HelperProcess::read_until(char last, std::chrono::milliseconds limit)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.empty() || got.back() != last) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0)
            break;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char byte = 0;
        if (::read(out_, &byte, 1) != 1)
            break;
        got += byte;
    }
    return got;
}

std::size_t HelperProcess::unread() const
{
    int n = 0;
    return out_ >= 0 && ioctl(out_, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
}

char HelperProcess::state() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto name_end = stat.rfind(')'); // the name in parentheses may hold anything
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

long HelperProcess::sleeping_in() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    return in >> number ? number : -1; // "running" reads as no number
}

bool HelperProcess::resting() const
{
    const long call = sleeping_in();
    return state() == 'S' && (call == SYS_poll || call == SYS_ppoll);
}

bool HelperProcess::holds_open(const std::string& path) const
{
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, ec);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == wanted)
            return true;
    return false;
}

bool HelperProcess::ignores(int signal) const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

void HelperProcess::close_output()
{
    if (out_ >= 0)
        close(out_);
    out_ = -1;
}

std::optional<int> HelperProcess::exit_status(std::chrono::milliseconds limit)
{
    if (status_ || pid_ <= 0)
        return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace qendral::testing
