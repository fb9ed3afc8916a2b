// Machine: the running Spectrum, one video frame per call.
//
// Clocked mode (a ROM is loaded): 69888 T-states a frame, the interrupt at its
// start, one border colour per line, the tape in EAR, MIC into the recorder,
// and 960 samples of beeper, AY and (optionally) tape sound. Program mode (no
// ROM): the built-in start program runs until HALT; no interrupt, tape or sound.
//
//   machine::Machine spectrum = machine::Machine::create();   // program mode
//   auto frame = spectrum.frame();                            // Frame or CoreError
//   speaker.push(spectrum.samples);
//
// Left out: memory and I/O contention, the floating bus, 128K-specific timing
// (both models use the 48K frame), and mid-frame screen changes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/samples.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/spectrum/motor.hpp"
#include "core/spectrum/tape.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::spectrum::machine {

inline constexpr std::uint32_t FRAME_TSTATES = 69888;
inline constexpr std::uint32_t FIRST_LINE_TSTATE = 10752;  // 48 lines of 224 after the interrupt
inline constexpr std::uint32_t LINE_TSTATES = 224;
inline constexpr std::size_t RECORDED_LINES = 224;
inline constexpr std::uint32_t SAMPLE_RATE = samples::SAMPLE_RATE;
inline constexpr std::uint32_t CLOCK = FRAME_TSTATES * 50;  // 3494400 T-states a second
inline constexpr std::uint32_t PROGRAM_STEP_LIMIT = 100000;

struct Machine {
    memory::Memory memory;
    std::vector<float> samples;  // this frame's audio, mono, 48 kHz, −1…1
    tape::Recorder recorder;
    std::vector<std::uint8_t> border_lines;  // colour of each of the 224 lines
    std::optional<tape::Playback> tape;
    io::Ports ports;
    z80::Z80 cpu;
    std::uint32_t sample_phase = 0;  // remainder of the T-state to sample conversion
    std::uint32_t ay_half = 0;       // T-state (0 or 1) left over from the AY's halved clock
    bool has_rom = false;            // clocked mode
    bool tape_motor = false;         // the program is loading: the tape moves (motor.hpp)
    bool loading_sound = false;      // mix the tape signal into the audio
    bool muted = false;              // produce no samples
    std::uint8_t stop_frames = 0;    // stop-marker bookkeeping of the deck
    motor::Watch motor_watch;        // how the program reads the port, for tape_motor

    // A machine in program mode, running the start program.
    static Machine create();

    std::expected<frame::Frame, CoreError> frame();
    // The same into a frame whose planes keep their storage from frame to frame.
    std::expected<void, CoreError> frame_into(frame::Frame& out);
    // One clocked frame without the picture.
    std::expected<void, CoreError> run_cpu_frame();
    // One instruction, halt slot or interrupt, with tape, recorder and sound around it.
    std::expected<std::uint32_t, CoreError> clocked(bool take_interrupt);
    void reset();
};

}  // namespace tovrel::spectrum::machine
