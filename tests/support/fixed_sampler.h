#pragma once

#include "platform/system_load.h"

namespace qendral::testing {

// A load sampler that reads the same figures every time.
class FixedSampler final : public LoadSampler {
public:
    explicit FixedSampler(LoadSample fixed = {4.5, 55.5}) : fixed(fixed) {}
    LoadSample sample() override { return fixed; }

private:
    LoadSample fixed;
};

} // namespace qendral::testing
