#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qendral::testing {

// A private folder laid out like /proc (proc/stat and proc/meminfo below root()), for the load
// sampler to read instead of the machine's; the test writes the files between samples. Starts
// empty, and is removed with its content when the object goes.
class ProcFolder {
public:
    ProcFolder()
        : root_(std::filesystem::temp_directory_path()
                / ("qendral-proc-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        std::filesystem::create_directories(root_ / "proc");
    }
    ~ProcFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ProcFolder(const ProcFolder&) = delete;
    ProcFolder& operator=(const ProcFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The file's new content; nullopt removes the file.
    void stat(const std::optional<std::string>& text) { write("proc/stat", text); }
    void meminfo(const std::optional<std::string>& text) { write("proc/meminfo", text); }

private:
    void write(const char* name, const std::optional<std::string>& text)
    {
        const std::filesystem::path file = root_ / name;
        if (!text) {
            std::filesystem::remove(file);
            return;
        }
        std::ofstream(file, std::ios::trunc) << *text;
    }

    static inline int counter_ = 0;
    std::filesystem::path root_;
};

} // namespace qendral::testing
