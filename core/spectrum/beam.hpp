// Beam: the Spectrum's picture as the ULA draws it, in step with the CPU.
//
// The ULA draws 8 pixels every 4 T-states. The view is 288 x 224: view line
// k starts at first_line_tstate + k * line_tstates - 8 with two border cells,
// then 32 cells of paper (border on the 16 lines above and below the paper),
// then two border cells. Each cell shows the screen memory and the border
// colour as they are when the beam reaches it, so the machine draws up to the
// T-state of every change to them (a screen write, a border or screen-bank
// OUT) just before it: a change at T-state t shows from the first cell at t
// or later (a port write from t − port_lead: the 48K's border a cell sooner
// than its paper). Border stripes change mid-line, and a colour changed between two
// lines of a character row shows on the lower one.
//
//   beam::draw_until(picture, memory, ports.border, flash_phase, timing, t);  // then change
//   beam::end_frame(picture, memory, ports.border, flash_phase);
//   display::frame_from_beam_into(frame, picture);                        // 288 x 224 Frame
//
// Left out: the ULA's fetch running slightly ahead of the beam (a cell shows
// the memory of its own T-state) and the lines beyond the 16-pixel border.
#pragma once

#include <cstdint>
#include <vector>

#include "core/spectrum/memory.hpp"
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::beam {

inline constexpr std::uint32_t WIDTH = 288;
inline constexpr std::uint32_t HEIGHT = 224;
inline constexpr std::uint32_t LINE_CELLS = WIDTH / 8;
inline constexpr std::uint32_t CELLS = LINE_CELLS * HEIGHT;

// What the beam has drawn, cell by cell.
struct Picture {
    // Per cell of the view (CELLS, row-major in 8-pixel cells): the bitmap
    // byte it shows (0 in the border) and its colours as an attribute, FLASH
    // already applied (ink, paper, BRIGHT; the border is paper). This frame's
    // cells so far, the last frame's after them; empty until the first cell
    // is drawn. The Frame's pixels are made from them (display.hpp).
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint8_t> colours;
    std::uint32_t cells = 0;  // cells of this frame drawn, in the beam's order
    bool complete = false;    // a whole frame has been drawn
};

// True when `address` is in the 6912 bytes the display shows.
inline bool shows(const memory::Memory& memory, std::uint16_t address) {
    if (address < 0x4000 || (address & 0x3FFFu) >= memory::SCREEN_SIZE) {
        return false;
    }
    if (!memory.paged) {
        return address < 0x4000 + memory::SCREEN_SIZE;
    }
    return memory.ram_offset(address) / memory::BANK_SIZE == (memory.screen_bank & 7u);
}

// Draws every cell of this frame whose T-state is before `tstate`, from the
// screen memory and the border colour (0-7) as they are now.
void draw_until(Picture& picture, const memory::Memory& memory, std::uint8_t border,
                std::uint8_t flash_phase, const ula::Timing& timing, std::uint32_t tstate);

// The same before a port write at `tstate` (the border, the 128K's screen
// bank) takes effect: the timing's port_lead earlier.
void draw_until_port(Picture& picture, const memory::Memory& memory, std::uint8_t border,
                     std::uint8_t flash_phase, const ula::Timing& timing, std::uint32_t tstate);

// Draws the rest of the frame; the next draw starts the next frame.
void end_frame(Picture& picture, const memory::Memory& memory, std::uint8_t border,
               std::uint8_t flash_phase);

}  // namespace tovrel::spectrum::beam
