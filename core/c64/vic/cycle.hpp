// The VIC-II's work in one cycle, shared by the chip run cycle by cycle
// (vic/chip.cpp) and the whole-line path (vic/line.cpp): the bad line
// condition, the matrix and graphics accesses and their decoding by display
// mode, the border's flip-flops, the line's events (raster interrupt,
// counters, the sprite units' cycles) and the eight pixels the cycle draws.
// Only those two include it.
//
//   cycle::run_cycle(chip, memory);            // one cycle
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/c64/vic/chip.hpp"
#include "core/c64/vic/sprites.hpp"

namespace tovrel::c64::vic::cycle {
// Each of the two has its own copy, as if the work were written in it: the
// compiler inlines it as it would a file's own functions.
namespace {  // NOLINT(google-build-namespaces)

inline constexpr std::uint8_t ECM = 0x40;
inline constexpr std::uint8_t BMM = 0x20;
inline constexpr std::uint8_t DEN = 0x10;
inline constexpr std::uint8_t RSEL = 0x08;
inline constexpr std::uint8_t MCM = 0x10;
inline constexpr std::uint8_t CSEL = 0x08;

inline constexpr std::uint16_t FIRST_BAD_LINE = 0x30;
inline constexpr std::uint16_t LAST_BAD_LINE = 0xF7;
// The border's compare lines, 25 and 24 rows.
inline constexpr std::uint16_t TOP_25 = 51;
inline constexpr std::uint16_t BOTTOM_25 = 251;
inline constexpr std::uint16_t TOP_24 = 55;
inline constexpr std::uint16_t BOTTOM_24 = 247;
// Line pixel of the 40-column window's first pixel (X 24) before scrolling.
inline constexpr unsigned WINDOW_PIXEL = 124;
inline constexpr unsigned WINDOW_WIDTH = 320;

// Cycles whose pixels fall in the view.
inline constexpr unsigned FIRST_VIEW_CYCLE = 12;
inline constexpr unsigned LAST_VIEW_CYCLE = 60;

inline bool bad_line(State& chip) {
    const Beam& b = chip.beam;
    return b.den_seen && b.line >= FIRST_BAD_LINE && b.line <= LAST_BAD_LINE &&
           (b.line & 7) == (chip.vic[CONTROL_1] & 7);
}

// True while the chip holds BA low (a CPU read must wait): for the screen
// matrix fetches of a bad line, or a sprite's.
[[gnu::always_inline]] inline bool holds_bus(State& chip) {
    const unsigned c = chip.beam.cycle;
    if (c >= 12 && c <= 54 && bad_line(chip)) {
        return true;
    }
    std::uint8_t dma = chip.beam.dma;
    if (c == 55 || c == 56) {
        dma |= sprites::dma_starting(chip);  // BA falls in the cycle DMA starts
    }
    return (sprites::BUS_SPRITES[c] & dma) != 0;
}

inline void raise(Beam& b, std::uint8_t source) {
    b.irq |= source;
}

// The screen matrix and colour RAM for the next column (bad lines only).
inline void c_access(State& chip, const Memory& memory) {
    Beam& b = chip.beam;
    const unsigned at = b.vmli & 63;
    if (at >= 40) {
        return;
    }
    const auto matrix = static_cast<std::uint16_t>(matrix_base(chip.vic) | (b.vc & 0x3FF));
    b.codes[at] = memory.fetch(matrix);
    b.colours[at] = memory.colour_ram[b.vc & 0x3FF] & 15;
}

static_assert(std::endian::native == std::endian::little, "pixels are written eight a word");

inline constexpr std::uint64_t ONES = 0x0101010101010101ull;

// For each byte, the eight pixels' mask, bit 7 first: 0xFF where a bit is set.
inline constexpr std::array<std::uint64_t, 256> BIT_MASKS = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned data = 0; data < 256; ++data) {
        for (unsigned k = 0; k < 8; ++k) {
            if (data & (0x80u >> k)) {
                table[data] |= 0xFFull << (8 * k);
            }
        }
    }
    return table;
}();

