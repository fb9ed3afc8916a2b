// State records, against the presenter tick they will accompany (see
// presenter_bench): a record taken after every frame, each sharing the
// previous one's media, and one put back. A 128K Spectrum playing AY music
// and a C64 moving sprites with SID sound. Target: a capture well below a tenth
// of a tick.
#include <benchmark/benchmark.h>

#include "core/state.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_keys.hpp"

namespace {

using tovrel::presenter::Presenter;
using tovrel::test::fixture;

// The frames run only if the ROM loaded; false from either step reaches started(), which skips the
// benchmark.
bool music_on_128(Presenter& presenter) {
    return presenter.load_rom(fixture("paging_music.bin"), true) &&
           tovrel::testing_keys::run_frames(presenter, 100);
}

// The order matters: the ROMs get 30 frames to start before the program is loaded, and 100 more
// let it get going before anything is timed. The first step that fails ends the chain.
bool c64_sprites(Presenter& presenter) {
    return presenter.load_c64_roms(fixture("kernal.bin"), fixture("basic.bin"),
                                   fixture("chargen.bin")) &&
           tovrel::testing_keys::run_frames(presenter, 30) &&
           presenter.load_prg(fixture("sprites_sound.bin")) &&
           tovrel::testing_keys::run_frames(presenter, 100);
}

// SkipWithError only marks the benchmark as failed and does not leave the function, so the result
// is passed back and the caller must return on false.
bool started(benchmark::State& state, bool booted) {
    if (!booted) {
        state.SkipWithError("the machine did not start");
    }
    return booted;
}

// Boot is a template argument, so one body serves both machines and each instantiation is
// registered under its own name.
template <bool (*Boot)(Presenter&)>
void BM_Capture(benchmark::State& state) {
    Presenter presenter = Presenter::create(false);
    if (!started(state, Boot(presenter))) {
        return;
    }
    // Taken before the timing, without a predecessor, so that even the first timed capture has a
    // record to share from.
    tovrel::state::Record previous = tovrel::state::capture(presenter);
    for (auto _ : state) {
        // No frame runs between captures, so each iteration records the same machine state.
        tovrel::state::Record record = tovrel::state::capture(presenter, &previous);
        benchmark::DoNotOptimize(record.bytes.data());
        // Together with the escaped pointer above, this makes the compiler treat the record's
        // bytes as read, so the writes to them cannot be dropped.
        benchmark::ClobberMemory();
        // Moved only after the capture that reads the old record; replacing that record is part of
        // the measured time.
        previous = std::move(record);
    }
    // Size of the last record's own byte buffer.
    state.counters["bytes"] = static_cast<double>(previous.bytes.size());
}
BENCHMARK(BM_Capture<music_on_128>)->Name("BM_Capture128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture<c64_sprites>)->Name("BM_CaptureC64Sprites")->Unit(benchmark::kMicrosecond);

// The yardstick for the capture times: the same boot functions, but the loop runs display ticks.
template <bool (*Boot)(Presenter&)>
void BM_Tick(benchmark::State& state) {
    Presenter presenter = Presenter::create(false);
    if (!started(state, Boot(presenter))) {
        return;
    }
    for (auto _ : state) {
        auto frame = presenter.on_display_tick();
        if (!frame) {
            state.SkipWithError("the frame failed");
            // A skipped benchmark must leave the loop by itself; the check also comes before frame
            // is dereferenced below.
            break;
        }
        benchmark::DoNotOptimize(*frame);
        // Emptied on each tick, within the timing, so samples do not pile up over the iterations.
        presenter.samples().clear();
    }
}
BENCHMARK(BM_Tick<music_on_128>)->Name("BM_Tick128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick<c64_sprites>)->Name("BM_TickC64Sprites")->Unit(benchmark::kMicrosecond);

template <bool (*Boot)(Presenter&)>
void BM_Restore(benchmark::State& state) {
    Presenter presenter = Presenter::create(false);
    if (!started(state, Boot(presenter))) {
        return;
    }
    // One record, taken from the presenter it is put back into, serves all iterations, so every
    // restore after the first starts from the state the record describes.
    const tovrel::state::Record record = tovrel::state::capture(presenter);
    for (auto _ : state) {
        if (!tovrel::state::restore(presenter, record)) {
            state.SkipWithError("the record was refused");
            break;
        }
    }
}
BENCHMARK(BM_Restore<music_on_128>)->Name("BM_Restore128KMusic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restore<c64_sprites>)->Name("BM_RestoreC64Sprites")->Unit(benchmark::kMicrosecond);

}  // namespace
