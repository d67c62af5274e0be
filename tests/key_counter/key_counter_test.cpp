// qendral-key-counter itself: its test build over fixture folders (a sysfs tree and FIFOs in
// place of the nodes) and logind's seat0 state in the tests' private /run, and the installed
// build where no path is involved.
#include "platform/evdev/counter_protocol.h"
#include "support/input_device_fixture.h"
#include "support/seat_fixture.h"
#include "support/system_call_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qendral::evdev::counter_exit;
using qendral::testing::becomes_true_within;
using qendral::testing::DeviceWriter;
using qendral::testing::filter_system_call;
using qendral::testing::HelperProcess;
using qendral::testing::InputDeviceFixture;
using qendral::testing::seat0_state;
using qendral::testing::set_seat0_active;
using qendral::testing::set_seat0_state;
using qendral::testing::writer_within;
using Device = InputDeviceFixture::Kind;

constexpr uid_t another_user = 4242;
constexpr uid_t nobody = 65534;

input_event key(unsigned short code, int value)
{
    return DeviceWriter::record(EV_KEY, code, value);
}
input_event syn(unsigned short code = SYN_REPORT)
{
    return DeviceWriter::record(EV_SYN, code, 0);
}
input_event num_lock(bool on)
{
    return DeviceWriter::record(EV_LED, LED_NUML, on);
}

std::vector<input_event> tap(unsigned short code)
{
    return {key(code, 1), syn(), key(code, 0), syn()};
}

// Whether nobody reads `node` any more (a FIFO refuses a writer then), within `limit`.
bool unread_within(const std::string& node, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (DeviceWriter(node).is_open()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string proc_status_field(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return {};
}

class KeyCounter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qendral::testing::seat_fixture_unavailable)
            GTEST_SKIP() << qendral::testing::seat_fixture_unavailable;
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(fixture.ready());
        ASSERT_TRUE(fixture.add("event0", Device::power_button));
        ASSERT_TRUE(fixture.add("event3", Device::keyboard));
        ASSERT_TRUE(fixture.add("event5", Device::mouse));
        // The fixture's folders are the helper's only when it may pass through them.
        chmod(fixture.root().c_str(), 0755);
        set_seat0_active(getuid());
    }
    void TearDown() override { set_seat0_active(std::nullopt); }

    HelperProcess::Options fixture_helper() const
    {
        return {{QENDRAL_COUNTER_FIXTURE_BUILD, fixture.root()}, {}, {}, -1};
    }

    InputDeviceFixture fixture;
};

