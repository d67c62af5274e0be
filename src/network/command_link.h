#pragma once

#include "engine/number.h"
#include "platform/settings_files.h"
#include "platform/system_load.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Where the score server is and how to reach it. The fields hold only usable values: an
// origin or key that fails its check is stored empty, and an empty field means "not set".
struct LinkSettings {
    std::string server_origin; // "https://" host [":" port], nothing else
    std::string uplink_key;    // of the contract's form (network/score_contract.h); a secret, never shown
    std::string ca_file;       // certificate authorities to trust; empty: the system's

    std::string beacon_url() const; // empty without an origin
    std::string api_url() const;    // empty without an origin
};

// The checks the settings must pass, since they come from outside the program.
bool is_usable_origin(std::string_view origin);
bool is_usable_key(std::string_view key);

// Settings from raw values (null: not set), each checked as above.
LinkSettings make_link_settings(const char* origin, const char* key, const char* ca_file);

// QENDRAL_SERVER_ORIGIN, QENDRAL_UPLINK_KEY and SSL_CERT_FILE. Removes QENDRAL_UPLINK_KEY from
// the environment once read; the environment is not thread-safe, so this runs before any thread.
LinkSettings link_settings_from_environment();

// The settings file in the program's settings folders (see settings_files()).
inline constexpr char UPLINK_SETTINGS_FILE[] = "uplink.conf";
// A settings file is a few lines; a larger one is not read.
inline constexpr std::uintmax_t SETTINGS_FILE_MAX_BYTES = 64 * 1024;

// The settings of one INI file: `origin`, `key` and `ca_file` of its [uplink] section, each
// checked as above (a value the reader takes for a list or a typed value, not one text, counts
// as unset); a relative ca_file is taken from the file's folder. A file that is not there, is not
// a regular file, is larger than SETTINGS_FILE_MAX_BYTES, cannot be read, or in which the INI
// reader finds any line it cannot parse (in any section), gives none. The file is only read.
LinkSettings link_settings_from_file(const std::filesystem::path& file);

// Each setting from the first of `sources` that has it.
LinkSettings first_set_of_each(const std::vector<LinkSettings>& sources);

// The user's file when only_user_may_change() it, then the machine's files, first match per
// setting.
LinkSettings link_settings_from_files(const SettingsFiles& files);

// The environment first, then the files: what the program reads when it starts, with
// settings_files(UPLINK_SETTINGS_FILE). Removes QENDRAL_UPLINK_KEY from the environment.
LinkSettings read_link_settings(const SettingsFiles& files);

// The deployment settings: read_link_settings(settings_files(UPLINK_SETTINGS_FILE)). main()
// reads them once, before the application object and so before any thread or child process
// exists, which the key's removal from the environment relies on.
LinkSettings read_deployment_settings();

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
bool uplink_desktop_score(const LinkSettings& settings, LoadSampler& load_sampler,
                          const std::string& operative_id, Number wpm, Number accuracy,
                          const std::string& start_time, const std::string& end_time);

} // namespace qendral
