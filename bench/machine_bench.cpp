// One Spectrum frame with the OpenSE BASIC ROM running a BASIC loop, on the 48K
// (model_128:0) and the 128K (model_128:1): the full frame with its picture,
// and the muted CPU-only frame that fast loading runs.
// "per_frame" is the time one frame takes; "emulated_s" the emulated seconds run
// per second, that is how many times faster than real time (20 ms a frame).
#include <benchmark/benchmark.h>

#include <array>
#include <optional>

#include "core/session.hpp"
#include "tests/core/spectrum_keys.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace {

using tovrel::session::Session;

constexpr std::uint16_t VARS = 23627;  // system variable: start of the BASIC variables

std::uint16_t word_at(const tovrel::spectrum::memory::Memory& memory, std::uint16_t address) {
    return static_cast<std::uint16_t>(memory.read(address) |
                                      memory.read(static_cast<std::uint16_t>(address + 1)) << 8);
}

// The variable area's first bytes: the loop's counter A lives there.
std::array<std::uint8_t, 6> first_variable(const tovrel::spectrum::memory::Memory& memory) {
    std::array<std::uint8_t, 6> bytes{};
    const std::uint16_t vars = word_at(memory, VARS);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = memory.read(static_cast<std::uint16_t>(vars + i));
    }
    return bytes;
}

// OpenSE booted, a counting loop typed in and RUN; empty when that failed.
std::optional<Session> counting_loop(benchmark::State& state) {
    Session session = Session::create(false);
    const bool model_128 = state.range(0) != 0;
    if (!session.load_rom(tovrel::testing_screen::read_file(TOVREL_OPENSE_ROM), model_128) ||
        !tovrel::testing_keys::run_frames(session, 150) ||
        !tovrel::testing_keys::type(session, "10 let a=0\n20 let a=a+1: goto 20\n") ||
        !tovrel::testing_keys::run_frames(session, 25) ||  // the listing is redrawn
        !tovrel::testing_keys::type(session, "run\n") ||
        !tovrel::testing_keys::run_frames(session, 10)) {
        state.SkipWithError("OpenSE did not take the program");
        return std::nullopt;
    }
    const auto before = first_variable(session.spectrum()->memory);
    if (!tovrel::testing_keys::run_frames(session, 2) ||
        first_variable(session.spectrum()->memory) == before ||
        tovrel::testing_screen::shows(session.spectrum()->memory, "OK")) {
        state.SkipWithError("the BASIC loop does not run");
        return std::nullopt;
    }
    return session;
}

void frame_counters(benchmark::State& state) {
    using benchmark::Counter;
    state.counters["per_frame"] = Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["emulated_s"] = Counter(0.020, Counter::kIsIterationInvariantRate);
}

void BM_SpectrumFrame(benchmark::State& state) {
    auto session = counting_loop(state);
    if (!session) {
        return;
    }
    tovrel::spectrum::machine::Machine& spectrum = *session->spectrum();
    for (auto _ : state) {
        auto frame = spectrum.frame();
        if (!frame) {
            state.SkipWithError(to_string(frame.error()).c_str());
            break;
        }
        benchmark::DoNotOptimize(frame);
    }
    frame_counters(state);
}
BENCHMARK(BM_SpectrumFrame)->ArgName("model_128")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SpectrumMutedFrame(benchmark::State& state) {
    auto session = counting_loop(state);
    if (!session) {
        return;
    }
    tovrel::spectrum::machine::Machine& spectrum = *session->spectrum();
    spectrum.muted = true;
    for (auto _ : state) {
        if (auto ran = spectrum.run_cpu_frame(); !ran) {
            state.SkipWithError(to_string(ran.error()).c_str());
            break;
        }
    }
    frame_counters(state);
}
BENCHMARK(BM_SpectrumMutedFrame)
    ->ArgName("model_128")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
