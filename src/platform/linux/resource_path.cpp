#include "platform/resource_path.h"

#include <filesystem>
#include <system_error>

namespace qendral {

namespace fs = std::filesystem;

std::string resource_base()
{
    // An installed program finds its data directory next to its bin directory; this holds for
    // any install prefix, also an unpacked package.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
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
