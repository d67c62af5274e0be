// Machine load on Linux from /proc: processor use as the share of busy time in the change of
// the aggregate "cpu" counters since the previous sample; memory as the share of MemTotal that
// is not MemAvailable.
#include "platform/linux/proc_load_sampler.h"

#include "engine/number.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qendral {

namespace {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "cpu")
        return std::nullopt;
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && fields >> v[n])
        ++n;
    if (n < 4)
        return std::nullopt;
    CpuTimes t;
    for (int i = 0; i < n; ++i)
        t.total += v[i];
    const std::uint64_t idle = v[3] + (n > 4 ? v[4] : 0);
    t.busy = t.total - idle;
    return t;
}

double memory_in_use(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    std::string key;
    std::uint64_t value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> value))
            continue;
        if (key == "MemTotal:") total = value;
        else if (key == "MemAvailable:") available = value;
        else if (key == "MemFree:") free = value;
        else if (key == "Buffers:") buffers = value;
        else if (key == "Cached:") cached = value;
    }
    if (!available && free && buffers && cached)
        available = *free + *buffers + *cached;
    if (!total || !available || *total == 0 || *available > *total)
        return 0.0;
    return round_to_places(static_cast<double>(*total - *available) / static_cast<double>(*total) * 100.0, 1);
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
        if (current && previous_ && current->total > previous_->total && current->busy >= previous_->busy) {
            const double busy = static_cast<double>(current->busy - previous_->busy);
            const double total = static_cast<double>(current->total - previous_->total);
            s.cpu_percent = round_to_places(busy / total * 100.0, 1);
        }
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
