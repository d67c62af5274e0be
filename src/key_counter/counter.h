#pragma once

#include "platform/evdev/keyboard_devices.h"

namespace qendral::key_counter {

// Counts for the active user of seat0: reads the keyboards while the session of the user who
// started it (its real uid) is the active one on seat0, and writes one class byte per key press
// on standard output; reads and writes nothing while another user's session is. Returns the
// exit status once it has to stop. `signals` is a signalfd for SIGTERM, SIGINT and SIGHUP.
int count_keys(const evdev::DeviceFolders& folders, int signals);

} // namespace qendral::key_counter
