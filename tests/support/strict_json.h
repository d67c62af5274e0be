#pragma once

// A strict reader of one JSON string literal, for checking what the score body writer makes.
// It takes nothing a conforming decoder would refuse: no raw control character, no unknown
// escape, no lone or misordered surrogate, no byte outside ASCII... and nothing after the
// closing quote. Written apart from the writer so the two cannot share a mistake.

#include <optional>
#include <string>
#include <string_view>

namespace qendral::testing {

namespace strict_json_detail {

inline void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Four hex digits at text[pos..]; both cases are valid JSON.
inline std::optional<unsigned> hex4(std::string_view text, std::size_t pos)
{
    if (pos + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

} // namespace strict_json_detail

// The UTF-8 text a JSON string literal stands for; nothing when `text` is not exactly one
// valid, pure-ASCII string literal.
inline std::optional<std::string> decode_json_string(std::string_view text)
{
    using namespace strict_json_detail;
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    std::size_t pos = 1;
    const std::size_t end = text.size() - 1;
    while (pos < end) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x20 || c >= 0x7F || c == '"')
            return std::nullopt; // raw control, non-ASCII (or DEL), or an unescaped quote
        if (c != '\\') {
            out += static_cast<char>(c);
            ++pos;
            continue;
        }
        if (pos + 1 >= end)
            return std::nullopt;
        const char e = text[pos + 1];
        pos += 2;
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (pos + 4 > end)
                return std::nullopt;
            const auto unit = hex4(text, pos);
            if (!unit)
                return std::nullopt;
            pos += 4;
            char32_t cp = *unit;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return std::nullopt; // a low surrogate with no high one before it
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (pos + 6 > end || text[pos] != '\\' || text[pos + 1] != 'u')
                    return std::nullopt;
                const auto low = hex4(text, pos + 2);
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return std::nullopt;
                pos += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace qendral::testing
