#include "platform/windows/load_figures.h"

#include "engine/number.h"

namespace qendral::windows {

double processor_percent(const std::optional<ProcessorTimes>& before, const std::optional<ProcessorTimes>& after)
{
    if (!before || !after)
        return 0.0;
    const auto total = [](const ProcessorTimes& t) { return t.kernel + t.user; };
    const auto busy = [&](const ProcessorTimes& t) { return t.idle <= total(t) ? total(t) - t.idle : 0; };
    if (total(*after) <= total(*before) || busy(*after) < busy(*before))
        return 0.0;
    const double busy_delta = static_cast<double>(busy(*after) - busy(*before));
    const double total_delta = static_cast<double>(total(*after) - total(*before));
    return round_to_places(busy_delta / total_delta * 100.0, 1);
}

double memory_percent(std::uint64_t total, std::uint64_t available)
{
    if (total == 0 || available > total)
        return 0.0;
    return round_to_places(static_cast<double>(total - available) / static_cast<double>(total) * 100.0, 1);
}

} // namespace qendral::windows
