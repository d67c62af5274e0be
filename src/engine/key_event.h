#pragma once

#include <optional>

namespace qendral {

// One key press reported by the system-wide listener. It carries only what counting needs:
// the kind of key and, for a character key, the character it produced. Nothing else about
// the key is ever kept.
struct KeyEvent {
    enum class Kind {
        character,   // a key that produces text; `character` holds it, or is empty
        space,       // the space bar
        backspace,   // the backspace key
        other_named, // Enter, Tab, Escape, arrows, modifiers, function keys, ...
    };

    // U+25CC DOTTED CIRCLE, the character such a key carries when the character it types is
    // not known: a dead key whose accent has no combining mark, a key reported only as "a
    // character" (the key counter helper tells no key's identity). It counts like any other.
    static constexpr char32_t placeholder_character = U'\u25CC';

    Kind kind = Kind::character;
    std::optional<char32_t> character;

    static KeyEvent character_key(std::optional<char32_t> c) { return {Kind::character, c}; }
    static KeyEvent named(Kind k) { return {k, std::nullopt}; }

    bool operator==(const KeyEvent&) const = default;
};

} // namespace qendral
