// Machine load on Linux from /proc: processor use as the share of busy time in the change of
// the aggregate "cpu" counters since the previous sample; memory as the share of MemTotal that
// is not MemAvailable.
#include "platform/linux/proc_load_sampler.h"

#include "engine/number.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qendral {

namespace {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};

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
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    std::istringstream fields(line);
    std::string token;
    if (!(fields >> token) || token != "cpu")
        return std::nullopt;
    // user nice system idle iowait irq softirq steal; the guest columns after them are already
    // counted inside user and nice. Older kernels stop after idle.
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && fields >> token) {
        const auto count = parse_count(token);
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
    std::ifstream in(file);
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, value;
        if (!(fields >> key >> value))
            continue;
        const auto count = parse_count(value);
        if (!count)
            continue;
        if (key == "MemTotal:") total = count;
        else if (key == "MemAvailable:") available = count;
        else if (key == "MemFree:") free = count;
        else if (key == "Buffers:") buffers = count;
        else if (key == "Cached:") cached = count;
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