// Each key press is one byte, its class; releases, modifiers held down and the buttons of a
// mouse on a keyboard's node are nothing. The keypad types under Num Lock only, as its light
// (EV_LED, set by the compositor) says.
TEST_F(KeyCounter, WritesOneClassBytePerKeyPress)
{
    HelperProcess helper(fixture_helper());
    ASSERT_EQ(helper.read(1, 2s), "r");
    auto keyboard = writer_within(fixture.node("event3"), 1s);
    ASSERT_TRUE(keyboard->is_open());
    EXPECT_FALSE(DeviceWriter(fixture.node("event5")).is_open()) << "the mouse is read";
    EXPECT_FALSE(DeviceWriter(fixture.node("event0")).is_open()) << "the power button is read";

    struct Case {
        const char* what;
        std::vector<input_event> records;
        std::string bytes;
    };
    const auto join = [](std::initializer_list<std::vector<input_event>> parts) {
        std::vector<input_event> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Case cases[] = {
        {"letters, digits, punctuation",
         join({tap(KEY_A), tap(KEY_Z), tap(KEY_1), tap(KEY_0), tap(KEY_SEMICOLON), tap(KEY_SLASH), tap(KEY_GRAVE),
               tap(KEY_102ND)}),
         "cccccccc"},
        {"space and backspace", join({tap(KEY_SPACE), tap(KEY_BACKSPACE)}), "sb"},
        {"keys that act", join({tap(KEY_ENTER), tap(KEY_TAB), tap(KEY_LEFT), tap(KEY_F5), tap(KEY_ESC)}), "ooooo"},
        {"a held letter repeats",
         {key(KEY_A, 1), syn(), key(KEY_A, 2), syn(), key(KEY_A, 2), syn(), key(KEY_A, 0), syn()},
         "ccc"},
        {"a held Shift does not",
         join({{key(KEY_LEFTSHIFT, 1), syn(), key(KEY_LEFTSHIFT, 2), syn(), key(KEY_LEFTSHIFT, 2), syn()},
               tap(KEY_A),
               {key(KEY_LEFTSHIFT, 0), syn()}}),
         "oc"},
        {"keypad without Num Lock", join({tap(KEY_KP1), tap(KEY_KPDOT), tap(KEY_KPPLUS), tap(KEY_KPENTER)}), "oooo"},
        {"keypad with Num Lock",
         join({{num_lock(true), syn()},
               tap(KEY_KP1),
               tap(KEY_KPDOT),
               tap(KEY_KPPLUS),
               tap(KEY_KPENTER),
               {num_lock(false), syn()},
               tap(KEY_KP2)}),
         "cccoo"},
        {"a mouse button on a keyboard's node", tap(BTN_LEFT), ""},
        {"records lost after SYN_DROPPED",
         {syn(SYN_DROPPED), key(KEY_X, 1), key(KEY_X, 0), syn(), key(KEY_B, 1), syn()},
         "c"},
    };
    for (const Case& c : cases) {
        const std::string& expected = c.bytes;
        ASSERT_TRUE(keyboard->write_records(c.records)) << c.what;
        ASSERT_TRUE(keyboard->write_records(tap(KEY_TAB))) << c.what; // closes each case with 'o'
        EXPECT_EQ(helper.read(expected.size() + 1, 2s), expected + "o") << c.what;
    }
    EXPECT_EQ(helper.read(1, 100ms), "") << "more bytes than key presses";
}

// Keyboards plugged in later are read within a second, and one that goes away leaves the
// others counting.
TEST_F(KeyCounter, ReadsKeyboardsPluggedInLater)
{
    HelperProcess helper(fixture_helper());
    ASSERT_EQ(helper.read(1, 2s), "r");
    auto first = writer_within(fixture.node("event3"), 1s);
    ASSERT_TRUE(fixture.add("event7", Device::keyboard));
    auto second = writer_within(fixture.node("event7"), 1s);
    ASSERT_TRUE(second->is_open()) << "the new keyboard was not opened within 1 s";
    ASSERT_TRUE(second->write_records(tap(KEY_SPACE)));
    EXPECT_EQ(helper.read(1, 2s), "s");
    first->close_now();
    ASSERT_TRUE(second->write_records(tap(KEY_BACKSPACE)));
    EXPECT_EQ(helper.read(1, 2s), "b");
    EXPECT_FALSE(helper.exit_status(0ms));
}

// While another user's session is the active one on seat0, or nobody's, the helper reads no
// keyboard and writes nothing, not even that it is ready; it follows the seat as logind changes
// it, and says it is ready once it first reads the keyboards.
TEST_F(KeyCounter, SilentWhileAnotherUsersSessionIsActive)
{
    struct Case {
        const char* what;
        std::string state;
    };
    const Case cases[] = {
        {"another user's session", seat0_state(another_user)},
        {"an active user id that is no user's", seat0_state(static_cast<uid_t>(-1))},
        {"no session active", "IS_SEAT0=1\nCAN_MULTI_SESSION=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_seat0_state(c.state);
        HelperProcess helper(fixture_helper());
        // It rests once it has looked at the seat.
        ASSERT_TRUE(becomes_true_within(2s, [&] { return helper.resting(); }))
            << "it did not wait; status " << helper.exit_status(0ms).value_or(-1);
        EXPECT_FALSE(helper.holds_open(fixture.node("event3"))) << "a keyboard is read for another user";
        EXPECT_EQ(helper.unread(), 0u) << "it said something";

        set_seat0_active(getuid());
        auto keyboard = writer_within(fixture.node("event3"), 1s);
        ASSERT_TRUE(keyboard->is_open()) << "the keyboard was not read once the session was ours";
        ASSERT_TRUE(keyboard->write_records(tap(KEY_A)));
        EXPECT_EQ(helper.read(2, 2s), "rc");

        set_seat0_state(c.state);
        EXPECT_TRUE(unread_within(fixture.node("event3"), 1s)) << "still reading for another user";
        EXPECT_EQ(helper.unread(), 0u);
        EXPECT_FALSE(helper.exit_status(0ms)) << "it should wait, not end";
    }
}

// Each reason to end has its own status, and nothing is written first.
TEST_F(KeyCounter, RefusesToStartWithTheStatusOfItsReason)
{
    // A copy of the test build where any user may run it (the build folder may be closed to them).
    const std::string helper_copy = fixture.root() + "/qendral-key-counter-fixture";
    fs::copy_file(QENDRAL_COUNTER_FIXTURE_BUILD, helper_copy);
    struct Case {
        std::string what;
        std::function<void(InputDeviceFixture&, HelperProcess::Options&)> arrange;
        int status;
    };
    // A soft limit on descriptors that leaves too few for the keyboards (the hard one stays).
    const auto soft_descriptor_limit = [](rlim_t n) {
        return [n](InputDeviceFixture&, HelperProcess::Options& o) {
            o.in_child = [n] {
                rlimit limit{};
                getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = n;
                setrlimit(RLIMIT_NOFILE, &limit);
            };
        };
    };
    std::vector<Case> cases = {
        {"no logind state", [](InputDeviceFixture&, HelperProcess::Options&) { set_seat0_active(std::nullopt); },
         no_seat_state},
        {"no logind at all", [](InputDeviceFixture&, HelperProcess::Options&) { fs::remove_all("/run/systemd/seats"); },
         no_seat_state},
        {"no keyboard",
         [](InputDeviceFixture& f, HelperProcess::Options&) {
             fs::remove_all(f.sysfs() + "/event3");
             fs::remove(f.node("event3"));
         },
         no_keyboard},
        // The nodes are root's, 0660: what a user outside the `input` group meets.
        {"every keyboard refused to its user",
         [&](InputDeviceFixture&, HelperProcess::Options& o) {
             set_seat0_active(nobody);
             o.argv[0] = helper_copy;
             o.user = nobody;
         },
         no_input_access},
        {"arguments to the installed build",
         [](InputDeviceFixture&, HelperProcess::Options& o) {
             o.argv = {QENDRAL_COUNTER_BUILD, "/tmp"};
         },
         given_arguments},
    };
    for (rlim_t n = 5; n <= 20; ++n)
        cases.push_back({"a soft descriptor limit of " + std::to_string(n), soft_descriptor_limit(n), setup_failed});
    for (const Case& c : cases) {
        InputDeviceFixture f;
        ASSERT_TRUE(f.add("event3", Device::keyboard));
        ASSERT_TRUE(f.add("event5", Device::mouse));
        chmod(f.root().c_str(), 0755);
        set_seat0_active(getuid());
        HelperProcess::Options options{{QENDRAL_COUNTER_FIXTURE_BUILD, f.root()}, {}, {}, -1};
        c.arrange(f, options);
        HelperProcess helper(options);
        EXPECT_EQ(helper.exit_status(2s), c.status) << c.what;
        EXPECT_EQ(helper.read(1, 100ms), "") << c.what << ": said something";
        fs::create_directories("/run/systemd/seats");
    }
    // Standard output that is no pipe: a file gets no key classes.
    const std::string file = fixture.root() + "/output";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    HelperProcess to_file({{QENDRAL_COUNTER_FIXTURE_BUILD, fixture.root()}, {}, {}, fd});
    close(fd);
    EXPECT_EQ(to_file.exit_status(2s), output_not_a_pipe);
    EXPECT_EQ(fs::file_size(file), 0u);
}

// It ends when its parent goes (the parent-death signal) or stops reading (EPIPE, or the pipe's
// far end closed while it waits), and when asked to.
TEST_F(KeyCounter, EndsWhenItsParentGoesOrStopsReading)
{
    {
        HelperProcess helper(fixture_helper());
        ASSERT_EQ(helper.read(1, 2s), "r");
        kill(helper.pid(), SIGTERM);
        EXPECT_EQ(helper.exit_status(1s), stopped) << "asked to stop";
    }
    {
        HelperProcess helper(fixture_helper());
        ASSERT_EQ(helper.read(1, 2s), "r");
        helper.close_output();
        EXPECT_EQ(helper.exit_status(1s), reader_gone) << "the reader went while it waited";
    }
    {
        HelperProcess helper(fixture_helper());
        ASSERT_EQ(helper.read(1, 2s), "r");
        auto keyboard = writer_within(fixture.node("event3"), 1s);
        helper.close_output();
        keyboard->write_records(tap(KEY_A));
        EXPECT_EQ(helper.exit_status(1s), reader_gone) << "a key with nobody reading";
    }
    // The parent: a process in between starts the helper and ends, once the helper is set up (its
    // death signal) or while it sets itself up, before it has set that signal. This test takes
    // the orphan, as systemd --user takes a user's (a subreaper), so it can wait for it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* what;
        bool during_set_up;
    };
    for (const Case& c : {Case{"once it is set up", false}, Case{"while it sets itself up", true}}) {
        int message[2]; // the parent's report: the helper's pid, and its seccomp listener
        ASSERT_EQ(pipe(message), 0);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t parent = fork();
        if (parent == 0) {
            // During its set-up, the helper's chdir("/") waits for this test's word.
            const int listener = c.during_set_up ? filter_system_call(__NR_chdir, SECCOMP_RET_USER_NOTIF) : -1;
            const pid_t child = fork();
            if (child == 0) {
                dup2(out[1], STDOUT_FILENO);
                execl(QENDRAL_COUNTER_FIXTURE_BUILD, QENDRAL_COUNTER_FIXTURE_BUILD, fixture.root().c_str(), nullptr);
                _exit(127);
            }
            const int report[2] = {child, listener};
            [[maybe_unused]] auto n = write(message[1], report, sizeof report);
            if (c.during_set_up)
                pause(); // until this test ends it
            char ready = 0;
            [[maybe_unused]] auto m = read(out[0], &ready, 1); // the helper is set up
            _exit(0);
        }
        close(out[1]);
        int report[2] = {-1, -1};
        ASSERT_EQ(read(message[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        const pid_t helper = report[0];
        if (c.during_set_up) {
            const int parents_fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
            const int listener = static_cast<int>(syscall(SYS_pidfd_getfd, parents_fd, report[1], 0));
            ASSERT_GE(listener, 0) << c.what;
            pollfd p{listener, POLLIN, 0};
            seccomp_notif request{};
            ASSERT_TRUE(poll(&p, 1, 2000) == 1 && ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
                << c.what << ": the helper never changed folder";
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0); // the helper is this test's child now
            seccomp_notif_resp response{};
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            EXPECT_EQ(ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response), 0);
            close(listener);
            close(parents_fd);
        } else {
            waitpid(parent, nullptr, 0);
        }
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + 1s;
        pid_t done = 0;
        while ((done = waitpid(helper, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        if (done == 0)
            kill(helper, SIGKILL), waitpid(helper, &status, 0);
        EXPECT_EQ(done, helper) << c.what << ": the helper outlived its parent by a second";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == parent_gone) << c.what << ": status " << status;
        for (int fd : {message[0], message[1], out[0]})
            close(fd);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// What it takes from the program that starts it: no descriptor but 0 to 2, whether or not
// close_range() may be used and however high the descriptor, and no new privileges for anything
// it might start.
TEST_F(KeyCounter, KeepsNoInheritedDescriptorAndGainsNoPrivileges)
{
    struct Case {
        const char* what;
        std::function<void(int leaked)> in_child;
    };
    const Case cases[] = {
        {"closed by close_range()", [](int) {}},
        // As on a kernel before 5.9, or under a container's seccomp policy.
        {"close_range() refused, one far above a soft limit of 64",
         [](int leaked) {
             dup2(leaked, 1000);
             rlimit limit{};
             getrlimit(RLIMIT_NOFILE, &limit);
             limit.rlim_cur = 64;
             setrlimit(RLIMIT_NOFILE, &limit);
             filter_system_call(__NR_close_range, SECCOMP_RET_ERRNO | ENOSYS);
         }},
    };
    for (const Case& c : cases) {
        int leaked[2];
        ASSERT_EQ(pipe(leaked), 0); // without close-on-exec: the helper inherits the writing end
        HelperProcess helper({{QENDRAL_COUNTER_FIXTURE_BUILD, fixture.root()}, {}, [&] { c.in_child(leaked[1]); }, -1});
        ASSERT_EQ(helper.read(1, 2s), "r") << c.what;
        close(leaked[1]);
        pollfd p{leaked[0], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 1000), 1) << c.what;
        EXPECT_TRUE(p.revents & POLLHUP) << c.what << ": the helper keeps an inherited descriptor";
        close(leaked[0]);
        EXPECT_EQ(proc_status_field(helper.pid(), "NoNewPrivs"), "1") << c.what;
        EXPECT_FALSE(helper.exit_status(0ms)) << c.what;
    }
}

// Installed set-user-id by mistake, it refuses to run: it is meant to hold a group, never a user.
TEST_F(KeyCounter, RefusesToRunSetUserId)
{
    const std::string copy = fixture.root() + "/qendral-key-counter";
    fs::copy_file(QENDRAL_COUNTER_BUILD, copy);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    struct statvfs fsinfo {};
    ASSERT_EQ(statvfs(copy.c_str(), &fsinfo), 0);
    if (fsinfo.f_flag & ST_NOSUID)
        GTEST_SKIP() << "the temporary folder's file system ignores set-user-id";
    HelperProcess helper({{copy}, nobody, {}, -1});
    EXPECT_EQ(helper.exit_status(2s), set_user_id);
    EXPECT_EQ(helper.read(1, 100ms), "");
}

} // namespace
