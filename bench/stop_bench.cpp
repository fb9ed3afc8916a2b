// What the runner's ending conditions cost: the display tick of a machine at
// its prompt, watched for a cycle limit, an address and the program's verdict
// (none of which comes), against the same tick unwatched. Both run side by
// side, one frame each, which goes first taking turns, from copies of the
// same session.
// "plain_us" and "watched_us" are the time per frame of each, "overhead_pct"
// how much longer the watched frame takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "bench/prompt.hpp"
#include "core/session.hpp"

namespace {

using tovrel::session::Session;

void plain_against_watched(benchmark::State& state, std::optional<Session> plain) {
    if (!plain) {
        return;
    }
    Session watched = *plain;
    tovrel::stop::Stop& stop = watched.stop.emplace();
    stop.cycles = tovrel::stop::NEVER - 1;
    stop.program = true;
    stop.add(0xFFF0);  // never executed at the prompt
    using Clock = std::chrono::steady_clock;
    Clock::duration plain_time{};
    Clock::duration watched_time{};
    const auto tick = [](Session& session) {
        return tovrel::session::display_tick(
            session, {}, [](const tovrel::frame::Frame&, std::vector<float>&, bool) {});
    };
    bool watched_first = false;  // in turn, so that neither always finds the caches warm
    for (auto _ : state) {
        Session& first = watched_first ? watched : *plain;
        Session& second = watched_first ? *plain : watched;
        const auto started = Clock::now();
        const bool first_ok = tick(first).has_value();
        const auto middle = Clock::now();
        const bool second_ok = tick(second).has_value();
        const auto ended = Clock::now();
        if (!first_ok || !second_ok || watched.ended.reason != tovrel::stop::Reason::None) {
            state.SkipWithError("a frame failed or ended");
            break;
        }
        (watched_first ? watched_time : plain_time) += middle - started;
        (watched_first ? plain_time : watched_time) += ended - middle;
        watched_first = !watched_first;
    }
    const double frames = static_cast<double>(state.iterations());
    const auto micros = [frames](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / frames;
    };
    state.counters["plain_us"] = micros(plain_time);
    state.counters["watched_us"] = micros(watched_time);
    state.counters["overhead_pct"] = plain_time.count() > 0
                                         ? 100.0 * (static_cast<double>(watched_time.count()) /
                                                        static_cast<double>(plain_time.count()) -
                                                    1.0)
                                         : 0.0;
}

void BM_SpectrumWatched(benchmark::State& state) {
    plain_against_watched(state, tovrel::bench::spectrum_at_prompt(state));
}
BENCHMARK(BM_SpectrumWatched)->Unit(benchmark::kMicrosecond);

void BM_C64Watched(benchmark::State& state) {
    plain_against_watched(state, tovrel::bench::c64_at_ready(state));
}
BENCHMARK(BM_C64Watched)->Unit(benchmark::kMicrosecond);

}  // namespace
