#pragma once

#include "platform/system_load.h"

#include <filesystem>
#include <memory>

namespace qendral {

// Reads processor and memory figures from proc/stat and proc/meminfo below `root` ("/" on a
// running system; tests point it at fixture folders).
std::unique_ptr<LoadSampler> make_proc_load_sampler(const std::filesystem::path& root);

} // namespace qendral
