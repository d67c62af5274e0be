#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace qendral {

// Where the program's settings files of one name are, most particular first.
struct SettingsFiles {
    std::filesystem::path user;                 // the user's own; empty when the user has no settings folder
    std::filesystem::path home;                 // the user's home folder
    std::vector<std::filesystem::path> machine; // the machine's, in the order they are read
};

// The files called `name` in the program's settings folders, for the user running it on this
// machine. Linux: $XDG_CONFIG_HOME/qendral-terminal (by default ~/.config/qendral-terminal),
// then qendral-terminal in each folder of $XDG_CONFIG_DIRS (by default /etc/xdg) and
// /etc/qendral-terminal. Windows: "Qendral Terminal" in the user's roaming application data
// folder, then in the machine's program data folder.
SettingsFiles settings_files(std::string_view name);

// Whether nobody but the user and the administrator can change `file`, so that it may be
// trusted as the user's own. On Linux, as ssh checks its files: the file is a regular file, and
// it and every folder above it, up to and including `home` (or up to the root for a file
// outside it), belong to the user or root and can be written by nobody else. A folder or file
// that only its group may write counts as the user's when that group is the user's private
// one (no other member), as systems with user private groups create them. Windows: the
// profile's permissions keep it the user's; always true.
bool only_user_may_change(const std::filesystem::path& file, const std::filesystem::path& home);

} // namespace qendral
