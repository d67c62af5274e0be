#include "engine/number.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace qendral {

double round_to_places(double value, int places)
{
    if (!std::isfinite(value))
        return value;
    // to_chars with a precision converts from the exact binary value and rounds half to even,
    // and from_chars reads the decimal back to the nearest double: together, a correctly
    // rounded result with no floating-point arithmetic of our own.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
    if (ec != std::errc{})
        return value;
    double rounded = 0.0;
    std::from_chars(buf, end, rounded);
    return rounded;
}

std::string number_text(double v)
{
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc{})
        return "nan";
    std::string text(buf, end);
    if (std::isfinite(v) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string number_text(std::int64_t v)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

std::string number_text(const Number& n)
{
    return n.whole ? number_text(static_cast<std::int64_t>(n.value)) : number_text(n.value);
}

} // namespace qendral
