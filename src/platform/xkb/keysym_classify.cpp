#include "platform/xkb/keysym_classify.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <iterator>

namespace qendral::xkb {

namespace {

// Keypad keys that type a character rather than act (digits, operators, decimal point).
bool is_keypad_text(std::uint32_t keysym)
{
    return (keysym >= XKB_KEY_KP_Multiply && keysym <= XKB_KEY_KP_9) || keysym == XKB_KEY_KP_Equal;
}

bool is_dead_key(std::uint32_t keysym)
{
    return keysym >= XKB_KEY_dead_grave && keysym <= 0xFE8F;
}

// Keys that act rather than type: the TTY function keys, cursor and misc keys, the keypad's
// non-text keys, function keys, modifiers, the ISO group and level keys, and vendor keys.
bool is_named_key(std::uint32_t keysym)
{
    if (keysym >= 0xFF00 && keysym <= 0xFFFF)
        return !is_keypad_text(keysym);
    if (keysym >= 0xFE00 && keysym <= 0xFEFF)
        return !is_dead_key(keysym);                    // dead keys type an accent
    return keysym >= 0x10080000 && keysym < 0x11000000; // XF86 and other vendor keys
}

// A dead key types its accent into the next character; it counts as a key carrying the
// accent's combining mark.
char32_t dead_key_mark(std::uint32_t keysym)
{
    static constexpr char32_t marks[] = {
        0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308, 0x030A,
        0x030B, 0x030C, 0x0327, 0x0328, 0x0345, 0x3099, 0x309A, 0x0323,
    };
    const std::uint32_t index = keysym - XKB_KEY_dead_grave;
    return index < std::size(marks) ? marks[index] : KeyEvent::placeholder_character;
}

} // namespace

KeyEvent classify_key(std::uint32_t keysym, char32_t typed)
{
    if (keysym == XKB_KEY_space || keysym == XKB_KEY_KP_Space)
        return KeyEvent::named(KeyEvent::Kind::space);
    if (keysym == XKB_KEY_BackSpace)
        return KeyEvent::named(KeyEvent::Kind::backspace);
    if (is_dead_key(keysym))
        return KeyEvent::character_key(dead_key_mark(keysym));
    if (is_named_key(keysym))
        return KeyEvent::named(KeyEvent::Kind::other_named);

    // Ctrl+letter: the control character the combination types counts (Ctrl+c is U+0003).
    if (typed != 0 && (typed < 0x20 || typed == 0x7F))
        return KeyEvent::character_key(typed);
    if (keysym != XKB_KEY_NoSymbol) {
        if (const char32_t cp = xkb_keysym_to_utf32(keysym))
            return KeyEvent::character_key(cp);
    }
    if (typed != 0)
        return KeyEvent::character_key(typed);
    return KeyEvent::character_key(std::nullopt);
}

} // namespace qendral::xkb
