#pragma once

#include <cstdint>
#include <optional>

namespace qendral::windows {

// The machine's processor time counters as GetSystemTimes gives them, in 100 ns units; the
// kernel time includes the idle time.
struct ProcessorTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

// Busy share of the time between two readings, in percent to one decimal. 0.0 when either
// reading is missing, when no time passed or either counter went backwards.
double processor_percent(const std::optional<ProcessorTimes>& before, const std::optional<ProcessorTimes>& after);

// Share of physical memory in use, in percent to one decimal; 0.0 for figures that cannot be
// right (no total, more available than total).
double memory_percent(std::uint64_t total, std::uint64_t available);

} // namespace qendral::windows
