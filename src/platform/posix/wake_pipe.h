#pragma once

// The pipe a listener thread polls besides its own descriptors, so that stop() can wake it at
// once instead of waiting for the next event.

#include <fcntl.h>
#include <unistd.h>

namespace qendral {

class WakePipe {
public:
    WakePipe() = default;
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    ~WakePipe() { close(); }

    // Both ends close-on-exec and non-blocking. False when the pipe cannot be made, or is open
    // already: every open() has its close(), so that a stop() that forgets one shows at once.
    bool open()
    {
        if (fds_[0] >= 0)
            return false;
        return pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0;
    }

    // Makes the read end readable: the thread's poll() returns. Non-blocking, so a full pipe
    // (the thread already has a wake-up waiting) does not hold the caller.
    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] auto n = write(fds_[1], &byte, 1);
    }

    // The end to poll for POLLIN; -1 while closed.
    int read_end() const { return fds_[0]; }

    // Closes both ends; again is harmless.
    void close()
    {
        for (int& fd : fds_) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

} // namespace qendral
