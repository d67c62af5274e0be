#pragma once

namespace qendral {

// Keeps the system's sound libraries from writing their own diagnostics to the terminal: the
// program reports nothing on the console, and a machine without a sound device runs silently.
// Safe to call more than once.
void silence_backend_messages();

} // namespace qendral
