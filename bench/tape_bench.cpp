// Converting a 48 KB program tape into edges (about 800000 of them),
// fast-loading a 40 KB BASIC program into the OpenSE ROM with rush_cpu, and a
// tape game from opening to its start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/session.hpp"
#include "core/spectrum/tape.hpp"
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
        auto tape = tovrel::spectrum::tape::open_tape(tap, false);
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

using tovrel::session::Session;

// OpenSE booted, the tape inserted and LOAD "" typed, all outside the timing;
// empty (and the benchmark skipped) when any of it failed.
std::optional<Session> typed_load(benchmark::State& state, const Bytes& rom, const Bytes& tap) {
    state.PauseTiming();
    Session session = Session::create(false);
    if (!session.load_rom(rom, false) || !tovrel::testing_keys::run_frames(session, 150) ||
        !session.load_tape(tap)) {
        state.SkipWithError("OpenSE did not start");
        return std::nullopt;
    }
    session.script_cursor.reset();  // OpenSE takes LOAD letter by letter
    if (!tovrel::testing_keys::type(session, "load \"\"\n")) {
        state.SkipWithError("LOAD was not typed");
        return std::nullopt;
    }
    state.ResumeTiming();
    return session;
}

// Fast loading as the window does it with the loading sound off: after LOAD ""
// is typed, rush_cpu runs muted frames until the tape has played to its end.
// Timed from the first rushed frame to that end.
void BM_RushLoad40KBasic(benchmark::State& state) {
    const Bytes tap = basic_40k_tap();
    const auto rom = tovrel::testing_screen::read_file(TOVREL_OPENSE_ROM);
    std::size_t frames = 0;
    for (auto _ : state) {
        auto typed = typed_load(state, rom, tap);
        if (!typed) {
            break;
        }
        Session& session = *typed;
        frames = 0;
        for (;;) {
            auto rushed = session.rush_cpu();
            if (!rushed || !*rushed) {
                break;
            }
            ++frames;
        }
        state.PauseTiming();
        const auto& memory = session.spectrum()->memory;
        const auto word = [&](std::uint16_t at) {
            return memory.read(at) | memory.read(static_cast<std::uint16_t>(at + 1)) << 8;
        };
        // The tape played to its end (it stays in the deck), and VARS - PROG:
        // the whole program arrived.
        if (tovrel::spectrum::tape::playing(session.spectrum()->tape) ||
            word(23627) - word(23635) != 40960) {
            state.SkipWithError("the program did not load");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RushLoad40KBasic)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A tape game of standard blocks (a BASIC loader and 27 KB of code) loaded
// with the loading sound off, from opening the tape to the code's own start,
// ticked and rushed as the window does it (the rushing here is not cut at
// 48 ms), timed from opening the tape, LOAD "" typed as a person would.
// "shown" counts the display ticks, "rushed" the extra muted frames between them.
// A header block without its checksum: flag 0x00, type, name, three words.
Bytes header(std::uint8_t type, const char (&name)[11], std::uint16_t length, std::uint16_t first,
             std::uint16_t second) {
    Bytes bytes(18, 0x00);  // flag 0x00, type, name, three words
    bytes[1] = type;
    for (std::size_t i = 0; i < 10; ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>(name[i]);
    }
    std::size_t at = 12;
    for (const std::uint16_t word : {length, first, second}) {
        bytes[at++] = static_cast<std::uint8_t>(word);
        bytes[at++] = static_cast<std::uint8_t>(word >> 8);
    }
    return bytes;
}

constexpr std::uint16_t GAME_START = 32768;
constexpr std::uint16_t GAME_LENGTH = 27000;

// 10 LOAD "" CODE : RANDOMIZE USR 32768, starting itself at line 10; then
// 27000 bytes of code at 32768 that set the border and spin (JR $).
Bytes game_tap() {
    const Bytes line = {0x00, 0x0A, 19,  0x00, 0xEF, '"',  '"',  0xAF, ':',  0xF9, 0xC0, '3',
                        '2',  '7',  '6', '8',  0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D};
    Bytes loader = {0xFF};
    loader.insert(loader.end(), line.begin(), line.end());
    Bytes code = {0xFF, 0xF3, 0x3E, 0x05, 0xD3, 0xFE, 0x18, 0xFE};  // DI; LD A,5; OUT; JR $
    for (std::size_t i = code.size(); i < GAME_LENGTH + 1u; ++i) {
        code.push_back(static_cast<std::uint8_t>(i * 151 + (i >> 7)));
    }
    const auto size = static_cast<std::uint16_t>(line.size());
    const Bytes loader_header = header(0, "loader    ", size, 10, size);
    const Bytes code_header = header(3, "game      ", GAME_LENGTH, GAME_START, 0x8000);
    return tap_of({&loader_header, &loader, &code_header, &code});
}

bool game_started(const Session& session) {
    const auto& cpu = session.spectrum()->cpu;
    return cpu.pc >= GAME_START + 1 && cpu.pc < GAME_START + 7;
}

void BM_TapeGameToItsStart(benchmark::State& state) {
    const Bytes tap = game_tap();
    const auto rom = tovrel::testing_screen::read_file(TOVREL_OPENSE_ROM);
    std::size_t shown = 0;
    std::size_t rushed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Session session = Session::create(false);
        if (!session.load_rom(rom, false) || !tovrel::testing_keys::run_frames(session, 150)) {
            state.SkipWithError("OpenSE did not start");
            break;
        }
        state.ResumeTiming();
        const std::uint64_t opened = session.ticks;
        session.load_tape(tap);
        session.script_cursor.reset();  // OpenSE takes LOAD letter by letter
        tovrel::testing_keys::type(session, "load \"\"\n");
        rushed = 0;
        tovrel::frame::Frame frame;
        while (!game_started(session) && session.ticks - opened < 5000) {
            auto ticked = tovrel::session::display_tick(
                session, {}, [&](const tovrel::frame::Frame& shown, std::vector<float>&, bool) {
                    frame = shown;
                });
            if (!ticked) {
                state.SkipWithError("a frame failed");
                break;
            }
            rushed += ticked->rushed;
        }
        if (!game_started(session)) {
            state.SkipWithError("the game did not start");
            break;
        }
        shown = session.ticks - opened;
    }
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["rushed"] = static_cast<double>(rushed);
}
BENCHMARK(BM_TapeGameToItsStart)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
