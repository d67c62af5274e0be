// The score body writer: one upload's body, and the string escaping inside it.
#include "network/score_body.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qendral;

const std::string typical_id = "OPERATIVE_NEO_7";
// Every kind of escape, 64 times over: quotes, control characters, Latin-1, CJK, emoji.
const std::string escaped_id = [] {
    std::string s;
    for (int i = 0; i < 64; ++i)
        s += "a\"\\\n\x7f\xc3\xa9\xe6\x97\xa5\xf0\x9f\x9a\x80";
    return s;
}();

void BM_json_string_typical(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json_string(typical_id));
}
BENCHMARK(BM_json_string_typical);

void BM_json_string_every_escape(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json_string(escaped_id));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped_id.size()));
}
BENCHMARK(BM_json_string_every_escape);

void BM_score_body(benchmark::State& state)
{
    const ScoreRecord record{
        typical_id,           Number::real(61.25), Number::real(97.43), LoadSample{12.3, 45.6}, "2026-12-20 21:00:00",
        "2026-12-20 21:02:00"};
    for (auto _ : state)
        benchmark::DoNotOptimize(score_body(record));
}
BENCHMARK(BM_score_body);

} // namespace
