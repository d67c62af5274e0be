#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class LocalTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved = tz;
    }
    void TearDown() override
    {
        if (saved.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved.c_str(), 1);
    }
    std::string saved;
};

TEST_F(LocalTime, FormatsInTheZoneOfTzAndFollowsItsChanges)
{
    const double t = 1'700'000'000.75; // 2023-11-14 22:13:20.75 UTC
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(qendral::local_timestamp(t), "2023-11-14 22:13:20");
    // A zone 5 h 45 min ahead: crosses midnight, keeps two-digit fields.
    setenv("TZ", "XYZ-5:45", 1);
    EXPECT_EQ(qendral::local_timestamp(t), "2023-11-15 03:58:20");
    setenv("TZ", "ABC+10", 1);
    EXPECT_EQ(qendral::local_timestamp(t), "2023-11-14 12:13:20");
}

TEST_F(LocalTime, PadsEveryFieldAndDropsTheFraction)
{
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(qendral::local_timestamp(946'684'800.999), "2000-01-01 00:00:00");
    EXPECT_EQ(qendral::local_timestamp(1'000'000'005.0), "2001-09-09 01:46:45");
}

} // namespace
