// number_text: a double's text reads back to the very same double, and has the one shape the
// program writes (an optional minus, digits, a point, digits); a whole number's text reads
// back to the same integer. Input: 8 bytes of a double, then 8 bytes of an integer.
#include "engine/number.h"
#include "fuzz_check.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool plain_decimal(const std::string& s)
{
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t point = s.find('.');
    if (point == std::string::npos || point == i || point + 1 == s.size())
        return false;
    for (; i < s.size(); ++i)
        if (i != point && (s[i] < '0' || s[i] > '9'))
            return false;
    return true;
}

void check_double(double v)
{
    const std::string text = qendral::number_text(v);
    if (std::isnan(v)) {
        FUZZ_CHECK(text == "nan" || text == "-nan", "text %s", text.c_str());
        return;
    }
    if (std::isinf(v)) {
        FUZZ_CHECK(text == (v > 0 ? "inf" : "-inf"), "text %s", text.c_str());
        return;
    }
    FUZZ_CHECK(plain_decimal(text), "%a written as %s", v, text.c_str());
    double back = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    FUZZ_CHECK(ec == std::errc{} && end == text.data() + text.size(), "%s does not read back", text.c_str());
    FUZZ_CHECK(std::memcmp(&back, &v, sizeof v) == 0, "%a written as %s reads back as %a", v, text.c_str(), back);
    // The same figure as a Number of the double kind is written the same way.
    FUZZ_CHECK(qendral::number_text(qendral::Number::real(v)) == text, "%a", v);
}

void check_integer(std::int64_t n)
{
    const std::string text = qendral::number_text(n);
    std::int64_t back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    FUZZ_CHECK(ec == std::errc{} && end == text.data() + text.size() && back == n, "%lld written as %s",
               static_cast<long long>(n), text.c_str());
    FUZZ_CHECK(text.find('.') == std::string::npos, "%s", text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= sizeof(double)) {
        double v;
        std::memcpy(&v, data, sizeof v);
        check_double(v);
        data += sizeof v;
        size -= sizeof v;
    }
    if (size >= sizeof(std::int64_t)) {
        std::int64_t n;
        std::memcpy(&n, data, sizeof n);
        check_integer(n);
        // Whole numbers the program shows are small (counts, countdowns, percentages).
        if (n > -(std::int64_t{1} << 53) && n < (std::int64_t{1} << 53))
            FUZZ_CHECK(qendral::number_text(qendral::Number::integer(n)) == qendral::number_text(n), "%lld",
                       static_cast<long long>(n));
    }
    return 0;
}
