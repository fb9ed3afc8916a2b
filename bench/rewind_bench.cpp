// The rewind history as the window keeps it: a 128K Spectrum playing AY music
// whose screen is rewritten with fresh noise every frame, the worst case for
// the differences (nothing in them compresses), and the music alone; the C64
// with moving sprites and sound, alone and over a hires bitmap of fresh noise
// every frame (so every pixel the beam draws changes). Each frame is a tick and a
// record taken into the history (capture, difference, compression). Reported:
// the memory 30 s of records hold (budget 64 MB), the record's mean time beside
// the tick's (goal at most 5 %), and the time of the frames that take a full
// record, one a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "app/rewind.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_keys.hpp"

namespace {

using tovrel::session::Session;
using Clock = std::chrono::steady_clock;

// Ticks and records 3000 frames; `scribble` changes the machine between them.
template <class Scribble>
void record_frames(benchmark::State& state, Session& session, Scribble scribble) {
    tovrel::rewind::Frames history;
    double ticking = 0;
    double recording = 0;
    double full = 0;  // of the frames that take a full record
    std::size_t frame = 0;
    std::size_t fulls = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!session.on_display_tick()) {
            state.SkipWithError("the frame failed");
            break;
        }
        session.samples().clear();
        const auto t1 = Clock::now();
        scribble();
        const auto t2 = Clock::now();
        history.take(session);
        const auto t3 = Clock::now();
        const double took = std::chrono::duration<double>(t3 - t2).count();
        ticking += std::chrono::duration<double>(t1 - t0).count();
        recording += took;
        if (frame++ % tovrel::rewind::GROUP == 0) {
            full += took;
            ++fulls;
        }
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tick_us"] = ticking / n * 1e6;
    state.counters["record_us"] = recording / n * 1e6;
    state.counters["full_record_us"] = full / static_cast<double>(fulls) * 1e6;
    state.counters["record_percent"] = recording / ticking * 100;
    state.counters["records"] = static_cast<double>(history.size());
    state.counters["held_MB"] = static_cast<double>(history.bytes_held()) / (1 << 20);
}

// A fresh pseudo-random byte.
std::uint8_t noise(std::uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<std::uint8_t>(seed);
}

void BM_History128K(benchmark::State& state) {
    Session session = Session::create(false);
    if (!session.load_rom(tovrel::test::fixture("paging_music.bin"), true) ||
        !tovrel::testing_keys::run_frames(session, 100)) {
        state.SkipWithError("the machine did not start");
        return;
    }
    const bool noisy = state.range(0) != 0;
    std::uint32_t seed = 12345;
    record_frames(state, session, [&] {
        auto& memory = session.spectrum()->memory;
        for (std::uint16_t at = 0x4000; noisy && at < 0x4000 + 6912; ++at) {
            memory.write(at, noise(seed));
        }
    });
}

void BM_HistoryC64(benchmark::State& state) {
    Session session = Session::create(false);
    if (!session.load_c64_roms(tovrel::test::fixture("kernal.bin"),
                                 tovrel::test::fixture("basic.bin"),
                                 tovrel::test::fixture("chargen.bin")) ||
        !session.load_prg(tovrel::test::fixture("sprites_sound.bin"))) {
        state.SkipWithError("the machine did not start");
        return;
    }
    const bool noisy = state.range(0) != 0;
    std::uint32_t seed = 12345;
    record_frames(state, session, [&] {
        auto& map = session.c64()->map;
        if (noisy) {
            map.vic[0x11] = 0x3B;  // hires bitmap at 0x2000, colours from 0x0400
            map.vic[0x18] = 0x18;
            for (std::uint16_t at = 0x2000; at < 0x2000 + 8000; ++at) {
                map.ram[at] = noise(seed);
            }
        }
    });
}
// 3000 frames: the history full, its oldest groups already dropped. The
// argument is 1 for the screen of noise, 0 for the music alone.
BENCHMARK(BM_History128K)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryC64)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
