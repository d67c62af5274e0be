#include "engine/clock.h"

#include <chrono>

namespace qendral {

namespace {
class SystemClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};
} // namespace

const Clock& system_clock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace qendral
