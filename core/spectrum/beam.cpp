/*
 * Turns a T-state into a count of cells and fills the picture's bitmap and colour bytes up to that
 * count, splitting each line into border and paper runs. picture.cells ties the calls together: it
 * only grows until end_frame draws the rest and sets it back to 0, so a cell already drawn keeps
 * the memory and border colour it was drawn from. A caller must therefore draw first and change
 * the screen or border afterwards.
 */
#include "core/spectrum/beam.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace tovrel::spectrum::beam {
namespace {

constexpr std::uint32_t LEFT_CELLS = 2;    // border cells before the paper on a line
constexpr std::uint32_t PAPER_CELLS = 32;  // paper cells on a paper line
constexpr std::uint32_t PAPER_TOP = 16;    // view line of the paper's first line
constexpr std::uint32_t PAPER_LINES = 192;
constexpr std::uint32_t LEAD_TSTATES = 8;  // the left border's cells before a line's start
constexpr std::uint32_t CELL_TSTATES = 4;

// How many cells of the frame start before `tstate`.
std::uint32_t cells_before(const ula::Timing& timing, std::uint32_t tstate) {
    // Unsigned, so first_line_tstate must be at least LEAD_TSTATES or this wraps.
    const std::uint32_t first = timing.first_line_tstate - LEAD_TSTATES;
    if (tstate <= first) {
        return 0;
    }
    const std::uint32_t since = tstate - first;
    const std::uint32_t line = since / timing.line_tstates;
    if (line >= HEIGHT) {
        return CELLS;
    }
    const std::uint32_t into = since - line * timing.line_tstates;
    // Rounds up, as a cell counts once its start is before `tstate`: 4 T-states into a line gives
    // 1 cell, 5 gives 2. The cap holds the count at 36 from T-state 144 of the line until the next
    // line begins.
    return line * LINE_CELLS + std::min(LINE_CELLS, (into + CELL_TSTATES - 1) / CELL_TSTATES);
}

// Paper columns [from, to) of bitmap row y into the cells from `cell` on.
void draw_paper(Picture& picture, std::uint32_t cell, std::span<const std::uint8_t> screen,
                std::uint32_t y, std::uint32_t from, std::uint32_t to, std::uint8_t flash_phase) {
    const std::uint8_t* bitmap = screen.data() + memory::bitmap_row(y);
    const std::uint8_t* attributes = screen.data() + memory::ATTRIBUTES + (y / 8) * 32;
    std::memcpy(picture.bitmap.data() + cell, bitmap + from, to - from);
    std::uint8_t* colours = picture.colours.data() + cell;
    const bool flashing = (flash_phase & 1u) != 0;
    for (std::uint32_t x = from; x < to; ++x) {
        // Bit 7 never reaches the picture. In the flash phase 0xC7 (bright, paper 0, ink 7)
        // becomes 0x40 | 0x38 | 0 = 0x78; otherwise it becomes 0x47.
        const unsigned attribute = attributes[x];
        // A flashing cell in the flash phase shows ink and paper swapped.
        *colours++ = static_cast<std::uint8_t>((attribute & 0x80u) != 0 && flashing
                                                   ? (attribute & 0x40u) | ((attribute & 7u) << 3) |
                                                         ((attribute >> 3) & 7u)
                                                   : attribute & 0x7Fu);
    }
}

// Border cells [from, to).
void draw_border(Picture& picture, std::uint32_t from, std::uint32_t to, std::uint8_t border) {
    std::memset(picture.bitmap.data() + from, 0, to - from);
    std::memset(picture.colours.data() + from, (border & 7u) << 3, to - from);
}

// Cells [from, to) of the frame, a line's run at a time.
void draw_cells(Picture& picture, const memory::Memory& memory, std::uint8_t border,
                std::uint8_t flash_phase, std::uint32_t from, std::uint32_t to) {
    // The buffers get their size on the first draw; the drawing below writes through raw pointers
    // and relies on it.
    if (picture.bitmap.size() != CELLS || picture.colours.size() != CELLS) {
        picture.bitmap.assign(CELLS, 0);
        picture.colours.assign(CELLS, 0);
    }
    const std::span<const std::uint8_t> screen = memory.screen();
    while (from < to) {
        const std::uint32_t line = from / LINE_CELLS;
        const std::uint32_t start = line * LINE_CELLS;
        const std::uint32_t first = from - start;
        const std::uint32_t last = std::min(LINE_CELLS, to - start);
        if (line < PAPER_TOP || line >= PAPER_TOP + PAPER_LINES) {
            draw_border(picture, start + first, start + last, border);
        } else {
            constexpr std::uint32_t RIGHT = LEFT_CELLS + PAPER_CELLS;
            const std::uint32_t left_to = std::min(last, LEFT_CELLS);
            if (first < left_to) {
                draw_border(picture, start + first, start + left_to, border);
            }
            const std::uint32_t paper_from = std::max(first, LEFT_CELLS);
            const std::uint32_t paper_to = std::min(last, RIGHT);
            // A run that ends in the left border or starts in the right one has no paper. Without
            // this test the unsigned length `to - from` could wrap.
            if (paper_from < paper_to) {
                draw_paper(picture, start + paper_from, screen, line - PAPER_TOP,
                           paper_from - LEFT_CELLS, paper_to - LEFT_CELLS, flash_phase);
            }
            const std::uint32_t right_from = std::max(first, RIGHT);
            if (right_from < last) {
                draw_border(picture, start + right_from, start + last, border);
            }
        }
        from = start + last;
    }
}

}  // namespace

void draw_until(Picture& picture, const memory::Memory& memory, std::uint8_t border,
                std::uint8_t flash_phase, const ula::Timing& timing, std::uint32_t tstate) {
    const std::uint32_t to = cells_before(timing, tstate);
    // A T-state at or before the last one drawn up to changes nothing.
    if (to > picture.cells) {
        draw_cells(picture, memory, border, flash_phase, picture.cells, to);
        picture.cells = to;
    }
}

void draw_until_port(Picture& picture, const memory::Memory& memory, std::uint8_t border,
                     std::uint8_t flash_phase, const ula::Timing& timing, std::uint32_t tstate) {
    // Clamped at 0, since a wrapped subtraction would count as a T-state past the frame and draw
    // all of it.
    draw_until(picture, memory, border, flash_phase, timing,
               tstate > timing.port_lead ? tstate - timing.port_lead : 0);
}

void end_frame(Picture& picture, const memory::Memory& memory, std::uint8_t border,
               std::uint8_t flash_phase) {
    draw_cells(picture, memory, border, flash_phase, picture.cells, CELLS);
    // Only the count is reset; the buffers keep this frame's cells until the next frame draws over
    // them.
    picture.cells = 0;
    picture.complete = true;
}

}  // namespace tovrel::spectrum::beam
