#include "platform/local_time.h"

#include <cmath>
#include <ctime>

namespace qendral {

std::string local_timestamp(double epoch_seconds)
{
    // localtime_r need not look at TZ again after the first call; tzset makes a changed TZ count.
    tzset();
    const std::time_t t = static_cast<std::time_t>(std::floor(epoch_seconds));
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

} // namespace qendral
