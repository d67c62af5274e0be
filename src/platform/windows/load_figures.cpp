#include "platform/windows/load_figures.h"

#include "engine/number.h"

namespace qendral::windows {

double processor_percent(const std::optional<ProcessorTimes>& before, const std::optional<ProcessorTimes>& after)
{
    if (!before || !after)
        return 0.0;
    const auto busy = [](const ProcessorTimes& t) {
        const std::uint64_t total = t.kernel + t.user;
        return t.idle <= total ? total - t.idle : 0;
    };
    // Either counter going backwards (a reset) would give a figure outside 0 to 100.
    if (after->idle < before->idle || busy(*after) < busy(*before))
        return 0.0;
    const std::uint64_t busy_delta = busy(*after) - busy(*before);
    const std::uint64_t total_delta = busy_delta + (after->idle - before->idle);
    if (total_delta == 0)
        return 0.0;
    return round_to_places(static_cast<double>(busy_delta) / static_cast<double>(total_delta) * 100.0, 1);
}

double memory_percent(std::uint64_t total, std::uint64_t available)
{
    if (total == 0 || available > total)
        return 0.0;
    return round_to_places(static_cast<double>(total - available) / static_cast<double>(total) * 100.0, 1);
}

} // namespace qendral::windows
