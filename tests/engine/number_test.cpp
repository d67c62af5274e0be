#include "engine/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qendral::Number;
using qendral::number_text;
using qendral::round_to_places;

TEST(Rounding, RoundsTheExactBinaryValueTiesToEven)
{
    struct Case {
        double in;
        int places;
        double out;
    };
    const Case cases[] = {
        {2.675, 2, 2.67}, // stored just below 2.675
        {1.005, 2, 1.0},  // stored just below 1.005
        {0.125, 2, 0.12}, // an exact tie goes to the even digit
        {0.375, 2, 0.38}, // an exact tie goes to the even digit
        {-0.125, 2, -0.12},
        {0.015, 2, 0.01}, // stored just below 0.015
        {0.005, 2, 0.01}, // stored just above 0.005
        {85.71428571428571, 2, 85.71},
        {-100.0, 2, -100.0},
        {99.995, 2, 100.0}, // stored just above: carries into the hundreds
        {-2.675, 2, -2.67}, // negatives mirror positives
        {12.25, 1, 12.2},   // exact tie at one place
        {12.35, 1, 12.3},   // stored just below 12.35
        {12.45, 1, 12.4},   // stored just below 12.45
        {0.05, 1, 0.1},     // stored just above 0.05
        {3.0, 2, 3.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_to_places(c.in, c.places), c.out) << c.in << " to " << c.places;
}

TEST(Rounding, LeavesNonFiniteValuesAlone)
{
    EXPECT_TRUE(std::isnan(round_to_places(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_EQ(round_to_places(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

TEST(NumberText, WholeNumbersPlainDoublesShortestWithAFractionDigit)
{
    struct Case {
        Number n;
        const char* text;
    };
    const Case cases[] = {
        {Number::integer(0), "0"},
        {Number::integer(100), "100"},
        {Number::integer(299), "299"},
        {Number::integer(-5), "-5"},
        {Number::real(0.0), "0.0"},
        {Number::real(100.0), "100.0"},
        {Number::real(42.17), "42.17"},
        {Number::real(12.3), "12.3"},
        {Number::real(-100.0), "-100.0"},
        {Number::real(85.71), "85.71"},
        {Number::real(0.1 + 0.2), "0.30000000000000004"},
        {Number::real(1e-7), "0.0000001"},
        {Number::real(123456789012.5), "123456789012.5"},
        {Number::integer(100).as_real(), "100.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_text(c.n), c.text) << c.n.value;
}

} // namespace
