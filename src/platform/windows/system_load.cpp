// Machine load on Windows: processor use from the change of GetSystemTimes since the previous
// sample, memory from GlobalMemoryStatusEx.
#include "platform/system_load.h"
#include "platform/windows/load_figures.h"

#include <windows.h>

#include <memory>

namespace qendral {

namespace {

std::uint64_t ticks(const FILETIME& t)
{
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::optional<windows::ProcessorTimes> read_processor_times()
{
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user))
        return std::nullopt;
    return windows::ProcessorTimes{ticks(idle), ticks(kernel), ticks(user)};
}

class WindowsLoadSampler final : public LoadSampler {
public:
    WindowsLoadSampler() : previous_(read_processor_times()) {}

    LoadSample sample() override
    {
        LoadSample s;
        const auto current = read_processor_times();
        s.cpu_percent = windows::processor_percent(previous_, current);
        if (current)
            previous_ = current;
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        if (GlobalMemoryStatusEx(&memory))
            s.ram_percent = windows::memory_percent(memory.ullTotalPhys, memory.ullAvailPhys);
        return s;
    }

private:
    std::optional<windows::ProcessorTimes> previous_;
};

} // namespace

LoadSampler& system_load_sampler()
{
    static const std::unique_ptr<LoadSampler> sampler = std::make_unique<WindowsLoadSampler>();
    return *sampler;
}

} // namespace qendral
