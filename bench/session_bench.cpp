// The session's whole display tick as the window and tovrel-run serve it:
// the machine frame, the picture, the temporal history, the window's copy of
// the frame and the samples handed on. A Spectrum with OpenSE BASIC idle at
// its prompt, and a C64 with the test ROM set idle at READY.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/prompt.hpp"
#include "core/session.hpp"

namespace {

using tovrel::session::Session;
using Bytes = std::vector<std::uint8_t>;

// One tick as the window serves it; false when the frame failed.
bool serve_tick(Session& session, tovrel::frame::Frame& shown) {
    auto frame = session.on_display_tick();
    if (!frame) {
        return false;
    }
    shown = **frame;
    session.samples().clear();
    return true;
}

void tick_counters(benchmark::State& state) {
    using benchmark::Counter;
    state.counters["per_tick"] = Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void run_ticks(benchmark::State& state, Session& session) {
    tovrel::frame::Frame shown;
    for (auto _ : state) {
        if (!serve_tick(session, shown)) {
            state.SkipWithError("the frame failed");
            break;
        }
        benchmark::DoNotOptimize(shown);
    }
    tick_counters(state);
}

void BM_SpectrumTickAtPrompt(benchmark::State& state) {
    if (auto session = tovrel::bench::spectrum_at_prompt(state)) {
        run_ticks(state, *session);
    }
}
BENCHMARK(BM_SpectrumTickAtPrompt)->Unit(benchmark::kMicrosecond);

void BM_C64TickAtReady(benchmark::State& state) {
    if (auto session = tovrel::bench::c64_at_ready(state)) {
        run_ticks(state, *session);
    }
}
BENCHMARK(BM_C64TickAtReady)->Unit(benchmark::kMicrosecond);

}  // namespace
