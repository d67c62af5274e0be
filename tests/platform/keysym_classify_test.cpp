#include "platform/xkb/keysym_classify.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qendral::KeyEvent;
using qendral::xkb::classify_key;
using Kind = KeyEvent::Kind;

struct Case {
    const char* what;
    std::uint32_t keysym;
    char32_t typed; // the first character the press typed, 0 for none
    KeyEvent expected;
};

KeyEvent chr(char32_t c)
{
    return KeyEvent::character_key(c);
}

TEST(KeysymClassification, KeysymDecidesBeforeText)
{
    const Case cases[] = {
        {"letter", XKB_KEY_a, U'a', chr(U'a')},
        {"shifted letter", XKB_KEY_A, U'A', chr(U'A')},
        {"digit", XKB_KEY_7, U'7', chr(U'7')},
        {"punctuation", XKB_KEY_semicolon, U';', chr(U';')},
        {"Latin-1 letter", XKB_KEY_eacute, U'\xe9', chr(U'\u00e9')},
        {"Unicode keysym (Cyrillic)", XKB_KEY_Cyrillic_ya, 0, chr(U'\u044f')},
        {"euro sign", XKB_KEY_EuroSign, 0, chr(U'\u20ac')},
        {"Ctrl+c types U+0003", XKB_KEY_c, U'\x03', chr(U'\x03')},
        {"Ctrl+[ types ESC, still a character", XKB_KEY_bracketleft, U'\x1b', chr(U'\x1b')},
        {"space", XKB_KEY_space, U' ', KeyEvent::named(Kind::space)},
        {"keypad space", XKB_KEY_KP_Space, U' ', KeyEvent::named(Kind::space)},
        {"backspace, despite its text", XKB_KEY_BackSpace, U'\x08', KeyEvent::named(Kind::backspace)},
        {"Return, despite its text", XKB_KEY_Return, U'\x0d', KeyEvent::named(Kind::other_named)},
        {"Tab, despite its text", XKB_KEY_Tab, U'\x09', KeyEvent::named(Kind::other_named)},
        {"Escape, despite its text", XKB_KEY_Escape, U'\x1b', KeyEvent::named(Kind::other_named)},
        {"Delete, despite its text", XKB_KEY_Delete, U'\x7f', KeyEvent::named(Kind::other_named)},
        {"keypad Enter", XKB_KEY_KP_Enter, U'\x0d', KeyEvent::named(Kind::other_named)},
        {"arrow", XKB_KEY_Left, 0, KeyEvent::named(Kind::other_named)},
        {"function key", XKB_KEY_F5, 0, KeyEvent::named(Kind::other_named)},
        {"Shift", XKB_KEY_Shift_L, 0, KeyEvent::named(Kind::other_named)},
        {"Control", XKB_KEY_Control_R, 0, KeyEvent::named(Kind::other_named)},
        {"AltGr (ISO level 3)", XKB_KEY_ISO_Level3_Shift, 0, KeyEvent::named(Kind::other_named)},
        {"volume key", 0x1008FF13UL /* XF86AudioRaiseVolume */, 0, KeyEvent::named(Kind::other_named)},
        {"keypad digit types", XKB_KEY_KP_5, U'5', chr(U'5')},
        {"keypad operator types", XKB_KEY_KP_Add, U'+', chr(U'+')},
        {"keypad arrow (NumLock off)", XKB_KEY_KP_Left, 0, KeyEvent::named(Kind::other_named)},
        {"dead acute carries its mark", XKB_KEY_dead_acute, 0, chr(U'\u0301')},
        {"dead diaeresis carries its mark", XKB_KEY_dead_diaeresis, 0, chr(U'\u0308')},
        {"key with no symbol and no text", 0, 0, KeyEvent::character_key(std::nullopt)},
    };
    for (const Case& c : cases) {
        const KeyEvent got = classify_key(c.keysym, c.typed);
        EXPECT_EQ(got.kind, c.expected.kind) << c.what;
        EXPECT_EQ(got.character, c.expected.character) << c.what;
    }
}

} // namespace
