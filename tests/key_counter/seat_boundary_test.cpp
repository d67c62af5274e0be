// The helper serves the keys of its own user at seat0 only, and holds to that against the
// programs of that very user, which may stop it, resume it and leave its pipe unread. It runs
// set-group-id as installed, over fixture keyboards whose nodes only its group may open, started
// by an unprivileged user A; B takes seat0 from A, C sits at seat1.
#include "support/input_device_fixture.h"
#include "support/seat_fixture.h"
#include "support/system_call_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qendral::testing::becomes_true_within;
using qendral::testing::DescriptorMessage;
using qendral::testing::DeviceWriter;
using qendral::testing::filter_system_call;
using qendral::testing::HeldCalls;
using qendral::testing::HelperProcess;
using qendral::testing::InputDeviceFixture;
using qendral::testing::seat0_file;
using qendral::testing::seat0_state;
using qendral::testing::set_seat0_active;
using qendral::testing::set_udev_entry;
using qendral::testing::writer_within;
using Device = InputDeviceFixture::Kind;

// Users (C, at seat1, needs no number), and the group that stands for `input`: numbers that
// need no entry in /etc.
constexpr uid_t user_a = 4201, user_b = 4202;
constexpr gid_t input_group = 4300;

std::vector<input_event> taps(unsigned short code, std::size_t count)
{
    std::vector<input_event> records;
    for (std::size_t i = 0; i < count; ++i)
        for (int value : {1, 0}) {
            records.push_back(DeviceWriter::record(EV_KEY, code, value));
            records.push_back(DeviceWriter::record(EV_SYN, SYN_REPORT, 0));
        }
    return records;
}

// What B (or C) types: a password and Enter. Its characters are of the one class A never types
// here, so a 'c' in A's pipe is another user's key.
constexpr unsigned short password[] = {KEY_H, KEY_U, KEY_N, KEY_T, KEY_E, KEY_R, KEY_2, KEY_ENTER};

// The helper's output, told in runs ("r o×4096 s×20 b"), for a failure's message.
std::string runs(const std::string& bytes)
{
    std::string told;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find_first_not_of(bytes[at], at);
        const std::size_t length = (end == std::string::npos ? bytes.size() : end) - at;
        told +=
            (told.empty() ? "" : " ") + std::string(1, bytes[at]) + (length > 1 ? "×" + std::to_string(length) : "");
        at += length;
    }
    return told.empty() ? "nothing" : told;
}

bool fails(const std::string& why)
{
    ADD_FAILURE() << why;
    return false;
}

// A machine with seat0's keyboard (event3) and seat1's (event4, as udev's database says), and a
// set-group-id copy of the helper's test build, which A starts. Each step is false, having said
// why, once the scenario cannot go on.
class TwoSeats {
public:
    TwoSeats()
    {
        devices_.add("event3", Device::keyboard);
        devices_.add("event4", Device::keyboard);
        set_udev_entry(InputDeviceFixture::device_number("event4"),
                       "E:ID_INPUT=1\nE:ID_INPUT_KEYBOARD=1\nE:ID_SEAT=seat1\nG:seat\nQ:seat\n");
        for (const char* name : {"event3", "event4"})
            give_to_group(devices_.node(name));
        chmod(devices_.root().c_str(), 0755);
        executable_ = devices_.root() + "/qendral-key-counter-fixture";
        fs::copy_file(QENDRAL_COUNTER_FIXTURE_BUILD, executable_);
        // chown() clears the set-group-id bit: the mode comes after.
        if (chown(executable_.c_str(), 0, input_group) != 0 || chmod(executable_.c_str(), 02755) != 0)
            ADD_FAILURE() << "the helper could not be made set-group-id";
        set_seat0_active(user_a);
    }
    ~TwoSeats()
    {
        helper_.reset();
        set_udev_entry(InputDeviceFixture::device_number("event4"), std::nullopt);
        set_seat0_active(std::nullopt);
    }

    // Whether the fixture's file system lets a set-group-id program gain its group.
    bool set_group_id_holds() const
    {
        struct statvfs info {};
        return statvfs(executable_.c_str(), &info) == 0 && !(info.f_flag & ST_NOSUID);
    }

    // The helper started by A, once it has said it is ready and reads A's keyboard.
    bool start(int pipe_size = 0)
    {
        launch(pipe_size);
        return start_launched();
    }
    bool start_launched()
    {
        output_ += helper_->read(1, 2s);
        if (output_ != "r")
            return fails("the helper did not start for A: " + runs(output_));
        a_keyboard_ = writer_within(devices_.node("event3"), 2s);
        return a_keyboard_->is_open() || fails("A's keyboard is not read");
    }

