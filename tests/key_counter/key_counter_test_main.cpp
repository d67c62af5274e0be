// The key counter tests run with a /run of their own (see enter_private_run), where they write
// logind's seat0 state; elsewhere they skip.
#include "support/seat_fixture.h"

#include <gtest/gtest.h>

namespace qendral::testing {
const char* seat_fixture_unavailable = nullptr;
} // namespace qendral::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qendral::testing::seat_fixture_unavailable = qendral::testing::enter_private_run();
    return RUN_ALL_TESTS();
}
