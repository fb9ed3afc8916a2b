#include "core/c64/vic/line.hpp"

#include <algorithm>
#include <cstring>

#include "core/c64/vic/cycle.hpp"

namespace tovrel::c64::vic {
namespace {

using namespace cycle;

// The line pixels the view shows, and where the border's horizontal
// compares fall among them with 40 and with 38 columns.
constexpr unsigned VIEW_FIRST_PIXEL = 8 * (FIRST_VIEW_CYCLE - 1) + 4;
constexpr unsigned VIEW_END_PIXEL = 8 * (LAST_VIEW_CYCLE - 1) + 4;
static_assert(VIEW_END_PIXEL - VIEW_FIRST_PIXEL == VIEW_WIDTH && VIEW_FIRST_PIXEL == VIEW_LEFT);
constexpr unsigned LEFT_COMPARE_PIXEL[2] = {8 * 16 + SPLITS[0][17], 8 * 15 + SPLITS[1][16]};
constexpr unsigned RIGHT_COMPARE_PIXEL[2] = {8 * 54 + SPLITS[0][55], 8 * 55 + SPLITS[1][56]};

// Line pixels [first, end) into the view row: the border, or the graphics
// in the window with the background around them.
void fill_row(State& chip, unsigned first, unsigned end, bool border, std::uint8_t* row) {
    if (border) {
        std::memset(row + (first - VIEW_LEFT), (chip.vic[BORDER] & 15) | BORDER_PIXEL, end - first);
        return;
    }
    const unsigned window = WINDOW_PIXEL + (chip.vic[CONTROL_2] & 7);
    const unsigned from = std::clamp(window, first, end);
    const unsigned to = std::clamp(window + WINDOW_WIDTH, first, end);
    const int background = chip.vic[BACKGROUND] & 15;
    std::memset(row + (first - VIEW_LEFT), background, from - first);
    std::memcpy(row + (from - VIEW_LEFT), chip.beam.graphics.data() + from, to - from);
    std::memset(row + (to - VIEW_LEFT), background, end - to);
}

// True when the line about to start can run whole: no sprite is shown on it
// or fetched before cycle 55, and the vertical border neither opens nor
// closes in it.
bool plain_line(State& chip) {
    const Beam& b = chip.beam;
    const bool rows_25 = (chip.vic[CONTROL_1] & RSEL) != 0;
    return (b.dma | b.display | b.laid_out) == 0 && b.line != (rows_25 ? TOP_25 : TOP_24) &&
           b.line != (rows_25 ? BOTTOM_25 : BOTTOM_24);
}

// The 40 columns' accesses of a plain line from cycle 15 to 55. The matrix
// fetches of a bad line read what the graphics accesses use, and nothing
// between them writes memory, so each kind runs in one pass.
void run_columns(State& chip, const Memory& memory, bool bad) {
    Beam& b = chip.beam;
    if (bad) {
        const std::uint8_t* matrix = memory.area(matrix_base(chip.vic));
        for (unsigned column = 0; column < 40; ++column) {
            const unsigned at = (b.vc + column) & 0x3FF;
            b.codes[column] = matrix[at];
            b.colours[column] = memory.colour_ram[at] & 15;
        }
    }
    const auto& reg = chip.vic;
    const bool shown = !columns_hidden(b);
    if (shown && !(b.display_state && standard_text(reg))) {
        for (unsigned column = 0; column < 40; ++column) {
            g_access(chip, memory, column);
        }
        return;
    }
    // Standard text, decoded eight pixels a word; under the vertical border
    // nothing is decoded. The counters move on in the display state.
    if (shown) {
        const unsigned characters = (reg[MEMORY] & 0x0E) << 10;
        const std::uint8_t* glyphs = memory.area(characters) + b.rc;
        std::uint8_t* out = b.graphics.data() + WINDOW_PIXEL + (reg[CONTROL_2] & 7);
        const auto background = static_cast<std::uint8_t>(reg[BACKGROUND] & 15);
        for (unsigned column = 0; column < 40; ++column) {
            put_bits(out + 8 * column, glyphs[b.codes[column] << 3],
                     b.colours[column] | FOREGROUND_PIXEL, background);
        }
    }
    if (b.display_state) {
        b.vc = static_cast<std::uint16_t>((b.vc + 40) & 0x3FF);
        b.vmli = 40;
    }
}

// A plain line's 63 cycles at once: its events, accesses and pixels in the
// order the cycles make them. Nothing in a plain line reads what a later
// cycle of it changes, so each kind of work runs in one pass.
void run_line(State& chip, const Memory& memory) {
    Beam& b = chip.beam;
    const bool bad = check_bad_line(chip);
    // No sprite has DMA before cycle 55, so its fetches in cycles 1-9 do
    // nothing, and none is shown, so there is nothing to lay out in cycle 11.
    line_event(chip, memory, 1, bad);
    line_event(chip, memory, 2, bad);
    line_event(chip, memory, 14, bad);
    line_event(chip, memory, 15, bad);
    line_event(chip, memory, 16, bad);
    run_columns(chip, memory, bad);
    line_event(chip, memory, 55, bad);
    line_event(chip, memory, 56, bad);
    line_event(chip, memory, 58, bad);
    // Sprites 1 and 2 fetch only if their DMA started in cycle 55 or 56.
    if (b.dma & 0x06) {
        line_event(chip, memory, 60, bad);
        line_event(chip, memory, 62, bad);
    }
    const bool forty = (chip.vic[CONTROL_2] & CSEL) != 0;
    const bool left_border = b.main_border;
    left_compare(chip);
    const bool middle_border = b.main_border;
    b.main_border = true;
    const unsigned y = b.line - VIEW_TOP_LINE;
    if (y < static_cast<unsigned>(VIEW_HEIGHT) && !chip.pixels.empty()) {
        std::uint8_t* row = chip.pixels.data() + y * VIEW_WIDTH;
        fill_row(chip, VIEW_FIRST_PIXEL, LEFT_COMPARE_PIXEL[forty], left_border, row);
        fill_row(chip, LEFT_COMPARE_PIXEL[forty], RIGHT_COMPARE_PIXEL[forty], middle_border, row);
        fill_row(chip, RIGHT_COMPARE_PIXEL[forty], VIEW_END_PIXEL, true, row);
    }
    check_vertical(chip);
    end_line(chip);
}

}  // namespace

// `cycles` cycles, whole lines where they are plain.
void run(State& chip, const Memory& memory, std::uint32_t cycles) {
    while (cycles > 0) {
        if (chip.beam.cycle == 1 && cycles >= LINE_CYCLES && plain_line(chip)) {
            run_line(chip, memory);
            cycles -= LINE_CYCLES;
        } else {
            run_cycle(chip, memory);
            --cycles;
        }
    }
}

}  // namespace tovrel::c64::vic
