#pragma once

// What the key counter helper and the program say to each other: the bytes the helper writes on
// its standard output, the statuses it exits with and the name it is installed under. The helper
// writes them and the program reads them, so they are named here once.
//
// A key press is told only by its class, from a fixed table of the kernel's key codes, never by
// which key it was.

namespace qendral::evdev {

// One byte per key press on the helper's standard output.
enum class KeyClass : char {
    character = 'c', // a key that types a character on every common layout
    space = 's',
    backspace = 'b',
    other = 'o', // any other key: Enter, Tab, arrows, modifiers, function keys, ...
};

// Written once, before any key, when the helper reads the keyboards.
inline constexpr char counter_ready = 'r';

// The helper's executable, in <prefix>/libexec/qendral-terminal; the build names it.
inline constexpr char counter_file_name[] = QENDRAL_KEY_COUNTER_NAME;

namespace counter_exit {

// Why the helper ended, as its exit status: one status per reason, for whoever reads them in a
// log.
enum Status : int {
    stopped = 0,          // asked to stop (SIGTERM or SIGINT): the program's stop()
    given_arguments = 64, // it takes none
    set_user_id = 65,     // its effective user is not its real one: it runs set-group-id only
    no_seat_state = 66,   // logind tells nothing of seat0 (no /run/systemd/seats/seat0)
    output_not_a_pipe = 67,
    setup_failed = 68,    // a system call it needs failed (signals, poll set, login monitor)
    reader_gone = 69,     // the program stopped reading: EPIPE, or the pipe's far end closed
    parent_gone = 70,     // its parent process ended (the parent-death signal, SIGHUP)
    no_input_access = 71, // keyboards are there but it may open none (not set-group-id input)
    no_keyboard = 72,     // no keyboard at all
    folders_gone = 73,    // the device folders went away for good
};

} // namespace counter_exit

} // namespace qendral::evdev
