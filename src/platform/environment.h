#pragma once

namespace qendral {

// Takes `name` out of this process's environment, and so out of every child's it starts later:
// on Windows out of both the C run-time's copy and the process's own. The environment is not
// thread-safe: call before any thread.
void remove_environment_variable(const char* name);

} // namespace qendral
