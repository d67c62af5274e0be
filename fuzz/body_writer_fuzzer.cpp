// Any bytes as an operator id: the string literal and the whole body stay pure ASCII, and a
// strict JSON decoder reads back exactly the text that was given (a byte sequence that is not
// UTF-8 comes back as U+FFFD, and only then may the two differ).
#include "network/score_body.h"
#include "support/strict_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Well-formed UTF-8 by the table of valid byte ranges, written apart from the writer's decoder.
bool is_well_formed_utf8(std::string_view s)
{
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    while (i < s.size()) {
        const unsigned char b0 = byte(i);
        std::size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
        if (b0 <= 0x7F) {
            n = 1;
        } else if (in(b0, 0xC2, 0xDF)) {
            n = 2;
        } else if (b0 == 0xE0) {
            n = 3, lo = 0xA0;
        } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
            n = 3;
        } else if (b0 == 0xED) {
            n = 3, hi = 0x9F;
        } else if (b0 == 0xF0) {
            n = 4, lo = 0x90;
        } else if (in(b0, 0xF1, 0xF3)) {
            n = 4;
        } else if (b0 == 0xF4) {
            n = 4, hi = 0x8F;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        if (n > 1 && !in(byte(i + 1), lo, hi))
            return false;
        for (std::size_t k = 2; k < n; ++k)
            if (!in(byte(i + k), 0x80, 0xBF))
                return false;
        i += n;
    }
    return true;
}

bool is_printable_ascii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string literal = qendral::json_string(input);
    check(is_printable_ascii(literal));
    const auto decoded = qendral::testing::decode_json_string(literal);
    check(decoded.has_value());
    check(is_well_formed_utf8(*decoded));
    if (is_well_formed_utf8(input))
        check(*decoded == input);
    else
        check(decoded->find("\xef\xbf\xbd") != std::string::npos);

    // The same text inside a whole body: still ASCII, and the literal sits where it belongs.
    const qendral::ScoreRecord record{
        input, qendral::Number::real(42.17), qendral::Number::integer(100), qendral::LoadSample{12.3, 45.6},
        input, "2026-12-20 21:00:00"};
    const std::string body = qendral::score_body(record);
    check(is_printable_ascii(body));
    check(body.starts_with("{\"username\": " + literal + ", \"wpm\": 42.17, \"accuracy\": 100.0, "));
    check(body.ends_with(", \"start_time\": " + literal + ", \"end_time\": \"2026-12-20 21:00:00\"}"));
    return 0;
}