// Eight pixels of `data`, bit 7 first: `ink` where a bit is set.
inline void put_bits(std::uint8_t* out, std::uint8_t data, std::uint8_t ink, std::uint8_t paper) {
    const std::uint64_t mask = BIT_MASKS[data];
    const std::uint64_t word = (mask & (ink * ONES)) | (~mask & (paper * ONES));
    std::memcpy(out, &word, 8);
}

// Four pairs of `data`, bits 7-6 first, each two pixels of colours[pair].
inline void put_pairs(std::uint8_t* out, std::uint8_t data, const std::uint8_t (&colours)[4]) {
    std::uint64_t word = 0;
    for (unsigned k = 0; k < 4; ++k) {
        word |= std::uint64_t{colours[(data >> (6 - 2 * k)) & 3]} * 0x0101u << (16 * k);
    }
    std::memcpy(out, &word, 8);
}

// Standard text mode: neither extended background, bitmap nor multicolour.
inline bool standard_text(const Registers& reg) {
    return !(reg[CONTROL_1] & (ECM | BMM)) && !(reg[CONTROL_2] & MCM);
}

// True while the vertical border covers the line's columns, but for the
// lines where it may open at the left compare, after the first accesses.
inline bool columns_hidden(const Beam& b) {
    return b.vertical_border && b.line != TOP_25 && b.line != TOP_24;
}

// Column `column`'s pixels in the mode and colours in force: `data` from
// the graphics access, `code` and `colour` from the matrix (0 when idle).
// Foreground: set bits, or the pairs 10 and 11 in the multicolour modes.
// The three invalid modes draw black with the foreground of their valid
// counterparts.
inline void decode(State& chip, unsigned column, std::uint8_t data, std::uint8_t code,
                   std::uint8_t colour) {
    const auto& reg = chip.vic;
    std::uint8_t* out =
        chip.beam.graphics.data() + WINDOW_PIXEL + (reg[CONTROL_2] & 7) + 8 * column;
    const auto background = static_cast<std::uint8_t>(reg[BACKGROUND] & 15);
    if (standard_text(reg)) {
        put_bits(out, data, (colour & 15) | FOREGROUND_PIXEL, background);
        return;
    }
    const bool ecm = (reg[CONTROL_1] & ECM) != 0;
    const bool bmm = (reg[CONTROL_1] & BMM) != 0;
    const bool mcm = (reg[CONTROL_2] & MCM) != 0;
    const bool invalid = ecm && (bmm || mcm);
    const auto ink = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>((invalid ? 0 : c & 15) | FOREGROUND_PIXEL);
    };
    const auto paper = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(invalid ? 0 : c & 15);
    };
    if (bmm && mcm) {
        put_pairs(out, data, {paper(background), paper(code >> 4), ink(code), ink(colour)});
    } else if (bmm) {
        put_bits(out, data, ink(code >> 4), paper(code));
    } else if (mcm && (colour & 8)) {
        put_pairs(out, data,
                  {paper(background), paper(reg[0x22]), ink(reg[0x23]), ink(colour & 7)});
    } else if (mcm) {
        put_bits(out, data, ink(colour & 7), paper(background));
    } else if (ecm) {
        put_bits(out, data, ink(colour), paper(reg[BACKGROUND + (code >> 6)]));
    } else {
        put_bits(out, data, ink(colour), paper(background));
    }
}

