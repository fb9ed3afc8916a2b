// The Commodore 64: memory map, 6510, VIC-II raster, both CIAs, SID.
//
// Time is counted in CPU cycles. Each step() runs the VIC-II (c64/vic/chip.hpp)
// cycle by cycle through the CPU's instruction, which waits while the VIC
// holds the bus; the instruction's accesses happen in its last cycle, with
// the CIAs and the SID brought up to it (for the CIAs a read-modify-write
// instruction reads two cycles before and writes one before and in it).
// The 6510 looks at its interrupt lines a cycle before a step's last.
// Then retire() runs both CIAs' timers and their time-of-day clocks (50 Hz
// mains), clocks the SID, sets the IRQ line (a level: it drops when the program
// acknowledges the source), watches the NMI line for a falling edge and
// appends 48 kHz samples. run_frame() steps until the beam has finished a
// frame (312 lines of 63 cycles); the beam has drawn the picture by then.
// Within a frame the VIC falls behind the CPU while it is quiet and catches
// up, whole lines at a time, before anything could tell (see vic/quiet.hpp); each
// step() on its own runs it beside the CPU, which gives the same.
//
//   c64::machine::Machine c64;                          // no ROMs yet
//   if (auto ok = c64.load_roms(kernal, basic, chargen); !ok) return ok.error();
//   c64.run_frame();  c64.samples;  c64.map.keys[8 * row + column] = 1;
//
// The controls: map.keys (the matrix), map.joystick1 / map.joystick2 (the
// control ports) and map.restore, true while RESTORE is held. RESTORE and
// CIA-2's interrupt both pull the NMI line low; the 6510 takes one NMI each
// time the line falls, so one per press of RESTORE, and none while CIA-2
// keeps the line low.
//
// A D64 attached as drive8 answers the KERNAL's LOAD from device 8 (see
// disk.hpp); type() feeds text to BASIC through the KERNAL's keyboard buffer.
//
// Left out: the serial bus (drives are served at the KERNAL's LOAD), the user
// port and the tape port.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/c64/cpu.hpp"
#include "core/c64/disk.hpp"
#include "core/c64/board.hpp"
#include "core/error.hpp"
#include "core/samples.hpp"
#include "core/stop.hpp"

namespace tovrel::c64::machine {

inline constexpr std::uint32_t LINE_CYCLES = vic::LINE_CYCLES;
inline constexpr std::uint32_t FRAME_LINES = vic::FRAME_LINES;
inline constexpr std::uint32_t C64_FRAME_CYCLES = LINE_CYCLES * FRAME_LINES;  // 19656
inline constexpr std::uint32_t FRAME_STEP_LIMIT = 200000;
inline constexpr std::uint32_t C64_CLOCK = C64_FRAME_CYCLES * 50;  // 982800
inline constexpr std::uint32_t SAMPLE_RATE = samples::SAMPLE_RATE;
inline constexpr std::uint16_t BASIC_PROGRAM_START = 0x0801;
inline constexpr std::uint16_t KEYBOARD_BUFFER = 0x0277;
inline constexpr std::uint16_t KEYBOARD_COUNT = 0xC6;
inline constexpr std::uint8_t KEYBOARD_CAPACITY = 10;
inline constexpr std::uint16_t CURSOR_LINE = 0xD1;  // the screen address of the cursor's line
inline constexpr std::uint16_t SCREEN_COLUMNS = 40;
inline constexpr std::array<std::uint8_t, 6> READY_SCREEN_CODES = {0x12, 0x05, 0x01,
                                                                   0x04, 0x19, 0x2E};  // READY.

struct Machine {
    board::Board map;  // the board and the chips on it (c64/board.hpp)
    std::vector<float> samples;      // 48 kHz mono, taken by the window after each tick
    std::uint32_t sample_phase = 0;  // remainder of the cycle-to-sample conversion
    // Cycles that pass before the next sample is due, from sample_phase (0:
    // not worked out yet).
    std::uint32_t cycles_to_sample = 0;
    cpu::Cpu6510 cpu;
    bool roms_loaded = false;
    bool nmi_low = false;  // the NMI line at the last retire, for its falling edge
    std::optional<disk::Image> drive8;
    // cycles() when drive8 last served a LOAD: a front end's activity light.
    std::optional<std::uint64_t> drive8_served_at;
    std::vector<std::uint8_t> typing;  // PETSCII still to go into the keyboard buffer
    bool mid_frame = false;  // a stop ended the frame before its end: the next run resumes it

    // Installs KERNAL (8192 bytes), BASIC (8192) and character ROM (4096),
    // sets the VIC's start-up registers and resets the CPU. A refused image
    // changes nothing.
    std::expected<void, CoreError> load_roms(std::span<const std::uint8_t> kernal,
                                             std::span<const std::uint8_t> basic,
                                             std::span<const std::uint8_t> chargen);

    // Copies a PRG (load address, then data) into RAM. At 0x0801 it sets
    // BASIC's end pointers and types "RUN" into the keyboard buffer;
    // elsewhere the CPU continues at the load address.
    std::expected<void, CoreError> load_prg(std::span<const std::uint8_t> file);
    // What load_prg would refuse the file with, changing nothing.
    std::expected<void, CoreError> check_prg(std::span<const std::uint8_t> file) const;

    // Queues PETSCII text for BASIC: as much as the keyboard buffer holds goes
    // in now, the rest as BASIC takes it, at the start of each frame.
    void type(std::span<const std::uint8_t> text);

    // One CPU step (an instruction or an interrupt) with the VIC beside it,
    // then retire(): the cycles that passed, waits for the VIC included, or
    // the CPU's error.
    std::expected<std::uint32_t, CoreError> step();

    // Advances CIAs, SID, interrupt lines and samples by `cycles`, of which
    // the CIAs and the SID have run `ahead` already (a step's cycles before
    // its accesses). `cpu.irq_pending` then tells whether an IRQ source is
    // active; `cpu.nmi_pending` is set when the NMI line has just fallen.
    void retire(std::uint32_t cycles, std::uint32_t ahead = 0);

    // One frame's CPU work: steps until the beam has finished its frame (the
    // last instruction's overrun counts in the next), serving LOADs from
    // drive8 on the way, failing with the CPU's error or StepLimit after
    // FRAME_STEP_LIMIT steps.
    std::expected<void, CoreError> run_frame();
    // The same, ended early at the first condition of `stop` met (its cycles
    // counted down by the steps run): the VIC has then drawn the frame up to
    // that point, and the rest of the view shows the previous frame.
    std::expected<stop::Ended, CoreError> run_frame(stop::Stop& stop);

    // CPU cycles since power-on, the VIC's waits included.
    std::uint64_t cycles() const;

    // The reset line: SP, P and PC from the vector through the banking in
    // force, pending interrupt cleared, text still to be typed dropped;
    // memory, chips and the attached disk untouched. Without ROMs nothing
    // happens.
    void reset();
};

// BASIC waits at its prompt: the line above the cursor's reads READY. and no
// key waits in the keyboard buffer. Media go in from here, as a user would
// load them.
bool at_ready(const Machine& m);

}  // namespace tovrel::c64::machine
