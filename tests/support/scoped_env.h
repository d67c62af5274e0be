#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qendral::testing {

// Sets an environment variable for as long as it lives, then puts back what was there before,
// so a test that picks a sound driver leaves the next test in the same process unaffected.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    // Unsets the variable for as long as it lives.
    ScopedEnv(const char* name, std::nullopt_t) : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before;
        ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (before_)
            ::setenv(name_.c_str(), before_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

} // namespace qendral::testing