// The graphics access for column `column`: in the display state the
// character's or bitmap's byte, then VC and VMLI move on; in the idle state
// the byte at 0x3FFF (0x39FF with ECM). Columns under the vertical border
// are not decoded: nothing shows them.
[[gnu::always_inline]] inline void g_access(State& chip, const Memory& memory, unsigned column) {
    Beam& b = chip.beam;
    const std::uint8_t control = chip.vic[CONTROL_1];
    const bool ecm = (control & ECM) != 0;
    const bool hidden = columns_hidden(b);
    if (!b.display_state) {
        if (!hidden) {
            decode(chip, column, memory.fetch(ecm ? 0x39FF : 0x3FFF), 0, 0);
        }
        return;
    }
    const unsigned at = b.vmli & 63;
    const std::uint8_t code = at < 40 ? b.codes[at] : 0xFF;
    const std::uint8_t colour = at < 40 ? b.colours[at] : 0x0F;
    std::uint16_t address;
    if (control & BMM) {
        address = static_cast<std::uint16_t>(((chip.vic[MEMORY] & 0x08) << 10) |
                                             ((b.vc & 0x3FF) << 3) | b.rc);
    } else {
        address = static_cast<std::uint16_t>(((chip.vic[MEMORY] & 0x0E) << 10) |
                                             ((ecm ? code & 0x3F : code) << 3) | b.rc);
    }
    if (ecm) {
        address &= 0x39FF;
    }
    if (!hidden) {
        decode(chip, column, memory.fetch(address), code, colour);
    }
    b.vc = static_cast<std::uint16_t>((b.vc + 1) & 0x3FF);
    b.vmli = static_cast<std::uint8_t>((b.vmli + 1) & 63);
}

// The vertical border at the end of a line, and at the left compare.
inline void check_vertical(State& chip) {
    Beam& b = chip.beam;
    const std::uint8_t control = chip.vic[CONTROL_1];
    const bool rows_25 = (control & RSEL) != 0;
    if (b.line == (rows_25 ? BOTTOM_25 : BOTTOM_24)) {
        b.vertical_border = true;
    } else if (b.line == (rows_25 ? TOP_25 : TOP_24) && (control & DEN)) {
        b.vertical_border = false;
    }
}

inline void left_compare(State& chip) {
    check_vertical(chip);
    if (!chip.beam.vertical_border) {
        chip.beam.main_border = false;
    }
}

// The sprites over pixels [first, end) of the line, already drawn into the
// view row; the sprite-background collisions they make.
inline void put_sprites(Beam& b, unsigned first, unsigned end, std::uint8_t* row) {
    std::uint8_t touched = 0;
    for (unsigned p = first; p < end; ++p) {
        const std::uint8_t sprite = b.sprite_pixels[p];
        if (!(sprite & sprites::SPRITE_SHOWN)) {
            continue;
        }
        std::uint8_t& pixel = row[p - VIEW_LEFT];
        const bool foreground = (pixel & FOREGROUND_PIXEL) != 0;
        if (foreground) {
            touched |= b.sprite_owners[p];
        }
        if (!foreground || !(sprite & sprites::SPRITE_BEHIND)) {
            pixel = sprite & 15;
        }
    }
    if (touched) {
        if (b.sprite_background == 0) {
            raise(b, IRQ_SPRITE_BACKGROUND);
        }
        b.sprite_background |= touched;
    }
}

// True when any of the eight line pixels from `first` shows a sprite.
inline bool sprite_shown(const Beam& b, unsigned first) {
    std::uint64_t marks;
    std::memcpy(&marks, b.sprite_pixels.data() + first, 8);
    return (marks & (sprites::SPRITE_SHOWN * ONES)) != 0;
}

// Pixels [from, to) of cycle c into the view row: line pixel p is column p - VIEW_LEFT.
inline void draw(State& chip, unsigned c, unsigned from, unsigned to, std::uint8_t* row) {
    Beam& b = chip.beam;
    const unsigned first = 8 * (c - 1) + from;
    const unsigned end = 8 * (c - 1) + to;
    if (b.main_border) {
        std::memset(row + (first - VIEW_LEFT), (chip.vic[BORDER] & 15) | BORDER_PIXEL, to - from);
        return;
    }
    // The 40 columns as laid at their accesses; the background colour
    // around them.
    const unsigned window = WINDOW_PIXEL + (chip.vic[CONTROL_2] & 7);
    const auto background = static_cast<std::uint8_t>(chip.vic[BACKGROUND] & 15);
    for (unsigned p = first; p < end; ++p) {
        row[p - VIEW_LEFT] = p - window < WINDOW_WIDTH ? b.graphics[p] : background;
    }
    if (b.laid_out && sprite_shown(b, 8 * (c - 1))) {
        put_sprites(b, first, end, row);
    }
}

