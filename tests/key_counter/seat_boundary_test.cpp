// The helper serves the keys of seat0's active user only, and reads no keyboard of another seat.
#include "support/input_device_fixture.h"
#include "support/seat_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qendral::testing::HelperProcess;
using qendral::testing::InputDeviceFixture;
using qendral::testing::set_seat0_active;
using Device = InputDeviceFixture::Kind;

class SeatBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qendral::testing::seat_fixture_unavailable)
            GTEST_SKIP() << qendral::testing::seat_fixture_unavailable;
        std::signal(SIGPIPE, SIG_IGN);
    }
};

// Which keyboards are seat0's, as logind assigns them: by the ID_SEAT property in udev's
// database entry of the device that sysfs numbers, none meaning seat0. A keyboard that cannot
// be placed is another seat's.
TEST_F(SeatBoundary, ReadsTheKeyboardsOfSeat0Only)
{
    InputDeviceFixture f;
    chmod(f.root().c_str(), 0755);
    struct Case {
        const char* name;
        const char* what;
        std::function<void(InputDeviceFixture&, const std::string& entry)> arrange;
        bool read;
    };
    const auto entry = [](const char* lines) {
        return [lines](InputDeviceFixture&, const std::string& path) {
            const std::string next = path + ".new";
            FILE* file = std::fopen(next.c_str(), "w");
            std::fputs(lines, file);
            std::fclose(file);
            std::rename(next.c_str(), path.c_str());
        };
    };
    const Case cases[] = {
        {"event3", "no udev entry", [](InputDeviceFixture&, const std::string&) {}, true},
        {"event4", "an entry without ID_SEAT", entry("E:ID_INPUT=1\nE:ID_INPUT_KEYBOARD=1\nG:seat\n"), true},
        {"event6", "ID_SEAT=seat0", entry("E:ID_INPUT=1\nE:ID_SEAT=seat0\n"), true},
        {"event7", "an empty ID_SEAT", entry("E:ID_SEAT=\n"), true},
        {"event8", "ID_SEAT=seat1", entry("E:ID_INPUT=1\nE:ID_SEAT=seat1\nG:seat\n"), false},
        {"event9", "a seat named like seat0 and more", entry("E:ID_SEAT=seat0x\n"), false},
        {"event10", "an entry that is no file",
         [](InputDeviceFixture&, const std::string& path) { mkdir(path.c_str(), 0755); }, false},
        {"event11", "no device number in sysfs",
         [](InputDeviceFixture& d, const std::string&) { fs::remove(d.sysfs() + "/event11/dev"); }, false},
        {"event12", "a node that is another device than sysfs numbers",
         [](InputDeviceFixture& d, const std::string&) {
             fs::remove(d.node("event12"));
             fs::create_symlink("/dev/ptmx", d.node("event12"));
         },
         false},
    };
    std::vector<std::string> entries;
    for (const Case& c : cases) {
        ASSERT_TRUE(f.add(c.name, Device::keyboard));
        const dev_t number = InputDeviceFixture::device_number(c.name);
        entries.push_back("/run/udev/data/c" + std::to_string(major(number)) + ":" + std::to_string(minor(number)));
        c.arrange(f, entries.back());
    }
    set_seat0_active(getuid());
    {
        HelperProcess helper({{QENDRAL_COUNTER_FIXTURE_BUILD, f.root()}, {}, {}, -1});
        ASSERT_EQ(helper.read(1, 2s), "r"); // after the keyboards were opened
        for (const Case& c : cases)
            EXPECT_EQ(helper.holds_open(f.node(c.name)), c.read) << c.name << ", " << c.what;
    }
    set_seat0_active(std::nullopt);
    for (const std::string& path : entries)
        fs::remove_all(path);
}

} // namespace
