// The key counter tests run in a mount namespace of their own, with a /run of their own, so
// that they can write logind's state (/run/systemd/seats/seat0) as the helper reads it through
// libsystemd, without touching the machine's. That takes root; elsewhere the tests skip.
#include "support/seat_fixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

namespace qendral::testing {
const char* seat_fixture_unavailable = "the tests need root for a mount namespace of their own";
} // namespace qendral::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() == 0) {
        // Before any thread: a mount namespace is a whole process's.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            qendral::testing::seat_fixture_unavailable = "unshare --mount is refused on this machine";
        else if (mount("qendral-run", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0 ||
                 mkdir("/run/systemd", 0755) != 0 || mkdir("/run/systemd/seats", 0755) != 0)
            qendral::testing::seat_fixture_unavailable = "no private /run could be mounted";
        else
            qendral::testing::seat_fixture_unavailable = nullptr;
    }
    return RUN_ALL_TESTS();
}
