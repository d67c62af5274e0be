#include "platform/evdev/key_classes.h"

#include <linux/input.h>

namespace qendral::evdev {

namespace {

// The main block's keys that type on every common layout (letters, digits and the punctuation
// around them; the ISO key beside the left Shift; the Japanese and Brazilian extra keys), and the
// keypad's, which type only under Num Lock.
bool types_character(unsigned code)
{
    return (code >= KEY_1 && code <= KEY_EQUAL) || (code >= KEY_Q && code <= KEY_RIGHTBRACE)
           || (code >= KEY_A && code <= KEY_GRAVE) || (code >= KEY_BACKSLASH && code <= KEY_SLASH) || code == KEY_102ND
           || code == KEY_RO || code == KEY_YEN;
}

bool keypad_types_character(unsigned code)
{
    switch (code) {
    case KEY_KP0:
    case KEY_KP1:
    case KEY_KP2:
    case KEY_KP3:
    case KEY_KP4:
    case KEY_KP5:
    case KEY_KP6:
    case KEY_KP7:
    case KEY_KP8:
    case KEY_KP9:
    case KEY_KPDOT:
    case KEY_KPCOMMA:
    case KEY_KPASTERISK:
    case KEY_KPMINUS:
    case KEY_KPPLUS:
    case KEY_KPSLASH:
    case KEY_KPEQUAL: return true;
    default: return false;
    }
}

} // namespace

KeyClass key_class(unsigned code, bool num_lock)
{
    if (code == KEY_SPACE)
        return KeyClass::space;
    if (code == KEY_BACKSPACE)
        return KeyClass::backspace;
    if (types_character(code) || (num_lock && keypad_types_character(code)))
        return KeyClass::character;
    return KeyClass::other;
}

bool key_repeats(unsigned code)
{
    switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
    case KEY_CAPSLOCK:
    case KEY_NUMLOCK:
    case KEY_SCROLLLOCK: return false;
    default: return true;
    }
}

} // namespace qendral::evdev
