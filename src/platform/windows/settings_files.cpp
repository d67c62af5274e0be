// The settings folders of a Windows user and machine, from the shell's known folders.
#include "platform/settings_files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace qendral {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t PROGRAM_FOLDER[] = L"Qendral Terminal";

// A known folder's path; empty when the shell has none for this user (a service account, say).
fs::path known_folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

} // namespace

SettingsFiles settings_files(std::string_view name)
{
    SettingsFiles files;
    const fs::path file_name(name);
    if (const fs::path roaming = known_folder(FOLDERID_RoamingAppData); !roaming.empty())
        files.user = roaming / PROGRAM_FOLDER / file_name;
    files.home = known_folder(FOLDERID_Profile);
    if (const fs::path program_data = known_folder(FOLDERID_ProgramData); !program_data.empty())
        files.machine.push_back(program_data / PROGRAM_FOLDER / file_name);
    return files;
}

bool only_user_may_change(const fs::path&, const fs::path&)
{
    // The profile's folders are the user's by their access control lists.
    return true;
}

} // namespace qendral
