#include "core/spectrum/beam.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/frame.hpp"

namespace tovrel::spectrum::beam {
namespace {

constexpr std::uint32_t LEFT_CELLS = 2;    // border cells before the paper on a line
constexpr std::uint32_t PAPER_CELLS = 32;  // paper cells on a paper line
constexpr std::uint32_t PAPER_TOP = 16;    // view line of the paper's first line
constexpr std::uint32_t PAPER_LINES = 192;
constexpr std::uint32_t ATTRIBUTES = 6144;  // the attributes' offset in the screen
constexpr std::uint32_t LEAD_TSTATES = 8;   // the left border's cells before a line's start
constexpr std::uint32_t CELL_TSTATES = 4;
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;

std::uint64_t bit_bytes(std::uint8_t bits) {
    std::uint64_t word;
    std::memcpy(&word, frame::BIT_BYTES[bits].data(), 8);
    return word;
}

// How many cells of the frame start before `tstate`.
std::uint32_t cells_before(const ula::Timing& timing, std::uint32_t tstate) {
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
    return line * LINE_CELLS + std::min(LINE_CELLS, (into + CELL_TSTATES - 1) / CELL_TSTATES);
}

// Paper columns [from, to) of bitmap row y into `out` (the first column's pixels).
void draw_paper(std::uint8_t* out, std::span<const std::uint8_t> screen, std::uint32_t y,
                std::uint32_t from, std::uint32_t to, std::uint8_t flash_phase) {
    const std::uint8_t* bitmap = screen.data() + memory::bitmap_row(y);
    const std::uint8_t* attributes = screen.data() + ATTRIBUTES + (y / 8) * 32;
    const unsigned flashing = flash_phase & 1u;
    for (std::uint32_t x = from; x < to; ++x, out += 8) {
        const std::uint8_t bits = bitmap[x];
        const std::uint8_t attribute = attributes[x];
        const unsigned bright = (attribute >> 3) & 8u;
        const unsigned ink = (attribute & 7u) | bright;
        const unsigned paper = ((attribute >> 3) & 7u) | bright;
        // A flashing cell in the flash phase shows the bits inverted.
        const auto shown = static_cast<std::uint8_t>(bits ^ (0u - ((attribute >> 7) & flashing)));
        const std::uint64_t inked = bit_bytes(shown) * 0xFF;
        const std::uint64_t word =
            (ink * EVERY_BYTE & inked) | (paper * EVERY_BYTE & ~inked) | bit_bytes(bits) * LIT;
        std::memcpy(out, &word, 8);
    }
}

// Cells [from, to) of the frame, a line's run at a time.
void draw_cells(Beam& beam, const memory::Memory& memory, std::uint8_t border,
                std::uint8_t flash_phase, std::uint32_t from, std::uint32_t to) {
    if (beam.pixels.size() != PIXELS) {
        beam.pixels.assign(PIXELS, 0);
    }
    const auto colour = static_cast<std::uint8_t>(border & 7u);
    const std::span<const std::uint8_t> screen = memory.screen();
    while (from < to) {
        const std::uint32_t line = from / LINE_CELLS;
        const std::uint32_t first = from - line * LINE_CELLS;
        const std::uint32_t last = std::min(LINE_CELLS, to - line * LINE_CELLS);
        std::uint8_t* row = beam.pixels.data() + std::size_t{line} * WIDTH;
        if (line < PAPER_TOP || line >= PAPER_TOP + PAPER_LINES) {
            std::memset(row + first * 8, colour, (last - first) * 8);
        } else {
            constexpr std::uint32_t RIGHT = LEFT_CELLS + PAPER_CELLS;
            const std::uint32_t left_to = std::min(last, LEFT_CELLS);
            if (first < left_to) {
                std::memset(row + first * 8, colour, (left_to - first) * 8);
            }
            const std::uint32_t paper_from = std::max(first, LEFT_CELLS);
            const std::uint32_t paper_to = std::min(last, RIGHT);
            if (paper_from < paper_to) {
                draw_paper(row + paper_from * 8, screen, line - PAPER_TOP, paper_from - LEFT_CELLS,
                           paper_to - LEFT_CELLS, flash_phase);
            }
            const std::uint32_t right_from = std::max(first, RIGHT);
            if (right_from < last) {
                std::memset(row + right_from * 8, colour, (last - right_from) * 8);
            }
        }
        from = line * LINE_CELLS + last;
    }
}

}  // namespace

void draw_until(Beam& beam, const memory::Memory& memory, std::uint8_t border,
                std::uint8_t flash_phase, const ula::Timing& timing, std::uint32_t tstate) {
    const std::uint32_t to = cells_before(timing, tstate);
    if (to > beam.cells) {
        draw_cells(beam, memory, border, flash_phase, beam.cells, to);
        beam.cells = to;
    }
}

void end_frame(Beam& beam, const memory::Memory& memory, std::uint8_t border,
               std::uint8_t flash_phase) {
    draw_cells(beam, memory, border, flash_phase, beam.cells, CELLS);
    beam.cells = 0;
    beam.complete = true;
}

}  // namespace tovrel::spectrum::beam
