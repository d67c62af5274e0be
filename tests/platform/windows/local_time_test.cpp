#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace qendral {
namespace {

TEST(LocalTime, PatternAndTimeZone)
{
    ASSERT_EQ(_putenv("TZ=UTC0"), 0);
    EXPECT_EQ(local_timestamp(1'700'000'000.75), "2023-11-14 22:13:20");
    EXPECT_EQ(local_timestamp(0.0), "1970-01-01 00:00:00");
    // A changed TZ counts at the next call.
    ASSERT_EQ(_putenv("TZ=EST5"), 0);
    EXPECT_EQ(local_timestamp(1'700'000'000.0), "2023-11-14 17:13:20");
    ASSERT_EQ(_putenv("TZ="), 0);
    EXPECT_TRUE(
        std::regex_match(local_timestamp(1'700'000'000.0), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

} // namespace
} // namespace qendral
