#include "network/score_body.h"

#include "network/score_contract.h"
#include "network/utf8.h"

#include <algorithm>

namespace qendral {

namespace {

void append_u_escape(std::string& out, unsigned unit)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}

void append_member(std::string& out, const char* key, const std::string& value)
{
    if (out.size() > 1)
        out += ", ";
    out += '"';
    out += key;
    out += "\": ";
    out += value;
}

std::string real_text(double value, int places)
{
    return number_text(Number::real(round_to_places(value, places)));
}

} // namespace

std::string json_string(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + 2); // the common case: nothing to escape
    out += '"';
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A run of characters that stand for themselves goes in at once.
        std::size_t run = pos;
        while (run < utf8.size() && utf8[run] >= 0x20 && utf8[run] <= 0x7E && utf8[run] != '"' && utf8[run] != '\\')
            ++run;
        if (run > pos) {
            out.append(utf8, pos, run - pos);
            pos = run;
            continue;
        }
        const char32_t cp = next_utf8_code_point(utf8, pos).value_or(U'\uFFFD');
        switch (cp) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        default:
            if (cp >= 0x20 && cp <= 0x7E) {
                out += static_cast<char>(cp);
            } else if (cp <= 0xFFFF) {
                append_u_escape(out, static_cast<unsigned>(cp));
            } else {
                const char32_t offset = cp - 0x10000;
                append_u_escape(out, static_cast<unsigned>(0xD800 + (offset >> 10)));
                append_u_escape(out, static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
            }
        }
    }
    out += '"';
    return out;
}

std::string score_body(const ScoreRecord& record)
{
    using namespace score_contract;
    std::string out = "{";
    append_member(out, MEMBER_USERNAME, json_string(record.username));
    append_member(out, MEMBER_WPM, real_text(record.wpm.value, 2));
    append_member(out, MEMBER_ACCURACY, real_text(record.accuracy.value, 2));
    append_member(out, MEMBER_SOURCE, json_string(SOURCE));
    append_member(out, MEMBER_CPU_LOAD, real_text(record.load.cpu_percent, 1));
    append_member(out, MEMBER_RAM_LOAD, real_text(record.load.ram_percent, 1));
    append_member(out, MEMBER_START_TIME, json_string(record.start_time));
    append_member(out, MEMBER_END_TIME, json_string(record.end_time));
    out += '}';
    return out;
}

bool is_refused_in_operative_id(char32_t c)
{
    return std::any_of(
        std::begin(score_contract::USERNAME_REFUSED), std::end(score_contract::USERNAME_REFUSED),
        [c](const score_contract::CodePointRange& range) { return c >= range.first && c <= range.last; });
}

} // namespace qendral
