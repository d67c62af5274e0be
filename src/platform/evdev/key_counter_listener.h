#pragma once

#include "platform/key_listener.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qendral::evdev {

// How the key counter helper is started: its executable and its arguments (none for the
// installed helper; the fixture root for its test build).
struct CounterCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
};

// The installed helper, found relative to the program's own executable:
// <prefix>/libexec/qendral-terminal/qendral-key-counter beside <prefix>/bin/qendral-terminal.
CounterCommand installed_counter();

// The listener that counts through the key counter helper, for a user who may not read the
// keyboards: start() runs the helper with an empty environment and succeeds once it reports
// ready, or once it still runs a second later without a word (as it waits while another user's
// session is the active one on seat0); each byte it writes becomes a key event (a character key
// carries the placeholder character, since the helper tells no key's identity). A helper that
// ends on its own (its user's access gone, the program's parent gone) leaves the listener not
// running. stop() ends the helper within a second.
//
// The helper's parent-death signal follows the thread that started it: start() it from a
// thread that lives as long as the listener (the GUI thread).
std::unique_ptr<KeyListener> make_key_counter_listener(KeyListener::Callback on_press,
                                                       CounterCommand command = installed_counter());

} // namespace qendral::evdev
