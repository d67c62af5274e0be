#pragma once

#include "platform/settings_files.h"

#include <filesystem>
#include <string_view>

namespace qendral {

// settings_files() with the machine's configuration folder given, which is /etc for the program:
// the machine's files are then <each of $XDG_CONFIG_DIRS, by default system_config/xdg>/
// qendral-terminal/name and system_config/qendral-terminal/name. Tests hand in a folder of
// their own, so that they never read the machine's.
SettingsFiles xdg_settings_files(std::string_view name, const std::filesystem::path& system_config);

} // namespace qendral
