#pragma once

#include <string>

namespace qendral {

// Date and time of `epoch_seconds` in the local time zone (honouring TZ), as
// "YYYY-MM-DD HH:MM:SS".
std::string local_timestamp(double epoch_seconds);

} // namespace qendral
