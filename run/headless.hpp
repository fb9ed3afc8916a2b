// Headless: the runner behind tovrel-run — a machine booted from the command
// line and run for a number of emulated frames as fast as the host allows,
// with no window and no audio device.
//
// It takes tovrel's media options plus its own (--frames, --type,
// --screenshot, --audio, --save-tape, --fast, --rewind-check). Each frame is one display tick of a
// 50 Hz presenter, so the presenter's own key script (the tape's load command) plays exactly as in
// the window; --type follows once that script is done and the machine has run TYPING_START frames.
//
//   auto request = headless::parse_run(arguments);         // Run or message text
//   auto outcome = headless::run(*request);                // Outcome or message text
//   std::puts(headless::summary(*outcome).c_str());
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
#include "core/frame.hpp"

namespace tovrel::headless {

inline constexpr std::uint64_t DEFAULT_FRAMES = 50;
inline constexpr std::uint64_t TYPING_START = 150;  // frames: the ROMs have booted by then
inline constexpr double FRAMES_PER_SECOND = 50.0;

struct Run {
    Launch launch;
    std::uint64_t frames = DEFAULT_FRAMES;
    std::optional<std::string> type;  // typed after the start; '\n' is ENTER
    std::optional<std::string> screenshot;
    std::optional<std::string> audio;
    std::optional<std::string> save_tape;  // what the machine saved: .tzx as TZX, else TAP
    bool fast = false;  // fast-load tapes silently, as the window with the loading sound off
    // Runs this many frames instead, rewinds to the middle one through a state
    // record and runs the second half again.
    std::optional<std::uint64_t> rewind_check;
};

struct Outcome {
    frame::Frame last;
    std::vector<float> samples;  // with --audio: 48 kHz mono; silence while a tape loads fast
    std::uint64_t frames = 0;    // display frames
    std::uint64_t rushed = 0;    // extra frames of fast loading
    double wall_seconds = 0;
    bool rewind_checked = false;
    std::optional<std::uint64_t> rewind;  // the first frame the rerun showed differently
};

// tovrel's options parsed as parse_launch does, the runner's own taken out
// first; the first error in argument order wins.
std::expected<Run, std::string> parse_run(const launch::Arguments& arguments);

// Reads the files, boots, runs, and writes the screenshot and the audio.
std::expected<Outcome, std::string> run(const Run& request);

// "<frames> frames, <s> s emulated, <s> s wall, <x>x real time", or after a
// rewind check "rewind check: identical" / "rewind check: frame <K> differs".
std::string summary(const Outcome& outcome);

}  // namespace tovrel::headless
