// The settings folders of the XDG base directory rules, and the ownership check ssh makes of
// the files it trusts.
#include "platform/linux/xdg_settings_files.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qendral {

namespace fs = std::filesystem;

namespace {

constexpr char PROGRAM_FOLDER[] = "qendral-terminal";

// The base directory rules take only absolute paths from the environment; a relative one is
// ignored as if unset.
std::optional<fs::path> absolute_path_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// The user's account from the password database, with the storage its strings live in.
struct Account {
    passwd entry{};
    std::vector<char> storage = std::vector<char>(16384);

    bool look_up(uid_t uid)
    {
        passwd* found = nullptr;
        return getpwuid_r(uid, &entry, storage.data(), storage.size(), &found) == 0 && found;
    }
};

fs::path home_folder()
{
    if (auto home = absolute_path_from_environment("HOME"))
        return *home;
    Account account;
    if (account.look_up(getuid()) && account.entry.pw_dir && account.entry.pw_dir[0] == '/')
        return account.entry.pw_dir;
    return {};
}

// Whether the group `gid` has the user `uid` as its one member: no other account has it as its
// primary group, and its member list names nobody else. Runs at start-up, before any thread:
// the password database's enumeration is not thread-safe.
bool is_private_group_of(gid_t gid, uid_t uid)
{
    Account account;
    if (!account.look_up(uid))
        return false;
    group entry{};
    group* found = nullptr;
    std::vector<char> storage(65536);
    if (getgrgid_r(gid, &entry, storage.data(), storage.size(), &found) != 0 || !found)
        return false;
    bool member = account.entry.pw_gid == gid;
    for (char** name = entry.gr_mem; name && *name; ++name) {
        if (std::string_view(*name) != account.entry.pw_name)
            return false;
        member = true;
    }
    if (!member)
        return false;
    bool others = false;
    setpwent();
    while (const passwd* other = getpwent())
        if (other->pw_gid == gid && other->pw_uid != uid) {
            others = true;
            break;
        }
    endpwent();
    return !others;
}

bool only_owner_may_write(const struct stat& st, uid_t uid)
{
    if (st.st_uid != uid && st.st_uid != 0)
        return false;
    if (st.st_mode & S_IWOTH)
        return false;
    return !(st.st_mode & S_IWGRP) || is_private_group_of(st.st_gid, uid);
}

} // namespace

SettingsFiles xdg_settings_files(std::string_view name, const fs::path& system_config)
{
    SettingsFiles files;
    files.home = home_folder();
    fs::path config_home;
    if (auto configured = absolute_path_from_environment("XDG_CONFIG_HOME"))
        config_home = *configured;
    else if (!files.home.empty())
        config_home = files.home / ".config";
    if (!config_home.empty())
        files.user = config_home / PROGRAM_FOLDER / name;

    std::vector<fs::path> config_dirs;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (!dirs || !*dirs) {
        config_dirs.push_back(system_config / "xdg");
    } else {
        std::string_view rest = dirs;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (dir.starts_with('/'))
                config_dirs.emplace_back(dir);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const fs::path& dir : config_dirs)
        files.machine.push_back(dir / PROGRAM_FOLDER / name);
    files.machine.push_back(system_config / PROGRAM_FOLDER / name);
    return files;
}

SettingsFiles settings_files(std::string_view name)
{
    return xdg_settings_files(name, "/etc");
}

bool only_user_may_change(const fs::path& file, const fs::path& home)
{
    // The real place is checked: a link can point anywhere.
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec)
        return false;
    const uid_t uid = getuid();
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !only_owner_may_write(st, uid))
        return false;
    const fs::path stop = home.empty() ? fs::path() : fs::canonical(home, ec); // empty when it is not there
    for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !only_owner_may_write(st, uid))
            return false;
        // Above the home folder lie the machine's folders, which the administrator keeps.
        if (folder == stop || folder == folder.root_path())
            return true;
    }
}

} // namespace qendral
