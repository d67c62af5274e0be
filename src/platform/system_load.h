#pragma once

namespace qendral {

// Processor and memory use of the whole machine, in percent, rounded to one decimal.
struct LoadSample {
    double cpu_percent = 0.0;
    double ram_percent = 0.0;
};

class LoadSampler {
public:
    virtual ~LoadSampler() = default;

    // Processor use over the interval since the previous call (the first call: since the
    // sampler was made) and memory in use now. Never fails: what cannot be measured is 0.0.
    virtual LoadSample sample() = 0;
};

// The one sampler the process shares, so that every caller's sample closes the interval of
// the previous one. Created, with its baseline reading, on first use.
LoadSampler& system_load_sampler();

} // namespace qendral