    // The same, with each of its reads of a keyboard (64 records at a time) held until the test
    // lets it go on.
    bool start_holding_keyboard_reads()
    {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return fails("no socket pair");
        launch(0, [socket = sockets[1]] {
            DescriptorMessage().send(socket,
                                     filter_system_call(__NR_read, SECCOMP_RET_USER_NOTIF, 64 * sizeof(input_event)));
        });
        close(sockets[1]);
        const int listener = DescriptorMessage().receive(sockets[0]);
        close(sockets[0]);
        if (listener < 0)
            return fails("no seccomp listener");
        reads_ = std::make_unique<HeldCalls>(listener);
        return start_launched();
    }

    // A types a Tab, which the helper begins to read; while that read is held, the seat goes to
    // `user`, who types the password behind it, and then the read goes on.
    bool seat_goes_while_a_key_is_read(uid_t user)
    {
        if (!a_keyboard_->write_records(taps(KEY_TAB, 1)))
            return fails("A's key could not be typed");
        if (!reads_->wait_for_one(2s))
            return fails("the helper never read A's key");
        seat_to(user);
        others_type("event3");
        reads_->let_go();
        return true;
    }

    // The helper started by A while the seat goes from A to B: its first reading of logind's
    // state (a FIFO for now, which holds that reading until the test has written to it) says A,
    // and the state naming B is renamed into place before that reading ends.
    bool start_as_the_seat_goes_to(uid_t user)
    {
        const std::string fifo = std::string(seat0_file) + ".fifo";
        if (mkfifo(fifo.c_str(), 0644) != 0 || rename(fifo.c_str(), seat0_file) != 0)
            return fails("logind's state could not be made a FIFO");
        launch();
        int state = -1;
        if (!becomes_true_within(2s,
                                 [&] { return (state = open(seat0_file, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
            return fails("the helper never read logind's state");
        const std::string text = seat0_state(user_a);
        const bool written = write(state, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        set_seat0_active(user);
        close(state);
        if (!written)
            return fails("logind's state could not be written");
        // It rests once it has settled whose keys it reads.
        return becomes_true_within(2s, [&] { return helper_->resting(); }) || fails("the helper never rests");
    }

    // A's program reads nothing while A types on: its pipe (of `capacity` bytes) fills up, and
    // the helper holds key presses it cannot write.
    bool fill_pipe(std::size_t capacity)
    {
        for (std::size_t typed = 0; typed < capacity + 64; typed += 32) {
            if (!a_keyboard_->write_records(taps(KEY_TAB, 32)))
                return fails("A's keys could not be typed");
            if (!becomes_true_within(2s, [&] { return a_keyboard_->queued() == 0 || helper_->unread() == capacity; }))
                return fails("the helper stopped reading before A's pipe was full");
        }
        return becomes_true_within(2s, [&] { return helper_->unread() == capacity && helper_->state() == 'S'; })
               || fails("A's pipe is not full, or the helper does not rest");
    }

    // A's program stops the helper with `signal` (settled once it is stopped, or once it is seen
    // to ignore the signal, which is then discarded as it is sent), and the seat goes to `user`.
    bool stopped_as_the_seat_goes_to(int signal, uid_t user)
    {
        kill(helper_->pid(), signal);
        if (!becomes_true_within(2s, [&] { return helper_->state() == 'T' || helper_->ignores(signal); }))
            return fails("the helper neither stopped nor ignored the signal");
        seat_to(user);
        return true;
    }
    // The seat comes back to A, and A's program lets the helper go on.
    void seat_returns_and_resume()
    {
        seat_returns();
        kill(helper_->pid(), SIGCONT);
    }

    // Another user types the password on keyboard `name`; it reaches a reader the node has.
    void others_type(const std::string& name)
    {
        DeviceWriter keyboard(devices_.node(name));
        for (unsigned short code : password)
            keyboard.tap(code);
    }

    // The seat comes back to A. The kernel gives each opening of a device a queue of its own and
    // drops it with that opening, while a FIFO keeps one queue for as long as anything holds it:
    // so seat0's node is made anew first, empty as a device opened anew is, and whatever was
    // queued before stays with the opening the helper had.
    void seat_returns()
    {
        const std::string node = devices_.node("event3");
        unlink(node.c_str());
        mkfifo(node.c_str(), 0660);
        give_to_group(node);
        a_keyboard_.reset();
        set_seat0_active(user_a);
    }

    // A's program reads its pipe again.
    void drain() { output_ += helper_->read(helper_->unread(), 1s); }

    // A types `spaces` spaces and a backspace to close them: everything the helper wrote, from its
    // start up to that backspace and then until it rests (when it has read every keyboard it
    // reads: another keyboard's keys may come after A's).
    std::string a_types(std::size_t spaces)
    {
        if (!a_keyboard_ || !a_keyboard_->is_open())
            a_keyboard_ = writer_within(devices_.node("event3"), 2s);
        if (!a_keyboard_->is_open())
            fails("A's keyboard is not read once the seat is A's");
        std::vector<input_event> keys = taps(KEY_SPACE, spaces);
        const std::vector<input_event> close = taps(KEY_BACKSPACE, 1);
        keys.insert(keys.end(), close.begin(), close.end());
        a_keyboard_->write_records(keys);
        output_ += helper_->read_until('b', 5s);
        if (!becomes_true_within(2s, [&] { return helper_->resting(); }))
            fails("the helper does not rest");
        output_ += helper_->read(helper_->unread(), 1s);
        return output_;
    }

    void seat_to(uid_t user) { set_seat0_active(user); }

private:
    void launch(int pipe_size = 0, std::function<void()> in_child = {})
    {
        helper_ = std::make_unique<HelperProcess>(
            HelperProcess::Options{{executable_, devices_.root()}, user_a, std::move(in_child), -1, pipe_size});
    }
    static void give_to_group(const std::string& node)
    {
        if (chown(node.c_str(), 0, input_group) != 0 || chmod(node.c_str(), 0660) != 0)
            ADD_FAILURE() << "the node " << node << " could not be given to the group";
    }

    InputDeviceFixture devices_;
    std::string executable_;
    std::unique_ptr<HeldCalls> reads_;
    std::unique_ptr<HelperProcess> helper_;
    std::unique_ptr<DeviceWriter> a_keyboard_;
    std::string output_;
};

class SeatBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qendral::testing::seat_fixture_unavailable)
            GTEST_SKIP() << qendral::testing::seat_fixture_unavailable;
        std::signal(SIGPIPE, SIG_IGN);
        if (!TwoSeats().set_group_id_holds())
            GTEST_SKIP() << "the temporary folder's file system ignores set-group-id";
    }
};

// The ways A's program could get another user's keys: the seat changing while the helper starts,
// while its pipe is full, while it is stopped, or just as it reads a key; and another seat's
// keyboard. In each, none of B's (or C's) presses reaches A's pipe, and A's own presses are
// counted once the seat is A's again.
TEST_F(SeatBoundary, NoKeyOfAnotherUserReachesTheCaller)
{
    struct Scenario {
        const char* what;
        std::function<bool(TwoSeats&)> away; // up to the moment the other user types
        const char* others_keyboard;         // where the other user types next, if not already
        std::function<void(TwoSeats&)> back; // from then until A types again
    };
    const Scenario scenarios[] = {
        {"the seat goes to B while the helper starts", [](TwoSeats& m) { return m.start_as_the_seat_goes_to(user_b); },
         "event3", [](TwoSeats& m) { m.seat_returns(); }},
        {"A's pipe is full when the seat goes to B",
         [](TwoSeats& m) {
             if (!m.start(4096) || !m.fill_pipe(4096))
                 return false;
             m.seat_to(user_b);
             return true;
         },
         "event3",
         [](TwoSeats& m) {
             m.seat_returns();
             m.drain();
         }},
        {"A stops the helper (SIGSTOP) while B has the seat",
         [](TwoSeats& m) { return m.start() && m.stopped_as_the_seat_goes_to(SIGSTOP, user_b); }, "event3",
         [](TwoSeats& m) { m.seat_returns_and_resume(); }},
        {"A's shell stops it (Ctrl+Z, SIGTSTP) while B has the seat",
         [](TwoSeats& m) { return m.start() && m.stopped_as_the_seat_goes_to(SIGTSTP, user_b); }, "event3",
         [](TwoSeats& m) { m.seat_returns_and_resume(); }},
        {"the seat goes to B just as the helper reads A's key",
         [](TwoSeats& m) { return m.start_holding_keyboard_reads() && m.seat_goes_while_a_key_is_read(user_b); },
         nullptr, [](TwoSeats& m) { m.seat_returns(); }},
        {"C types at seat1 while A has seat0", [](TwoSeats& m) { return m.start(); }, "event4", [](TwoSeats&) {}},
    };
    constexpr std::size_t spaces = 20;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        TwoSeats machine;
        if (!s.away(machine))
            continue;
        if (s.others_keyboard)
            machine.others_type(s.others_keyboard);
        s.back(machine);
        const std::string out = machine.a_types(spaces);
        EXPECT_EQ(std::count(out.begin(), out.end(), 'c'), 0) << "another user's keys reached A: " << runs(out);
        EXPECT_EQ(std::count(out.begin(), out.end(), 's'), static_cast<long>(spaces)) << runs(out);
        EXPECT_TRUE(out.size() > 1 && out.front() == 'r' && std::count(out.begin(), out.end(), 'r') == 1
                    && std::count(out.begin(), out.end(), 'b') == 1)
            << "not the ready byte, then keys and A's closing backspace: " << runs(out);
    }
}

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
