#pragma once

#include <cstdint>
#include <string>

namespace qendral {

// A figure shown on screen or uploaded: either a whole number (the defaults 0 and 100, a
// countdown) or a double. The two kinds are written differently, so a value keeps its kind.
struct Number {
    bool whole = true;
    double value = 0.0;

    static Number integer(std::int64_t v) { return {true, static_cast<double>(v)}; }
    static Number real(double v) { return {false, v}; }

    // The same figure as a double (a whole 100 becomes 100.0).
    Number as_real() const { return real(value); }

    bool operator==(const Number&) const = default;
};

// Rounds to `places` decimal places, correctly rounded from the double's exact binary value,
// ties to even: 2.675 (stored as 2.67499999...) gives 2.67, 0.125 gives 0.12.
double round_to_places(double value, int places);

// The one rule for writing numbers: whole numbers plain ("0", "100", "299"); doubles in the
// shortest form that reads back to the same double, always with a digit after the point
// ("0.0", "42.17", "100.0", "-100.0").
std::string number_text(const Number& n);
std::string number_text(double v);
std::string number_text(std::int64_t v);

} // namespace qendral
