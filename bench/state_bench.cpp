// State records, against the session tick they will accompany (see
// session_bench): a record taken after every frame, each sharing the
// previous one's media, and one put back. A 128K Spectrum playing AY music
// and a C64 moving sprites with SID sound. Target: a capture well below a tenth
// of a tick.
#include <benchmark/benchmark.h>

#include "core/state.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_keys.hpp"

namespace {

using tovrel::session::Session;
using tovrel::test::fixture;

// The && keeps the frames from running when the ROM did not load. The 100 frames happen here,
// before any timing, so what is measured is a machine already under way.
bool music_on_128(Session& session) {
    return session.load_rom(fixture("paging_music.bin"), true) &&
           tovrel::testing_keys::run_frames(session, 100);
}

// The order matters: 30 frames let the ROMs start before the program is loaded, and 100 more let
// the program run before anything is timed.
bool c64_sprites(Session& session) {
    return session.load_c64_roms(fixture("kernal.bin"), fixture("basic.bin"),
                                   fixture("chargen.bin")) &&
           tovrel::testing_keys::run_frames(session, 30) &&
           session.load_prg(fixture("sprites_sound.bin")) &&
           tovrel::testing_keys::run_frames(session, 100);
}

// Hands the boot result back because SkipWithError only marks the benchmark as skipped; the caller
// still has to return by itself.
bool started(benchmark::State& state, bool booted) {
    if (!booted) {
        state.SkipWithError("the machine did not start");
    }
    return booted;
}

// Boot is a template argument, so each machine gives a plain function of State that BENCHMARK can
// register. No tick runs inside the loop: each pass captures the same machine state, and the time
// is the capture's alone.
template <bool (*Boot)(Session&)>
void BM_Capture(benchmark::State& state) {
    Session session = Session::create(false);
    if (!started(state, Boot(session))) {
        return;
    }
    // Taken before the loop, so that even the first timed capture has a predecessor to share with.
    tovrel::state::Record previous = tovrel::state::capture(session);
    for (auto _ : state) {
        tovrel::state::Record record = tovrel::state::capture(session, &previous);
        benchmark::DoNotOptimize(record.bytes.data());
        // Together with DoNotOptimize on the data pointer, this makes the compiler treat the
        // record's bytes as read, so their writes cannot be dropped.
        benchmark::ClobberMemory();
        // Becomes the predecessor for the next pass.
        previous = std::move(record);
    }
    state.counters["bytes"] = static_cast<double>(previous.bytes.size());
}
BENCHMARK(BM_Capture<music_on_128>)->Name("BM_Capture128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture<c64_sprites>)->Name("BM_CaptureC64Sprites")->Unit(benchmark::kMicrosecond);

template <bool (*Boot)(Session&)>
void BM_Tick(benchmark::State& state) {
    Session session = Session::create(false);
    if (!started(state, Boot(session))) {
        return;
    }
    for (auto _ : state) {
        auto frame = session.on_display_tick();
        if (!frame) {
            state.SkipWithError("the frame failed");
            break;
        }
        benchmark::DoNotOptimize(*frame);
        // Emptied inside the loop, so the clearing counts towards the tick's time.
        session.samples().clear();
    }
}
BENCHMARK(BM_Tick<music_on_128>)->Name("BM_Tick128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick<c64_sprites>)->Name("BM_TickC64Sprites")->Unit(benchmark::kMicrosecond);

template <bool (*Boot)(Session&)>
void BM_Restore(benchmark::State& state) {
    Session session = Session::create(false);
    if (!started(state, Boot(session))) {
        return;
    }
    // One record serves every pass, put back into the very session it came from.
    const tovrel::state::Record record = tovrel::state::capture(session);
    for (auto _ : state) {
        if (!tovrel::state::restore(session, record)) {
            state.SkipWithError("the record was refused");
            break;
        }
    }
}
BENCHMARK(BM_Restore<music_on_128>)->Name("BM_Restore128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restore<c64_sprites>)->Name("BM_RestoreC64Sprites")->Unit(benchmark::kMicrosecond);

}  // namespace
