#pragma once

#include <string>

#include <sys/types.h>

namespace qendral::testing {

// Another application on the test X server that has the keyboard focus: an xterm. Keys are
// typed with xdotool, which injects them through XTEST like a real keyboard, so whatever
// listens system-wide sees them exactly as it would see a user's typing.
class TypingTarget {
public:
    TypingTarget();
    ~TypingTarget();
    TypingTarget(const TypingTarget&) = delete;
    TypingTarget& operator=(const TypingTarget&) = delete;

    // False when there is no X display or the tools are missing; the reason is in why().
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }

    // xdotool type: every character of `text`.
    bool type(const std::string& text, int delay_ms = 1) const;
    // xdotool key: keysym names separated by spaces, e.g. "BackSpace Return ctrl+c".
    bool keys(const std::string& keysyms, int delay_ms = 1) const;
    // Gives the xterm the keyboard focus again.
    bool focus() const;

private:
    pid_t pid_ = -1;
    std::string title_;
    bool ready_ = false;
    std::string why_;
};

// Runs a shell command, true when it exits 0.
bool run_command(const std::string& command);

} // namespace qendral::testing
