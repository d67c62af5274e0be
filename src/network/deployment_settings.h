#pragma once

// The settings the program starts with: from the environment, then from its settings files.

#include "network/uplink_settings.h"
#include "platform/settings_files.h"

#include <cstdint>
#include <filesystem>

namespace qendral {

// QENDRAL_SERVER_ORIGIN, QENDRAL_UPLINK_KEY and SSL_CERT_FILE. Removes QENDRAL_UPLINK_KEY from
// the environment once read; the environment is not thread-safe, so this runs before any thread.
LinkSettings link_settings_from_environment();

// The settings file in the program's settings folders (see settings_files()).
inline constexpr char UPLINK_SETTINGS_FILE[] = "uplink.conf";
// A settings file is a few lines; a larger one is not read.
inline constexpr std::uintmax_t SETTINGS_FILE_MAX_BYTES = 64 * 1024;

// The settings of one INI file: `origin`, `key` and `ca_file` of its [uplink] section, each
// checked as make_link_settings() does (a value the reader takes for a list or a typed value, not one text, counts
// as unset); a relative ca_file is taken from the file's folder. A file that is not there, is not
// a regular file, is larger than SETTINGS_FILE_MAX_BYTES, cannot be read, or in which the INI
// reader finds any line it cannot parse (in any section), gives none. The file is only read.
LinkSettings link_settings_from_file(const std::filesystem::path& file);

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

} // namespace qendral
