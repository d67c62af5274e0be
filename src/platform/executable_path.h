#pragma once

#include <filesystem>

namespace qendral {

// The running program's own executable file; empty when the system cannot tell. Each
// platform backend provides it.
std::filesystem::path executable_path();

} // namespace qendral
