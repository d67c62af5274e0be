#pragma once

#include "network/score_contract.h"

// Every text and style the window shows, defined once. The look is a terminal: dark
// background, cyan text, a monospace face.
namespace qendral::texts {

inline constexpr char window_title[] = "[ QENDRAL_OS : REDEDORAV_PRO ]";
inline constexpr char window_style[] = "background-color: #050505; color: #00f2ff; font-family: 'Courier New';";
// The face the style names, and the folder of the program's data (fonts/) holding the face that
// stands in for it where the system has none (Windows without Courier New; on Linux fontconfig
// maps the name to Liberation Mono itself).
inline constexpr char window_face[] = "Courier New";
inline constexpr char fallback_font_folder[] = "fonts";
inline constexpr int window_width = 800;
inline constexpr int window_height = 950;

inline constexpr char logo_file[] = "logo.jpg";
inline constexpr int logo_size = 100;

inline constexpr char time_initial[] = "SYSTEM_TIME: --:--:--";
inline constexpr char time_prefix[] = "SYSTEM_TIME: ";
inline constexpr char time_style[] =
    "color: #00f2ff; font-size: 14px; font-weight: bold; border: 1px solid #00f2ff; padding: 5px;";

inline constexpr char health_initial[] = ">>> SYS_LOAD: 0% | RAM_LOAD: 0%";
inline constexpr char health_style[] = "color: rgba(0, 242, 255, 0.6); font-size: 10px;";

inline constexpr char timeout_initial[] = ">>> SECURITY_LOCK: 300s";
inline constexpr char timeout_style[] = "color: #ff3c3c; font-size: 10px; font-weight: bold;";

// The row under the lock while the keys counted are only those typed into this window: no
// permission to read the keyboards (and no key counter helper), or no system-wide capture at
// all. It takes the lock's style.
inline constexpr char capture_no_input_access[] = ">>> KEY_CAPTURE: THIS_WINDOW_ONLY [ NO_INPUT_ACCESS ]";
inline constexpr char capture_window_only[] = ">>> KEY_CAPTURE: THIS_WINDOW_ONLY";

inline constexpr char header_ready[] = ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION";
inline constexpr char header_recording[] = ">>> SYSTEM_STATUS: RECORDING_ACTIVE";
inline constexpr char header_archived[] = ">>> SYSTEM_STATUS: UPLINK_READY";
inline constexpr char header_outdated_prefix[] = ">>> [ OUTDATED_VERSION : ";
inline constexpr char header_outdated_suffix[] = " AVAILABLE ]";
inline constexpr char header_outdated_style[] = "color: #ff0000; font-weight: bold;";

inline constexpr char wpm_initial[] = "WPM: 0.00 | ACCURACY: 100.00%";

inline constexpr char start_ready[] = "[ INITIALIZE_MISSION ]";
inline constexpr char start_recording[] = ">>> MISSION_IN_PROGRESS <<<";
inline constexpr char start_archived[] = "[ MISSION_ARCHIVED ]";
inline constexpr char start_style[] = "background-color: #002222; color: #00f2ff; height: 40px; font-weight: bold;";
inline constexpr char start_recording_style[] = "background-color: #331100; color: #ff9900;";

inline constexpr char sound_on[] = "[ SOUND: ON ]";
inline constexpr char sound_muted[] = "[ SOUND: MUTED ]";
inline constexpr int mute_width = 150;
inline constexpr char volume_caption[] = "VOL:";
inline constexpr int volume_initial = 50;

inline constexpr char name_placeholder[] = "ENTER_OPERATIVE_ID...";
// The longest operative id the score server takes; the field refuses more, so a longer one
// cannot be typed (a character outside the BMP counts twice here, so it never allows too many).
inline constexpr int name_max_length = score_contract::USERNAME_MAX_LENGTH;
// The operator id uploaded when the field is empty.
inline constexpr char anonymous_operative[] = "ANON_OPERATIVE";

inline constexpr char uplink_ready[] = "[ UPLINK_TO_COMMAND ]";
inline constexpr char uplink_successful[] = "[ UPLINK_SUCCESSFUL ]";
inline constexpr char uplink_failed[] = "[ UPLINK_FAILED ]";

inline constexpr char stop_terminate[] = "[ TERMINATE_SESSION ]";
inline constexpr char stop_exit[] = "[ EXIT_TERMINAL ]";

inline constexpr char chart_background[] = "#050505";
inline constexpr char chart_ink[] = "#00f2ff";
inline constexpr int chart_line_width = 2;

inline constexpr char lock_prefix[] = ">>> SECURITY_LOCK: ";
inline constexpr char health_prefix[] = ">>> SYS_LOAD: ";
inline constexpr char health_ram[] = "% | RAM_LOAD: ";
inline constexpr char wpm_prefix[] = "WPM: ";
inline constexpr char wpm_accuracy[] = " | ACCURACY: ";

} // namespace qendral::texts
