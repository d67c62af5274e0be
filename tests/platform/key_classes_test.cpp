// The key counter's class table: from the kernel's key codes alone, whatever the layout, and
// the keypad by its Num Lock.
#include "platform/evdev/key_classes.h"

#include <gtest/gtest.h>

#include <linux/input.h>

namespace {

using qendral::evdev::key_class;
using qendral::evdev::key_repeats;
using C = qendral::evdev::KeyClass;

TEST(KeyClasses, FromTheKernelsCodesWithNumLockOnAndOff)
{
    struct Case {
        const char* what;
        unsigned code;
        C without_num_lock, with_num_lock;
    };
    const Case cases[] = {
        {"a letter", KEY_A, C::character, C::character},
        {"the last letter row's end", KEY_SLASH, C::character, C::character},
        {"a digit", KEY_7, C::character, C::character},
        {"= beside the digits", KEY_EQUAL, C::character, C::character},
        {"brackets", KEY_RIGHTBRACE, C::character, C::character},
        {"the key left of 1", KEY_GRAVE, C::character, C::character},
        {"backslash", KEY_BACKSLASH, C::character, C::character},
        {"the ISO key by the left Shift", KEY_102ND, C::character, C::character},
        {"the Japanese ro key", KEY_RO, C::character, C::character},
        {"space", KEY_SPACE, C::space, C::space},
        {"backspace", KEY_BACKSPACE, C::backspace, C::backspace},
        {"enter", KEY_ENTER, C::other, C::other},
        {"tab", KEY_TAB, C::other, C::other},
        {"escape", KEY_ESC, C::other, C::other},
        {"left Shift", KEY_LEFTSHIFT, C::other, C::other},
        {"AltGr", KEY_RIGHTALT, C::other, C::other},
        {"an arrow", KEY_UP, C::other, C::other},
        {"F1", KEY_F1, C::other, C::other},
        {"delete", KEY_DELETE, C::other, C::other},
        {"keypad digit", KEY_KP7, C::other, C::character},
        {"keypad 0", KEY_KP0, C::other, C::character},
        {"keypad point", KEY_KPDOT, C::other, C::character},
        {"keypad plus", KEY_KPPLUS, C::other, C::character},
        {"keypad slash", KEY_KPSLASH, C::other, C::character},
        {"keypad asterisk", KEY_KPASTERISK, C::other, C::character},
        {"keypad enter", KEY_KPENTER, C::other, C::other},
        {"Num Lock itself", KEY_NUMLOCK, C::other, C::other},
        {"a media key", KEY_VOLUMEUP, C::other, C::other},
        {"no key", KEY_RESERVED, C::other, C::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_class(c.code, false), c.without_num_lock) << c.what;
        EXPECT_EQ(key_class(c.code, true), c.with_num_lock) << c.what << " with Num Lock";
    }
}

TEST(KeyClasses, ModifiersAndLocksDoNotRepeat)
{
    for (unsigned code : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
                          KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_SCROLLLOCK})
        EXPECT_FALSE(key_repeats(code)) << code;
    for (unsigned code : {KEY_A, KEY_SPACE, KEY_BACKSPACE, KEY_ENTER, KEY_LEFT, KEY_KP1, KEY_DELETE})
        EXPECT_TRUE(key_repeats(code)) << code;
}

} // namespace
