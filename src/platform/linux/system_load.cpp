// Machine load on Linux from /proc: processor use as the share of busy time in the change of
// the aggregate "cpu" counters since the previous sample; memory as the share of MemTotal that
// is not MemAvailable.
#include "platform/linux/proc_load_sampler.h"

#include "engine/number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qendral {

namespace {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};

// The first `limit` bytes of a file, read with plain system calls: the C++ streams would set up
// their locale for it, which alone keeps about 600 kB of the C++ library resident for the run.
std::optional<std::string> read_start(const std::filesystem::path& file, std::size_t limit)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

// The words of one line, split at runs of spaces and tabs.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}

    std::optional<std::string_view> next()
    {
        const auto start = rest_.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        rest_.remove_prefix(start);
        const auto end = std::min(rest_.find_first_of(" \t"), rest_.size());
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return word;
    }

private:
    std::string_view rest_;
};

// Takes the next line off the front of `text`, without its newline; nullopt once none is left.
std::optional<std::string_view> next_line(std::string_view& text)
{
    if (text.empty())
        return std::nullopt;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// A whole token as an unsigned count; "12abc", "-5" and "" are not counts.
std::optional<std::uint64_t> parse_count(std::string_view token)
{
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc{} || end != token.data() + token.size())
        return std::nullopt;
    return v;
}

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& file)
{
    // The aggregate line comes first; the rest of the file (a line per processor, the
    // interrupt counts) can be long and is not needed.
    const auto text = read_start(file, 1024);
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    const auto line = next_line(rest);
    if (!line)
        return std::nullopt;
    Words fields(*line);
    if (fields.next() != "cpu")
        return std::nullopt;
    // user nice system idle iowait irq softirq steal; the guest columns after them are already
    // counted inside user and nice. Older kernels stop after idle.
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8) {
        const auto token = fields.next();
        if (!token)
            break;
        const auto count = parse_count(*token);
        if (!count)
            return std::nullopt;
        v[n++] = *count;
    }
    if (n < 4)
        return std::nullopt;
    CpuTimes t;
    t.idle = v[3] + v[4]; // time waiting for I/O is idle time
    for (int i = 0; i < n; ++i)
        if (i != 3 && i != 4)
            t.busy += v[i];
    return t;
}

double memory_in_use(const std::filesystem::path& file)
{
    // About 1.5 kB on current kernels; the five figures wanted are near the top.
    const auto text = read_start(file, 16384);
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (const auto line = next_line(rest)) {
        Words fields(*line);
        const auto key = fields.next();
        const auto value = fields.next();
        if (!key || !value)
            continue;
        const auto count = parse_count(*value);
        if (!count)
            continue;
        if (key == "MemTotal:")
            total = count;
        else if (key == "MemAvailable:")
            available = count;
        else if (key == "MemFree:")
            free = count;
        else if (key == "Buffers:")
            buffers = count;
        else if (key == "Cached:")
            cached = count;
    }
    // Kernels before 3.14 have no MemAvailable; free memory plus the reclaimable caches is the
    // nearest figure they offer.
    if (!available && free && buffers && cached)
        available = *free + *buffers + *cached;
    if (!total || !available || *total == 0 || *available > *total)
        return 0.0;
    return round_to_places(static_cast<double>(*total - *available) / static_cast<double>(*total) * 100.0, 1);
}

// Busy share of the interval between two readings. No time passed, or a counter that went
// backwards (a counter reset, a CPU taken offline), gives 0.0 rather than a figure outside
// 0 to 100.
double cpu_in_use(const CpuTimes& before, const CpuTimes& after)
{
    if (after.busy < before.busy || after.idle < before.idle)
        return 0.0;
    const std::uint64_t busy = after.busy - before.busy;
    const std::uint64_t total = busy + (after.idle - before.idle);
    if (total == 0)
        return 0.0;
    return round_to_places(static_cast<double>(busy) / static_cast<double>(total) * 100.0, 1);
}

class ProcLoadSampler final : public LoadSampler {
public:
    explicit ProcLoadSampler(std::filesystem::path root)
        : root_(std::move(root)), previous_(read_cpu_times(root_ / "proc/stat"))
    {
    }

    LoadSample sample() override
    {
        LoadSample s;
        const auto current = read_cpu_times(root_ / "proc/stat");
        if (current && previous_)
            s.cpu_percent = cpu_in_use(*previous_, *current);
        // An unreadable reading keeps the last good one as the start of the next interval.
        if (current)
            previous_ = current;
        s.ram_percent = memory_in_use(root_ / "proc/meminfo");
        return s;
    }

private:
    std::filesystem::path root_;
    std::optional<CpuTimes> previous_;
};

} // namespace

std::unique_ptr<LoadSampler> make_proc_load_sampler(const std::filesystem::path& root)
{
    return std::make_unique<ProcLoadSampler>(root);
}

LoadSampler& system_load_sampler()
{
    static const std::unique_ptr<LoadSampler> sampler = make_proc_load_sampler("/");
    return *sampler;
}

} // namespace qendral
