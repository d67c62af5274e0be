#pragma once

// seccomp filters a test puts on a child process before it executes the program under test: a
// system call made to fail as on an older kernel or under a container's policy, or held until the
// test lets it go (a user notification), which stops the program at a point of the test's choice.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace qendral::testing {

// Gives the system call `number` the seccomp `action` in the calling process and whatever it
// starts; with `count`, only the calls whose third argument (a read's or a write's size) is
// that. It takes CAP_SYS_ADMIN, or no new privileges. For a user notification, the listener to
// answer on; else 0, or -1 when the filter was refused. Every other call passes, and every call
// of another architecture.
inline int filter_system_call(long number, std::uint32_t action, std::optional<std::uint32_t> count = {})
{
#if defined(__x86_64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_AARCH64;
#endif
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (count) {
        // The low half of the third argument, on a little-endian machine.
        constexpr std::uint32_t third = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, third));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *count, 1, 0));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    const unsigned flags = action == SECCOMP_RET_USER_NOTIF ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
    return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program));
}

// A descriptor handed from one process to another over a UNIX socket: one byte that carries it.
class DescriptorMessage {
public:
    DescriptorMessage()
    {
        header_.msg_iov = &data_;
        header_.msg_iovlen = 1;
        header_.msg_control = control_;
        header_.msg_controllen = sizeof control_;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    bool send(int socket, int fd)
    {
        cmsghdr* part = CMSG_FIRSTHDR(&header_);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(part), &fd, sizeof fd);
        return sendmsg(socket, &header_, 0) == 1;
    }
    // The descriptor received, or -1.
    int receive(int socket)
    {
        if (recvmsg(socket, &header_, MSG_CMSG_CLOEXEC) != 1)
            return -1;
        const cmsghdr* part = CMSG_FIRSTHDR(&header_);
        if (!part || part->cmsg_type != SCM_RIGHTS)
            return -1;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(part), sizeof fd);
        return fd;
    }

private:
    char byte_ = 0;
    iovec data_{&byte_, 1};
    alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
    msghdr header_{};
};

// The calls a user-notification filter holds: the test waits until the program is in one,
// keeps it there as long as it likes, then lets that one and every later one go on.
class HeldCalls {
public:
    explicit HeldCalls(int listener) : listener_(listener)
    {
        if (pipe2(wake_, O_CLOEXEC) != 0)
            wake_[0] = wake_[1] = -1;
    }
    ~HeldCalls()
    {
        if (wake_[1] >= 0)
            close(wake_[1]); // ends the thread that lets the calls go
        if (letting_go_.joinable())
            letting_go_.join();
        for (int fd : {listener_, wake_[0]})
            if (fd >= 0)
                close(fd);
    }
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // Whether the program makes a call the filter holds within `limit`; it stays in it.
    bool wait_for_one(std::chrono::milliseconds limit)
    {
        pollfd p{listener_, POLLIN, 0};
        held_ = {};
        return poll(&p, 1, static_cast<int>(limit.count())) == 1
               && ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &held_) == 0;
    }

    // Lets the call held go on, and from now on every call as it comes.
    void let_go()
    {
        go_on(held_.id);
        letting_go_ = std::thread([this] {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            while (poll(fds, 2, -1) > 0 && !fds[1].revents && !(fds[0].revents & (POLLHUP | POLLERR))) {
                seccomp_notif request{};
                if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
                    go_on(request.id);
            }
        });
    }

private:
    void go_on(std::uint64_t id) const
    {
        seccomp_notif_resp response{};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response); // ENOENT if it died meanwhile
    }

    int listener_;
    int wake_[2] = {-1, -1};
    seccomp_notif held_{};
    std::thread letting_go_;
};

} // namespace qendral::testing