// All eight pixels of cycle c, a word at a time where the border or the
// graphics cover them.
[[gnu::always_inline]] inline void draw_cycle(State& chip, unsigned c, std::uint8_t* row) {
    Beam& b = chip.beam;
    const unsigned first = 8 * (c - 1);
    std::uint8_t* out = row + (first - VIEW_LEFT);
    if (b.main_border) {
        const std::uint64_t word = ((chip.vic[BORDER] & 15) | BORDER_PIXEL) * ONES;
        std::memcpy(out, &word, 8);
        return;
    }
    const unsigned window = WINDOW_PIXEL + (chip.vic[CONTROL_2] & 7);
    if (first - window <= WINDOW_WIDTH - 8) {
        std::memcpy(out, b.graphics.data() + first, 8);
        if (b.laid_out && sprite_shown(b, first)) {
            put_sprites(b, first, first + 8, row);
        }
    } else {
        draw(chip, c, 0, 8, row);
    }
}

// For each cycle, the pixel where the border's horizontal compare falls
// in it (8: none), with 38 and with 40 columns: 40 columns open at X 24
// (cycle 16) and close at X 344 (cycle 56), 38 columns at X 31 (cycle 17)
// and X 335 (cycle 55).
inline constexpr std::array<std::array<std::uint8_t, LINE_CYCLES + 1>, 2> SPLITS = [] {
    std::array<std::array<std::uint8_t, LINE_CYCLES + 1>, 2> table{};
    for (auto& columns : table) {
        columns.fill(8);
    }
    table[0][17] = 3;
    table[0][55] = 3;
    table[1][16] = 4;
    table[1][56] = 4;
    return table;
}();
// Compares in cycles before this one are the left border's.
inline constexpr unsigned MIDDLE_CYCLE = 36;

// The border's horizontal compare in cycle c.
inline void compare(State& chip, unsigned c) {
    if (c < MIDDLE_CYCLE) {
        left_compare(chip);
    } else {
        chip.beam.main_border = true;
    }
}

// The cycle's eight pixels (cycles 12-60) with the border's horizontal
// compares among them.
[[gnu::always_inline]] inline void pixels(State& chip, unsigned c) {
    Beam& b = chip.beam;
    const unsigned split = SPLITS[(chip.vic[CONTROL_2] & CSEL) != 0][c];
    const unsigned y = b.line - VIEW_TOP_LINE;
    if (y >= static_cast<unsigned>(VIEW_HEIGHT) || chip.pixels.empty()) {
        if (split < 8) {
            compare(chip, c);
        }
        return;
    }
    std::uint8_t* row = chip.pixels.data() + y * VIEW_WIDTH;
    if (split == 8 && c != FIRST_VIEW_CYCLE && c != LAST_VIEW_CYCLE) {
        draw_cycle(chip, c, row);
        return;
    }
    const unsigned from = c == FIRST_VIEW_CYCLE ? 4 : 0;
    const unsigned to = c == LAST_VIEW_CYCLE ? 4 : 8;
    if (from < split) {
        draw(chip, c, from, std::min(split, to), row);
    }
    if (split < 8) {
        compare(chip, c);
    }
    if (std::max(from, split) < to) {
        draw(chip, c, std::max(from, split), to, row);
    }
}

inline void end_line(State& chip) {
    Beam& b = chip.beam;
    b.cycle = 1;
    if (++b.line == FRAME_LINES) {
        b.line = 0;
        ++b.frames;
    }
    if (b.line == VIEW_TOP_LINE && chip.pixels.empty()) {
        chip.pixels.assign(static_cast<std::size_t>(VIEW_WIDTH) * VIEW_HEIGHT, 0);
    }
}

