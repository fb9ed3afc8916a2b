// Sessions idle at their machine's prompt, for the benchmarks: a Spectrum
// 48K with OpenSE BASIC, a C64 with the test ROM set at READY. Empty (and the
// benchmark skipped) when the machine did not start.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "core/session.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_keys.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace tovrel::bench {

inline std::optional<session::Session> spectrum_at_prompt(benchmark::State& state) {
    session::Session session = session::Session::create(false);
    if (!session.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), false) ||
        !testing_keys::run_frames(session, 150)) {
        state.SkipWithError("OpenSE did not start");
        return std::nullopt;
    }
    return session;
}

inline std::optional<session::Session> c64_at_ready(benchmark::State& state) {
    session::Session session = session::Session::create(false);
    if (!session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                 test::fixture("chargen.bin")) ||
        !testing_keys::run_frames(session, 100)) {
        state.SkipWithError("the test ROMs did not start");
        return std::nullopt;
    }
    return session;
}

}  // namespace tovrel::bench
