#include "platform/executable_path.h"

#include <windows.h>

#include <string>

namespace qendral {

std::filesystem::path executable_path()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2); // the name was cut short: try a larger buffer
    }
}

} // namespace qendral
