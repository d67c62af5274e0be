#pragma once

#include "engine/key_event.h"

#include <iomanip>
#include <ostream>

namespace qendral {

// Readable failure messages: "char U+0057", "char none", "space", ... in place of raw bytes.
inline void PrintTo(const KeyEvent& e, std::ostream* os)
{
    switch (e.kind) {
    case KeyEvent::Kind::character:
        if (e.character)
            *os << "char U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
                << static_cast<unsigned long>(*e.character) << std::dec << std::setfill(' ');
        else
            *os << "char none";
        break;
    case KeyEvent::Kind::space: *os << "space"; break;
    case KeyEvent::Kind::backspace: *os << "backspace"; break;
    case KeyEvent::Kind::other_named: *os << "named"; break;
    }
}

} // namespace qendral
