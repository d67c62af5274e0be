#pragma once

#include "support/temporary_folder.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qendral::testing {

// A helper program run beside a test, its standard output read line by line. Ended (and
// waited for) when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output, without the newline; nothing when the time runs out or
    // the output ends first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    void stop();

private:
    int pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

} // namespace qendral::testing
