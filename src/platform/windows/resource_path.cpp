#include "platform/resource_path.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qendral {

namespace fs = std::filesystem;

namespace {

fs::path executable_path()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

} // namespace

std::string resource_base()
{
    // An installed program finds its data directory at the same place relative to its
    // executable as it was installed, whatever folder the installation went to.
    std::error_code ec;
    const fs::path exe = executable_path();
    if (!exe.empty()) {
        const fs::path data = (exe.parent_path() / QENDRAL_DATA_FROM_BIN).lexically_normal();
        if (fs::is_directory(data, ec))
            return data.string();
    }
    return fs::absolute(fs::current_path(ec)).string();
}

std::string resource_path(std::string_view name)
{
    return (fs::path(resource_base()) / fs::path(name)).string();
}

} // namespace qendral