// Cycles with work of their own beside the accesses and the pixels: every
// line (ALWAYS), or only while a sprite whose accesses they hold has DMA.
inline constexpr std::uint16_t ALWAYS = 0x100;
inline constexpr std::array<std::uint16_t, LINE_CYCLES + 1> LINE_EVENTS = [] {
    std::array<std::uint16_t, LINE_CYCLES + 1> table{};
    for (const unsigned c : {1, 2, 11, 14, 15, 16, 55, 56, 58}) {
        table[c] = ALWAYS;
    }
    for (unsigned n = 0; n < 8; ++n) {
        table[sprites::fetch_cycle(n)] |= static_cast<std::uint16_t>(1u << n);
    }
    return table;
}();

[[gnu::always_inline]] inline void line_event(State& chip, const Memory& memory, unsigned c,
                                              bool bad) {
    Beam& b = chip.beam;
    switch (c) {
    case 1:
        if (b.line == 0) {
            b.vcbase = 0;
            b.den_seen = false;
        } else if (b.line == raster_compare(chip.vic)) {
            raise(b, IRQ_RASTER);
        }
        sprites::fetch(chip, memory, 3);
        break;
    case 2:
        if (b.line == 0 && raster_compare(chip.vic) == 0) {
            raise(b, IRQ_RASTER);
        }
        break;
    case 3: sprites::fetch(chip, memory, 4); break;
    case 5: sprites::fetch(chip, memory, 5); break;
    case 7: sprites::fetch(chip, memory, 6); break;
    case 9: sprites::fetch(chip, memory, 7); break;
    case 11: sprites::lay_out(chip); break;
    case 14:
        b.vc = b.vcbase;
        b.vmli = 0;
        if (bad) {
            b.rc = 0;
        }
        break;
    case 15: sprites::advance_rows(chip, 2, false); break;
    case 16: sprites::advance_rows(chip, 1, true); break;
    case 55:
        sprites::flip_expansion(chip);
        sprites::start_dma(chip);
        break;
    case 56: sprites::start_dma(chip); break;
    case 58:
        sprites::start_rows(chip);
        if (b.rc == 7) {
            b.vcbase = b.vc;
            b.display_state = bad;
        }
        if (b.display_state) {
            b.rc = static_cast<std::uint8_t>((b.rc + 1) & 7);
        }
        sprites::fetch(chip, memory, 0);
        break;
    case 60: sprites::fetch(chip, memory, 1); break;
    case 62: sprites::fetch(chip, memory, 2); break;
    default: break;
    }
}

// Each cycle first: whether this is a bad line (the display enable bit
// seen in line 0x30 allows them), which starts the display state.
[[gnu::always_inline]] inline bool check_bad_line(State& chip) {
    Beam& b = chip.beam;
    if (b.line < FIRST_BAD_LINE || b.line > LAST_BAD_LINE) {
        return false;
    }
    if (b.line == FIRST_BAD_LINE && (chip.vic[CONTROL_1] & DEN)) {
        b.den_seen = true;
    }
    const bool bad = bad_line(chip);
    if (bad) {
        b.display_state = true;
    }
    return bad;
}

// One cycle of the chip.
[[gnu::always_inline]] inline void run_cycle(State& chip, const Memory& memory) {
    Beam& b = chip.beam;
    const unsigned c = b.cycle;
    const bool bad = check_bad_line(chip);
    if (LINE_EVENTS[c] & (b.dma | ALWAYS)) {
        line_event(chip, memory, c, bad);
    }
    if (c >= 15 && c <= 55) {
        if (c >= 16) {
            g_access(chip, memory, c - 16);
        }
        if (bad && c <= 54) {
            c_access(chip, memory);
        }
    }
    if (c >= FIRST_VIEW_CYCLE && c <= LAST_VIEW_CYCLE) {
        pixels(chip, c);
    }
    if (c == LINE_CYCLES) {
        check_vertical(chip);
        end_line(chip);
    } else {
        b.cycle = static_cast<std::uint8_t>(c + 1);
    }
}

}  // namespace
}  // namespace tovrel::c64::vic::cycle
