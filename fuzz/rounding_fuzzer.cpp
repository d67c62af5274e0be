// round_to_places: the result is the double nearest to the decimal with `places` digits after
// the point that lies nearest to the input's exact binary value, an exact tie going to the even
// last digit. The expected decimal is worked out here in integer arithmetic, apart from the
// library conversions the helper itself uses. Input: 8 bytes of a double, then one byte whose
// low bits pick the places (0 to 7, two when absent: the program rounds to two).
#include "engine/number.h"
#include "fuzz_check.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using u128 = unsigned __int128;

std::string decimal(u128 k)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(k % 10)));
        k /= 10;
    } while (k != 0);
    return digits;
}

// The double nearest to sign * k / 10^places, read from its decimal text.
double nearest_double(bool negative, u128 k, int places)
{
    std::string digits = decimal(k);
    if (digits.size() <= static_cast<std::size_t>(places))
        digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
    std::string text = negative ? "-" : "";
    text += digits.substr(0, digits.size() - places);
    if (places > 0)
        text += "." + digits.substr(digits.size() - places);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void check(double v, int places)
{
    const double rounded = qendral::round_to_places(v, places);
    if (!std::isfinite(v)) {
        FUZZ_CHECK(std::memcmp(&rounded, &v, sizeof v) == 0, "%a is not left alone", v);
        return;
    }

    // |v| = m * 2^e exactly, with m below 2^53.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int e = exponent - 53;
    const bool negative = std::signbit(v);

    double expected = v; // an integer stays as it is
    if (e < 0) {
        u128 scale = 1;
        for (int i = 0; i < places; ++i)
            scale *= 10;
        const u128 scaled = static_cast<u128>(m) * scale; // below 2^77
        const int shift = -e;
        u128 k = 0;
        if (shift < 120) {
            const u128 whole = scaled >> shift;
            const u128 rest = scaled - (whole << shift);
            const u128 half = u128{1} << (shift - 1);
            k = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
        } // else far below half a unit of the last place: k stays 0
        expected = nearest_double(negative, k, places);
    }
    FUZZ_CHECK(std::memcmp(&rounded, &expected, sizeof v) == 0,
               "%a (%.17g) to %d places: got %a (%.17g), want %a (%.17g)", v, v, places, rounded, rounded, expected,
               expected);

    // What the screen shows of a rounded figure reads back to it.
    const std::string text = qendral::number_text(rounded);
    double back = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    FUZZ_CHECK(back == rounded, "%a written as %s", rounded, text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(double))
        return 0;
    double v;
    std::memcpy(&v, data, sizeof v);
    const int places = size > sizeof v ? data[sizeof v] & 7 : 2;
    check(v, places);
    if (places != 2)
        check(v, 2);
    return 0;
}
