// Machine: the running Spectrum, one video frame per call.
//
// Clocked mode (a ROM is loaded): the model's frame to the T-state (69888 on
// the 48K, 70908 on the 128K, whose CPU and AY run that much faster), the
// interrupt held for its first 32 (36) T-states, the last instruction's
// overshoot counted in the next frame; FLASH turning every 16 frames; the
// picture drawn by the beam in step with the CPU (beam.hpp), so border
// stripes, multicolour and the 128K's screen switch show where the beam met
// them; the tape in EAR, MIC into the recorder, and 960 samples a frame (on
// average) of beeper, AY and (optionally) tape sound. Program mode (no ROM):
// the built-in start program runs until HALT; no interrupt, tape or sound.
//
//   machine::Machine spectrum = machine::Machine::create();   // program mode
//   auto frame = spectrum.frame();                            // Frame or CoreError
//   speaker.push(spectrum.samples);
//
// Every machine cycle of the processor meets the ULA's contention at its own
// T-state: memory at 0x4000-0x7FFF (and on the 128K an odd bank at 0xC000),
// ports by their address (ula.hpp). A port no device answers reads the
// floating bus: the byte the ULA fetches as the value is latched (the start
// of the I/O cycle's last T-state, after its contention), or 0xFF.
//
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/samples.hpp"
#include "core/spectrum/beam.hpp"
#include "core/spectrum/deck.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/spectrum/recorder.hpp"
#include "core/spectrum/ula.hpp"
#include "core/stop.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::spectrum::machine {

using ula::Timing;
using ula::TIMING_128K;
using ula::TIMING_48K;

inline constexpr std::uint32_t FRAME_TSTATES = TIMING_48K.frame_tstates;
inline constexpr std::uint32_t FIRST_LINE_TSTATE = TIMING_48K.first_line_tstate;
inline constexpr std::uint32_t LINE_TSTATES = TIMING_48K.line_tstates;
inline constexpr std::uint32_t SAMPLE_RATE = samples::SAMPLE_RATE;
inline constexpr std::uint32_t CLOCK = TIMING_48K.clock;  // 3494400 T-states a second
inline constexpr std::uint32_t PROGRAM_STEP_LIMIT = 100000;

// The tape deck's fields (deck.hpp) are the machine's own: the deck's
// functions take the machine as its deck.
struct Machine : tape::Deck {
    memory::Memory memory;
    std::vector<float> samples;  // this frame's audio, mono, 48 kHz, −1…1
    tape::Recorder recorder;
    beam::Picture beam;  // the picture the beam has drawn so far
    io::Ports ports;
    z80::Z80 cpu;
    std::uint32_t sample_phase = 0;  // remainder of the T-state to sample conversion
    // T-states into the frame; between frames, the last instruction's overshoot.
    std::uint32_t tstate = 0;
    std::uint8_t flash_frames = 0;  // clocked frames, modulo 32: FLASH turns every 16
    std::uint32_t ay_half = 0;      // T-state (0 or 1) left over from the AY's halved clock
    bool has_rom = false;           // clocked mode
    bool loading_sound = false;     // mix the tape signal into the audio
    bool muted = false;             // produce no samples
    std::uint64_t frames = 0;       // clocked frames run to their end
    // A stop ended the frame before its end: the next run resumes it.
    bool mid_frame = false;
    // The last byte OUT to stop::DEBUG_PORT, until a run that listens takes it.
    std::optional<std::uint8_t> debug_out;

    // A machine in program mode, running the start program.
    static Machine create();

    // The model's timing.
    const Timing& timing() const { return ports.has_128 ? TIMING_128K : TIMING_48K; }
    // 1 while flashing cells show ink and paper swapped.
    std::uint8_t flash_phase() const { return static_cast<std::uint8_t>((flash_frames >> 4) & 1); }

    std::expected<frame::Frame, CoreError> frame();
    // The same into a frame whose planes keep their storage from frame to frame.
    std::expected<void, CoreError> frame_into(frame::Frame& out);
    // The picture without running: the beam's last whole frame, or (before
    // the beam has drawn one) a still frame of the screen and the border.
    std::expected<void, CoreError> picture_into(frame::Frame& out) const;
    // One clocked frame without the picture. `slot_by_slot` runs every
    // instruction through clocked() instead of in stretches: slower, the
    // same in every sample and every bit of state.
    std::expected<void, CoreError> run_cpu_frame(bool slot_by_slot = false);
    // The same in stretches, ended early at the first condition of `stop`
    // met (its cycles counted down by the slots run): the beam has then drawn
    // the frame up to that point, and the rest shows the previous frame.
    std::expected<stop::Ended, CoreError> run_cpu_frame(stop::Stop& stop);
    // T-states since the machine was made: the frames run and the one running.
    std::uint64_t tstates() const { return frames * timing().frame_tstates + tstate; }
    // One instruction, halt slot or interrupt, with tape, recorder and sound around it.
    std::expected<std::uint32_t, CoreError> clocked(bool take_interrupt);
    // Instructions (or halt slots) as clocked() runs them, up to the first
    // that may change what the tape, the recorder, the AY or the beeper give
    // (a port write, a read of port 0xFE, the end of a tape edge, the AY's
    // next change) or that ends at or after T-state `end`; the T-states run.
    // The tape, the recorder and the sound catch up once for the slots before
    // the last, which come out as clocked() would have made them one by one.
    std::expected<std::uint32_t, CoreError> run_stretch(std::uint32_t end);
    void reset();
};

}  // namespace tovrel::spectrum::machine
