#pragma once

// What the key counter helper tells of a key press: only its class, from a fixed table of the
// kernel's key codes, never which key it was. The same bytes are written by the helper and read
// by the program, so they are named here once.

namespace qendral::evdev {

// One byte per key press on the helper's standard output.
enum class KeyClass : char {
    character = 'c', // a key that types a character on every common layout
    space = 's',
    backspace = 'b',
    other = 'o',     // any other key: Enter, Tab, arrows, modifiers, function keys, ...
};

// Written once, before any key, when the helper reads the keyboards.
inline constexpr char counter_ready = 'r';

// The class of the key with the kernel's code `code` (KEY_*). The keypad's digits, decimal point
// and operators type only while the keyboard's Num Lock is on; otherwise they move the cursor or
// do nothing, and are other keys.
KeyClass key_class(unsigned code, bool num_lock);

// False for the keys whose auto-repeat nobody reports (the modifiers and the lock keys): X and
// Wayland clients see a held Shift as one press, and so does the program.
bool key_repeats(unsigned code);

} // namespace qendral::evdev
