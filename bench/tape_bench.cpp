// Converting a 48 KB program tape into edges (about 800000 of them), and
// fast-loading a 40 KB BASIC program into the OpenSE ROM with rush_cpu.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/presenter.hpp"
#include "core/tape.hpp"
#include "tests/core/spectrum_keys.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A TAP of the given blocks (flag and data each), each framed with its length
// and closed with its checksum.
Bytes tap_of(std::initializer_list<const Bytes*> blocks) {
    Bytes tap;
    for (const auto* block : blocks) {
        tap.push_back(static_cast<std::uint8_t>(block->size() + 1));
        tap.push_back(static_cast<std::uint8_t>((block->size() + 1) >> 8));
        tap.insert(tap.end(), block->begin(), block->end());
        std::uint8_t checksum = 0;
        for (const auto byte : *block) {
            checksum ^= byte;
        }
        tap.push_back(checksum);
    }
    return tap;
}

Bytes program_tap() {
    Bytes header = {0x00, 0x03, 'b', 'e',  'n',  'c',  'h',  ' ',  ' ',
                    ' ',  ' ',  ' ', 0x00, 0xC0, 0x00, 0x40, 0x00, 0x80};
    Bytes data(49153);  // flag and 48 KB
    data[0] = 0xFF;
    for (std::size_t i = 1; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 151 + (i >> 7));
    }
    return tap_of({&header, &data});
}

void BM_OpenTape48KProgram(benchmark::State& state) {
    const auto tap = program_tap();
    std::size_t edges = 0;
    for (auto _ : state) {
        auto tape = tovrel::tape::open_tape(tap, false);
        edges = tape ? tape->edges.size() : 0;
        benchmark::DoNotOptimize(tape);
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["edges/s"] = benchmark::Counter(static_cast<double>(edges),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenTape48KProgram)->Unit(benchmark::kMillisecond);

// A 40 KB BASIC program for LOAD "": one REM line of that length, no autostart.
Bytes basic_40k_tap() {
    constexpr std::size_t program = 40960;
    constexpr std::size_t text = program - 4;  // after the line number and length
    Bytes data = {
        0xFF, 0x00, 0x0A, static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text >> 8),
        0xEA};  // 10 REM
    for (std::size_t i = 0; i + 2 < text; ++i) {
        data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    data.push_back(0x0D);
    const auto lo = static_cast<std::uint8_t>(program),
               hi = static_cast<std::uint8_t>(program >> 8);
    Bytes header = {0x00, 0x00, 'f', 'o', 'r', 't',  'y',  'k', ' ',
                    ' ',  ' ',  ' ', lo,  hi,  0x00, 0x80, lo,  hi};
    return tap_of({&header, &data});
}

// Fast loading as the window does it with the loading sound off: after LOAD ""
// is typed, rush_cpu runs muted frames until the tape is ejected. Timed from
// the first rushed frame to the ejection.
void BM_RushLoad40KBasic(benchmark::State& state) {
    using tovrel::presenter::Presenter;
    const Bytes tap = basic_40k_tap();
    const auto rom = tovrel::testing_screen::read_file(TOVREL_OPENSE_ROM);
    std::size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Presenter presenter = Presenter::create(false);
        if (!presenter.load_rom(rom, false) || !tovrel::testing_keys::run_frames(presenter, 150) ||
            !presenter.load_tape(tap)) {
            state.SkipWithError("OpenSE did not start");
            break;
        }
        presenter.script_cursor.reset();  // OpenSE takes LOAD letter by letter
        if (!tovrel::testing_keys::type(presenter, "load \"\"\n")) {
            state.SkipWithError("LOAD was not typed");
            break;
        }
        state.ResumeTiming();
        frames = 0;
        for (;;) {
            auto rushed = presenter.rush_cpu();
            if (!rushed || !*rushed) {
                break;
            }
            ++frames;
        }
        state.PauseTiming();
        const auto& memory = presenter.spectrum()->memory;
        const auto word = [&](std::uint16_t at) {
            return memory.read(at) | memory.read(static_cast<std::uint16_t>(at + 1)) << 8;
        };
        // VARS - PROG: the whole program arrived.
        if (presenter.spectrum()->tape || word(23627) - word(23635) != 40960) {
            state.SkipWithError("the program did not load");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RushLoad40KBasic)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
