#pragma once

// The class the key counter helper tells of a key press, from the kernel's key code.
#include "platform/evdev/counter_protocol.h"

namespace qendral::evdev {

// The class of the key with the kernel's code `code` (KEY_*). The keypad's digits, decimal point
// and operators type only while the keyboard's Num Lock is on; otherwise they move the cursor or
// do nothing, and are other keys.
KeyClass key_class(unsigned code, bool num_lock);

// False for the keys whose auto-repeat nobody reports (the modifiers and the lock keys): X and
// Wayland clients see a held Shift as one press, and so does the program.
bool key_repeats(unsigned code);

} // namespace qendral::evdev
