#include "platform/resource_path.h"

#include "platform/executable_path.h"

#include <filesystem>
#include <system_error>

namespace qendral {

namespace fs = std::filesystem;

std::string resource_base()
{
    // An installed program finds its data directory at the same place relative to its
    // executable as it was installed, whatever prefix the installation went to (an unpacked
    // package included).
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
