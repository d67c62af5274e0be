#pragma once

// Fixture folders standing in for /sys/class/input and /dev/input: each device is a sysfs
// folder with the capability masks and the device number the kernel prints, and a FIFO in
// place of its node, into which the test writes the kernel's input_event records.
#include <linux/input.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qendral::testing {

class InputDeviceFixture {
public:
    enum class Kind { keyboard, mouse, power_button };

    InputDeviceFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qendral-input-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directories(sysfs());
        std::filesystem::create_directories(devices());
    }
    ~InputDeviceFixture()
    {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    InputDeviceFixture(const InputDeviceFixture&) = delete;
    InputDeviceFixture& operator=(const InputDeviceFixture&) = delete;

    bool ready() const { return !root_.empty(); }
    std::string sysfs() const { return root_ + "/sys"; }
    std::string devices() const { return root_ + "/dev"; }
    std::string node(const std::string& name) const { return devices() + "/" + name; }

    // The sysfs description (what the kernel prints for such a device), then the FIFO.
    bool add(const std::string& name, Kind kind)
    {
        const std::string caps = sysfs() + "/" + name + "/device/capabilities";
        std::filesystem::create_directories(caps);
        // A PC keyboard, a USB mouse and the ACPI power button, as this machine's kernel shows them.
        const char* ev = kind == Kind::keyboard ? "120013" : kind == Kind::mouse ? "17" : "3";
        const char* key = kind == Kind::keyboard ? "1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe"
                          : kind == Kind::mouse  ? "1f0000 0 0 0 0"
                                                 : "10000000000000 0";
        std::ofstream(caps + "/ev") << ev << "\n";
        std::ofstream(caps + "/key") << key << "\n";
        const dev_t number = device_number(name);
        std::ofstream(sysfs() + "/" + name + "/dev") << major(number) << ":" << minor(number) << "\n";
        return mkfifo(node(name).c_str(), 0660) == 0;
    }
    // The device number the kernel gives the input device eventN: 13:(64 + N).
    static dev_t device_number(const std::string& name)
    {
        return makedev(13, 64 + static_cast<unsigned>(std::atoi(name.c_str() + 5)));
    }
    // A keyboard's sysfs description whose node is something else: a link to `target` (an
    // endless device such as /dev/zero) instead of a FIFO.
    bool add_linked(const std::string& name, const std::string& target)
    {
        return add(name, Kind::keyboard) && unlink(node(name).c_str()) == 0
               && symlink(target.c_str(), node(name).c_str()) == 0;
    }
    // The file in which sysfs describes one capability ("ev", "key") of a device.
    std::string capability(const std::string& name, const char* which) const
    {
        return sysfs() + "/" + name + "/device/capabilities/" + which;
    }
    std::string root() const { return root_; }
    // The node goes away and comes back, as when a keyboard is unplugged and plugged in again.
    bool replug(const std::string& name)
    {
        return unlink(node(name).c_str()) == 0 && mkfifo(node(name).c_str(), 0660) == 0;
    }

private:
    std::string root_;
};

// The writing end of one fixture node. Opening succeeds only while a reader has the FIFO open
// (ENXIO otherwise), which is how a test sees whether the listener reads a node.
class DeviceWriter {
public:
    explicit DeviceWriter(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~DeviceWriter() { close_now(); }
    DeviceWriter(const DeviceWriter&) = delete;
    DeviceWriter& operator=(const DeviceWriter&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The bytes written and not read yet.
    std::size_t queued() const
    {
        int n = 0;
        return fd_ >= 0 && ioctl(fd_, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
    }
    void close_now()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    static input_event record(unsigned short type, unsigned short code, int value)
    {
        input_event ev{};
        ev.type = type;
        ev.code = code;
        ev.value = value;
        return ev;
    }
    // Records written at once, as the kernel hands over one report.
    bool write_records(const std::vector<input_event>& records)
    {
        const auto size = static_cast<ssize_t>(records.size() * sizeof(input_event));
        return fd_ >= 0 && ::write(fd_, records.data(), static_cast<std::size_t>(size)) == size;
    }
    // A press and its release, each closed by SYN_REPORT.
    bool tap(unsigned short code)
    {
        return write_records({record(EV_KEY, code, 1), record(EV_SYN, SYN_REPORT, 0), record(EV_KEY, code, 0),
                              record(EV_SYN, SYN_REPORT, 0)});
    }

private:
    int fd_ = -1;
};

// A writer for `node` once a reader has opened it (the listener found the keyboard), waiting up
// to `limit`; one that is not open when the time is up.
inline std::unique_ptr<DeviceWriter> writer_within(const std::string& node, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto w = std::make_unique<DeviceWriter>(node);
        if (w->is_open() || std::chrono::steady_clock::now() >= until)
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether nothing reads `node` any more (a writer cannot open it), waiting up to `limit` for the
// listener to have let it go.
inline bool unread_within(const std::string& node, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (DeviceWriter(node).is_open()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Taps a key on `node` every fraction of a millisecond until destroyed, whenever something
// reads the node, for a listener started and stopped meanwhile. While nothing reads it a write
// fails (EPIPE); the same descriptor serves again once a reader opens the FIFO, unless
// `reopen_after_failure` (a reader that is a process of its own, which ends with its end).
class NodeKeyRain {
public:
    NodeKeyRain(std::string node, bool reopen_after_failure)
        : node_(std::move(node)), reopen_(reopen_after_failure), thread_([this] { run(); })
    {
    }
    ~NodeKeyRain()
    {
        done_ = true;
        thread_.join();
    }

private:
    void run()
    {
        std::unique_ptr<DeviceWriter> w;
        while (!done_) {
            if (!w || !w->is_open())
                w = std::make_unique<DeviceWriter>(node_);
            if (w->is_open() && !w->tap(KEY_A) && reopen_)
                w.reset();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::string node_;
    bool reopen_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace qendral::testing
