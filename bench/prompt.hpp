// Presenters idle at their machine's prompt, for the benchmarks: a Spectrum
// 48K with OpenSE BASIC, a C64 with the test ROM set at READY. Empty (and the
// benchmark skipped) when the machine did not start.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "core/presenter.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_keys.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace tovrel::bench {

inline std::optional<presenter::Presenter> spectrum_at_prompt(benchmark::State& state) {
    presenter::Presenter presenter = presenter::Presenter::create(false);
    if (!presenter.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), false) ||
        !testing_keys::run_frames(presenter, 150)) {
        state.SkipWithError("OpenSE did not start");
        return std::nullopt;
    }
    return presenter;
}

inline std::optional<presenter::Presenter> c64_at_ready(benchmark::State& state) {
    presenter::Presenter presenter = presenter::Presenter::create(false);
    if (!presenter.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                 test::fixture("chargen.bin")) ||
        !testing_keys::run_frames(presenter, 100)) {
        state.SkipWithError("the test ROMs did not start");
        return std::nullopt;
    }
    return presenter;
}

}  // namespace tovrel::bench
