// Headless: the runner behind tovrel-run — a machine booted from the command
// line and run as fast as the host allows, with no window and no audio device,
// until its frames are done or one of its ending conditions is met.
//
// It takes tovrel's media options plus its own (RUNNER_OPTIONS in the source;
// `usage()` lists them all). Each frame is one display tick of a 50 Hz
// session, so the session's own key script (the tape's load command) plays
// exactly as in the window; --type follows once that script is done and the
// machine has run TYPING_START frames. Frames and cycles count from power-on.
//
//   auto request = headless::parse_run(arguments);         // Run or message text
//   auto outcome = headless::run(*request);                // Outcome or message text
//   std::puts(headless::summary(*outcome).c_str());
//   return headless::exit_status(*outcome);
//
// Left out: pacing to real time, the Soft edge and Temporal color looks, and
// the settings beyond finding the C64 ROMs the command line does not name.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/launch.hpp"
#include "core/c64/cia.hpp"
#include "core/c64/sid.hpp"
#include "core/frame.hpp"
#include "core/stop.hpp"

namespace tovrel::headless {

inline constexpr std::uint64_t DEFAULT_FRAMES = 50;
inline constexpr std::uint64_t TYPING_START = 150;  // frames: the ROMs have booted by then
inline constexpr double FRAMES_PER_SECOND = 50.0;

// --dump-memory START:LENGTH:FILE
struct MemoryDump {
    std::uint16_t start = 0;
    std::uint32_t length = 0;  // start + length stays within the 64 KB the CPU sees
    std::string file;
    friend bool operator==(const MemoryDump&, const MemoryDump&) = default;
};

struct Run {
    Launch launch;
    // Absent: DEFAULT_FRAMES, or no limit when an ending condition is given.
    std::optional<std::uint64_t> frames;
    std::optional<std::string> type;  // typed after the start; '\n' is ENTER
    std::optional<std::string> screenshot;
    std::optional<std::string> audio;
    std::optional<std::string> save_tape;  // what the machine saved: .tzx as TZX, else TAP
    std::optional<std::string> save_snapshot;  // the Spectrum at the end: SNA, Z80 or SZX by name
    bool fast = false;  // fast-load tapes silently, as the window with the loading sound off
    // Runs this many frames instead, rewinds to the middle one through a state
    // record and runs the second half again.
    std::optional<std::uint64_t> rewind_check;
    // The ending conditions.
    std::optional<std::uint64_t> limit_cycles;
    std::vector<std::uint16_t> until_pc;
    std::vector<std::uint16_t> breaks;  // as until_pc, the stop then shown
    bool debugcart = false;
    std::vector<MemoryDump> dump_memory;
    std::optional<std::string> dump_state;
    std::optional<std::string> autostart;  // opened by its kind
    c64::cia::Model cia = c64::cia::Model::Mos6526;  // both of the C64's CIAs
    c64::sid::Model sid = c64::sid::MOS6581;
    bool help = false;
    bool version = false;

    bool ends_early() const {
        return limit_cycles || !until_pc.empty() || !breaks.empty() || debugcart;
    }
};

struct Outcome {
    frame::Frame last;
    std::vector<float> samples;  // with --audio: 48 kHz mono; silence while a tape loads fast
    std::uint64_t frames = 0;    // display frames, the one an ending condition cut short too
    std::uint64_t rushed = 0;    // extra frames of fast loading
    std::uint64_t cycles = 0;    // CPU cycles (T-states) since power-on
    std::uint32_t clock = 0;     // of the machine's CPU; 0 for the Spectrum's start program
    double wall_seconds = 0;
    bool rewind_checked = false;
    std::optional<std::uint64_t> rewind;  // the first frame the rerun showed differently
    stop::Ended ended;                    // what ended the run before its frames were done
    std::string break_report;  // at a --break: inspect::break_report
};

// tovrel's options parsed as parse_launch does, the runner's own taken out
// first; the first error in argument order wins.
std::expected<Run, std::string> parse_run(const launch::Arguments& arguments);

// Reads the files, boots, runs, and writes the screenshot and the audio.
std::expected<Outcome, std::string> run(const Run& request);

// "<frames> frames, <s> s emulated, <s> s wall, <x>x real time", or after a
// rewind check "rewind check: identical" / "rewind check: frame <K> differs".
std::string summary(const Outcome& outcome);

// 0 when the frames are done, a watched address was reached or the rewound
// run matched; 1 when the cycle limit was reached or the rerun differed; the
// program's own value through the debug cartridge.
int exit_status(const Outcome& outcome);

// "tovrel-run [option value] ...", then every option on a line of its own.
std::string usage();

}  // namespace tovrel::headless
