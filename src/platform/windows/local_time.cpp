#include "platform/local_time.h"

#include <cmath>
#include <ctime>

namespace qendral {

std::string local_timestamp(double epoch_seconds)
{
    // The C runtime reads TZ once; _tzset makes a changed TZ count.
    _tzset();
    const std::time_t t = static_cast<std::time_t>(std::floor(epoch_seconds));
    std::tm tm{};
    if (localtime_s(&tm, &t) != 0)
        return {};
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

} // namespace qendral
