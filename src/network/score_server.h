#pragma once

// The program's two exchanges with the score server: the version beacon and the score upload.

#include "engine/number.h"
#include "network/uplink_settings.h"
#include "platform/system_load.h"

#include <cstddef>
#include <string>

namespace qendral {

inline constexpr char CURRENT_VERSION[] = QENDRAL_VERSION; // the project version in CMakeLists.txt

// Each exchange gives up on connecting, or on any one wait for response data, after this many
// seconds, and on the whole exchange after twice as many, so a server that trickles bytes
// cannot hold the window for ever.
inline constexpr long BEACON_WAIT_SECONDS = 5;
inline constexpr long UPLOAD_WAIT_SECONDS = 10;
// A version text is a few bytes: the reading stops past this many.
inline constexpr std::size_t BEACON_MAX_BODY_BYTES = 64 * 1024;
// And once trimmed, a version is one line of at most this many characters; any other answer
// (an HTML page, say) counts as none.
inline constexpr std::size_t BEACON_MAX_VERSION_CHARACTERS = 64;
inline constexpr long BEACON_MAX_REDIRECTS = 5;

struct VersionStatus {
    bool is_current = true;
    std::string latest = CURRENT_VERSION;

    bool operator==(const VersionStatus&) const = default;
};

// Asks the score server for the latest version. Every failure counts as current, and so does
// an answer that is not one line of at most BEACON_MAX_VERSION_CHARACTERS characters.
VersionStatus check_for_updates(const LinkSettings& settings);

// Posts one mission's score; true only when the server answered with status 200. The load
// figures in the body are sampled while it is built.
bool uplink_desktop_score(const LinkSettings& settings, LoadSampler& load_sampler, const std::string& operative_id,
                          Number wpm, Number accuracy, const std::string& start_time, const std::string& end_time);

} // namespace qendral
