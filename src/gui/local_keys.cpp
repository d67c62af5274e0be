#include "gui/local_keys.h"

#include <QList>
#include <Qt>

namespace qendral {

KeyEvent classify_qt_key(int key, const QString& text)
{
    if (key == Qt::Key_Space)
        return KeyEvent::named(KeyEvent::Kind::space);
    if (key == Qt::Key_Backspace)
        return KeyEvent::named(KeyEvent::Kind::backspace);
    // Dead keys type an accent into the next character: they count like a character.
    if (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay)
        return KeyEvent::character_key(KeyEvent::placeholder_character);
    // Qt numbers every key that acts rather than types from 0x01000000 on (Return, Tab,
    // Escape, arrows, modifiers, function keys); those also carry text for some keys.
    if (key >= 0x01000000)
        return KeyEvent::named(KeyEvent::Kind::other_named);
    if (text.isEmpty())
        return KeyEvent::character_key(std::nullopt);
    const auto codepoints = text.toUcs4();
    return KeyEvent::character_key(codepoints.isEmpty() ? std::nullopt : std::optional<char32_t>(codepoints.front()));
}

} // namespace qendral
