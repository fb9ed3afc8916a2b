#include "core/c64/vic.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/c64/board.hpp"
#include "core/c64/lag.hpp"
#include "core/c64/sprites.hpp"

namespace tovrel::c64::vic {
namespace {

constexpr std::uint8_t ECM = 0x40;
constexpr std::uint8_t BMM = 0x20;
constexpr std::uint8_t DEN = 0x10;
constexpr std::uint8_t RSEL = 0x08;
constexpr std::uint8_t MCM = 0x10;
constexpr std::uint8_t CSEL = 0x08;

constexpr std::uint16_t FIRST_BAD_LINE = 0x30;
constexpr std::uint16_t LAST_BAD_LINE = 0xF7;
// The border's compare lines, 25 and 24 rows.
constexpr std::uint16_t TOP_25 = 51;
constexpr std::uint16_t BOTTOM_25 = 251;
constexpr std::uint16_t TOP_24 = 55;
constexpr std::uint16_t BOTTOM_24 = 247;
// Line pixel of the 40-column window's first pixel (X 24) before scrolling.
constexpr unsigned WINDOW_PIXEL = 124;
constexpr unsigned WINDOW_WIDTH = 320;

// Cycles whose pixels fall in the view.
constexpr unsigned FIRST_VIEW_CYCLE = 12;
constexpr unsigned LAST_VIEW_CYCLE = 60;

bool bad_line(const board::Board& map) {
    const Beam& b = map.beam;
    return b.den_seen && b.line >= FIRST_BAD_LINE && b.line <= LAST_BAD_LINE &&
           (b.line & 7) == (map.vic[CONTROL_1] & 7);
}

// True while the chip holds BA low (a CPU read must wait): for the screen
// matrix fetches of a bad line, or a sprite's.
[[gnu::always_inline]] inline bool holds_bus(const board::Board& map) {
    const unsigned c = map.beam.cycle;
    if (c >= 12 && c <= 54 && bad_line(map)) {
        return true;
    }
    std::uint8_t dma = map.beam.dma;
    if (c == 55 || c == 56) {
        dma |= sprites::dma_starting(map);  // BA falls in the cycle DMA starts
    }
    return (sprites::BUS_SPRITES[c] & dma) != 0;
}

void raise(Beam& b, std::uint8_t source) {
    b.irq |= source;
}

// The screen matrix and colour RAM for the next column (bad lines only).
void c_access(board::Board& map, std::uint16_t bank) {
    Beam& b = map.beam;
    const unsigned at = b.vmli & 63;
    if (at >= 40) {
        return;
    }
    const auto matrix = static_cast<std::uint16_t>(matrix_base(map) | (b.vc & 0x3FF));
    b.codes[at] = map.vic_fetch(bank, matrix);
    b.colours[at] = map.colour_ram[b.vc & 0x3FF] & 15;
}

static_assert(std::endian::native == std::endian::little, "pixels are written eight a word");

constexpr std::uint64_t ONES = 0x0101010101010101ull;

// For each byte, the eight pixels' mask, bit 7 first: 0xFF where a bit is set.
constexpr std::array<std::uint64_t, 256> BIT_MASKS = [] {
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
void put_bits(std::uint8_t* out, std::uint8_t data, std::uint8_t ink, std::uint8_t paper) {
    const std::uint64_t mask = BIT_MASKS[data];
    const std::uint64_t word = (mask & (ink * ONES)) | (~mask & (paper * ONES));
    std::memcpy(out, &word, 8);
}

// Four pairs of `data`, bits 7-6 first, each two pixels of colours[pair].
void put_pairs(std::uint8_t* out, std::uint8_t data, const std::uint8_t (&colours)[4]) {
    std::uint64_t word = 0;
    for (unsigned k = 0; k < 4; ++k) {
        word |= std::uint64_t{colours[(data >> (6 - 2 * k)) & 3]} * 0x0101u << (16 * k);
    }
    std::memcpy(out, &word, 8);
}

// Standard text mode: neither extended background, bitmap nor multicolour.
bool standard_text(const std::array<std::uint8_t, 64>& reg) {
    return !(reg[CONTROL_1] & (ECM | BMM)) && !(reg[CONTROL_2] & MCM);
}

// True while the vertical border covers the line's columns, but for the
// lines where it may open at the left compare, after the first accesses.
bool columns_hidden(const Beam& b) {
    return b.vertical_border && b.line != TOP_25 && b.line != TOP_24;
}

// Column `column`'s pixels in the mode and colours in force: `data` from
// the graphics access, `code` and `colour` from the matrix (0 when idle).
// Foreground: set bits, or the pairs 10 and 11 in the multicolour modes.
// The three invalid modes draw black with the foreground of their valid
// counterparts.
void decode(board::Board& map, unsigned column, std::uint8_t data, std::uint8_t code,
            std::uint8_t colour) {
    const auto& reg = map.vic;
    std::uint8_t* out = map.beam.graphics.data() + WINDOW_PIXEL + (reg[CONTROL_2] & 7) + 8 * column;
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
[[gnu::always_inline]] inline void g_access(board::Board& map, unsigned column, std::uint16_t bank) {
    Beam& b = map.beam;
    const std::uint8_t control = map.vic[CONTROL_1];
    const bool ecm = (control & ECM) != 0;
    const bool hidden = columns_hidden(b);
    if (!b.display_state) {
        if (!hidden) {
            decode(map, column, map.vic_fetch(bank, ecm ? 0x39FF : 0x3FFF), 0, 0);
        }
        return;
    }
    const unsigned at = b.vmli & 63;
    const std::uint8_t code = at < 40 ? b.codes[at] : 0xFF;
    const std::uint8_t colour = at < 40 ? b.colours[at] : 0x0F;
    std::uint16_t address;
    if (control & BMM) {
        address = static_cast<std::uint16_t>(((map.vic[MEMORY] & 0x08) << 10) |
                                             ((b.vc & 0x3FF) << 3) | b.rc);
    } else {
        address = static_cast<std::uint16_t>(((map.vic[MEMORY] & 0x0E) << 10) |
                                             ((ecm ? code & 0x3F : code) << 3) | b.rc);
    }
    if (ecm) {
        address &= 0x39FF;
    }
    if (!hidden) {
        decode(map, column, map.vic_fetch(bank, address), code, colour);
    }
    b.vc = static_cast<std::uint16_t>((b.vc + 1) & 0x3FF);
    b.vmli = static_cast<std::uint8_t>((b.vmli + 1) & 63);
}

// The vertical border at the end of a line, and at the left compare.
void check_vertical(board::Board& map) {
    Beam& b = map.beam;
    const std::uint8_t control = map.vic[CONTROL_1];
    const bool rows_25 = (control & RSEL) != 0;
    if (b.line == (rows_25 ? BOTTOM_25 : BOTTOM_24)) {
        b.vertical_border = true;
    } else if (b.line == (rows_25 ? TOP_25 : TOP_24) && (control & DEN)) {
        b.vertical_border = false;
    }
}

void left_compare(board::Board& map) {
    check_vertical(map);
    if (!map.beam.vertical_border) {
        map.beam.main_border = false;
    }
}

// The sprites over pixels [first, end) of the line, already drawn into the
// view row; the sprite-background collisions they make.
void put_sprites(Beam& b, unsigned first, unsigned end, std::uint8_t* row) {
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
bool sprite_shown(const Beam& b, unsigned first) {
    std::uint64_t marks;
    std::memcpy(&marks, b.sprite_pixels.data() + first, 8);
    return (marks & (sprites::SPRITE_SHOWN * ONES)) != 0;
}

// Pixels [from, to) of cycle c into the view row: line pixel p is column p - VIEW_LEFT.
void draw(board::Board& map, unsigned c, unsigned from, unsigned to, std::uint8_t* row) {
    Beam& b = map.beam;
    const unsigned first = 8 * (c - 1) + from;
    const unsigned end = 8 * (c - 1) + to;
    if (b.main_border) {
        std::memset(row + (first - VIEW_LEFT), (map.vic[BORDER] & 15) | BORDER_PIXEL, to - from);
        return;
    }
    // The 40 columns as laid at their accesses; the background colour
    // around them.
    const unsigned window = WINDOW_PIXEL + (map.vic[CONTROL_2] & 7);
    const auto background = static_cast<std::uint8_t>(map.vic[BACKGROUND] & 15);
    for (unsigned p = first; p < end; ++p) {
        row[p - VIEW_LEFT] = p - window < WINDOW_WIDTH ? b.graphics[p] : background;
    }
    if (b.laid_out && sprite_shown(b, 8 * (c - 1))) {
        put_sprites(b, first, end, row);
    }
}

// All eight pixels of cycle c, a word at a time where the border or the
// graphics cover them.
[[gnu::always_inline]] inline void draw_cycle(board::Board& map, unsigned c, std::uint8_t* row) {
    Beam& b = map.beam;
    const unsigned first = 8 * (c - 1);
    std::uint8_t* out = row + (first - VIEW_LEFT);
    if (b.main_border) {
        const std::uint64_t word = ((map.vic[BORDER] & 15) | BORDER_PIXEL) * ONES;
        std::memcpy(out, &word, 8);
        return;
    }
    const unsigned window = WINDOW_PIXEL + (map.vic[CONTROL_2] & 7);
    if (first - window <= WINDOW_WIDTH - 8) {
        std::memcpy(out, b.graphics.data() + first, 8);
        if (b.laid_out && sprite_shown(b, first)) {
            put_sprites(b, first, first + 8, row);
        }
    } else {
        draw(map, c, 0, 8, row);
    }
}

// For each cycle, the pixel where the border's horizontal compare falls
// in it (8: none), with 38 and with 40 columns: 40 columns open at X 24
// (cycle 16) and close at X 344 (cycle 56), 38 columns at X 31 (cycle 17)
// and X 335 (cycle 55).
constexpr std::array<std::array<std::uint8_t, LINE_CYCLES + 1>, 2> SPLITS = [] {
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
constexpr unsigned MIDDLE_CYCLE = 36;

// The border's horizontal compare in cycle c.
void compare(board::Board& map, unsigned c) {
    if (c < MIDDLE_CYCLE) {
        left_compare(map);
    } else {
        map.beam.main_border = true;
    }
}

// The cycle's eight pixels (cycles 12-60) with the border's horizontal
// compares among them.
[[gnu::always_inline]] inline void pixels(board::Board& map, unsigned c) {
    Beam& b = map.beam;
    const unsigned split = SPLITS[(map.vic[CONTROL_2] & CSEL) != 0][c];
    const unsigned y = b.line - VIEW_TOP_LINE;
    if (y >= static_cast<unsigned>(VIEW_HEIGHT) || map.pixels.empty()) {
        if (split < 8) {
            compare(map, c);
        }
        return;
    }
    std::uint8_t* row = map.pixels.data() + y * VIEW_WIDTH;
    if (split == 8 && c != FIRST_VIEW_CYCLE && c != LAST_VIEW_CYCLE) {
        draw_cycle(map, c, row);
        return;
    }
    const unsigned from = c == FIRST_VIEW_CYCLE ? 4 : 0;
    const unsigned to = c == LAST_VIEW_CYCLE ? 4 : 8;
    if (from < split) {
        draw(map, c, from, std::min(split, to), row);
    }
    if (split < 8) {
        compare(map, c);
    }
    if (std::max(from, split) < to) {
        draw(map, c, std::max(from, split), to, row);
    }
}

void end_line(board::Board& map) {
    Beam& b = map.beam;
    b.cycle = 1;
    if (++b.line == FRAME_LINES) {
        b.line = 0;
        ++b.frames;
    }
    if (b.line == VIEW_TOP_LINE && map.pixels.empty()) {
        map.pixels.assign(static_cast<std::size_t>(VIEW_WIDTH) * VIEW_HEIGHT, 0);
    }
}

}  // namespace

std::uint16_t matrix_base(const board::Board& map) {
    return static_cast<std::uint16_t>((map.vic[MEMORY] >> 4) << 10);
}

std::uint16_t raster_compare(const board::Board& map) {
    return static_cast<std::uint16_t>(((map.vic[CONTROL_1] & 0x80) << 1) | map.vic[RASTER]);
}

namespace {

// Cycles with work of their own beside the accesses and the pixels: every
// line (ALWAYS), or only while a sprite whose accesses they hold has DMA.
constexpr std::uint16_t ALWAYS = 0x100;
constexpr std::array<std::uint16_t, LINE_CYCLES + 1> LINE_EVENTS = [] {
    std::array<std::uint16_t, LINE_CYCLES + 1> table{};
    for (const unsigned c : {1, 2, 11, 14, 15, 16, 55, 56, 58}) {
        table[c] = ALWAYS;
    }
    for (unsigned n = 0; n < 8; ++n) {
        table[sprites::fetch_cycle(n)] |= static_cast<std::uint16_t>(1u << n);
    }
    return table;
}();

[[gnu::always_inline]] inline void line_event(board::Board& map, unsigned c, bool bad) {
    Beam& b = map.beam;
    switch (c) {
    case 1:
        if (b.line == 0) {
            b.vcbase = 0;
            b.den_seen = false;
        } else if (b.line == raster_compare(map)) {
            raise(b, IRQ_RASTER);
        }
        sprites::fetch(map, 3);
        break;
    case 2:
        if (b.line == 0 && raster_compare(map) == 0) {
            raise(b, IRQ_RASTER);
        }
        break;
    case 3: sprites::fetch(map, 4); break;
    case 5: sprites::fetch(map, 5); break;
    case 7: sprites::fetch(map, 6); break;
    case 9: sprites::fetch(map, 7); break;
    case 11: sprites::lay_out(map); break;
    case 14:
        b.vc = b.vcbase;
        b.vmli = 0;
        if (bad) {
            b.rc = 0;
        }
        break;
    case 15: sprites::advance_rows(map, 2, false); break;
    case 16: sprites::advance_rows(map, 1, true); break;
    case 55:
        sprites::flip_expansion(map);
        sprites::start_dma(map);
        break;
    case 56: sprites::start_dma(map); break;
    case 58:
        sprites::start_rows(map);
        if (b.rc == 7) {
            b.vcbase = b.vc;
            b.display_state = bad;
        }
        if (b.display_state) {
            b.rc = static_cast<std::uint8_t>((b.rc + 1) & 7);
        }
        sprites::fetch(map, 0);
        break;
    case 60: sprites::fetch(map, 1); break;
    case 62: sprites::fetch(map, 2); break;
    default: break;
    }
}

// Each cycle first: whether this is a bad line (the display enable bit
// seen in line 0x30 allows them), which starts the display state.
[[gnu::always_inline]] inline bool check_bad_line(board::Board& map) {
    Beam& b = map.beam;
    if (b.line < FIRST_BAD_LINE || b.line > LAST_BAD_LINE) {
        return false;
    }
    if (b.line == FIRST_BAD_LINE && (map.vic[CONTROL_1] & DEN)) {
        b.den_seen = true;
    }
    const bool bad = bad_line(map);
    if (bad) {
        b.display_state = true;
    }
    return bad;
}

// One cycle of the chip.
[[gnu::always_inline]] inline void run_cycle(board::Board& map) {
    Beam& b = map.beam;
    const unsigned c = b.cycle;
    const bool bad = check_bad_line(map);
    if (LINE_EVENTS[c] & (b.dma | ALWAYS)) {
        line_event(map, c, bad);
    }
    if (c >= 15 && c <= 55) {
        const std::uint16_t bank = map.vic_bank();
        if (c >= 16) {
            g_access(map, c - 16, bank);
        }
        if (bad && c <= 54) {
            c_access(map, bank);
        }
    }
    if (c >= FIRST_VIEW_CYCLE && c <= LAST_VIEW_CYCLE) {
        pixels(map, c);
    }
    if (c == LINE_CYCLES) {
        check_vertical(map);
        end_line(map);
    } else {
        b.cycle = static_cast<std::uint8_t>(c + 1);
    }
}

// The line pixels the view shows, and where the border's horizontal
// compares fall among them with 40 and with 38 columns.
constexpr unsigned VIEW_FIRST_PIXEL = 8 * (FIRST_VIEW_CYCLE - 1) + 4;
constexpr unsigned VIEW_END_PIXEL = 8 * (LAST_VIEW_CYCLE - 1) + 4;
static_assert(VIEW_END_PIXEL - VIEW_FIRST_PIXEL == VIEW_WIDTH && VIEW_FIRST_PIXEL == VIEW_LEFT);
constexpr unsigned LEFT_COMPARE_PIXEL[2] = {8 * 16 + SPLITS[0][17], 8 * 15 + SPLITS[1][16]};
constexpr unsigned RIGHT_COMPARE_PIXEL[2] = {8 * 54 + SPLITS[0][55], 8 * 55 + SPLITS[1][56]};

// Line pixels [first, end) into the view row: the border, or the graphics
// in the window with the background around them.
void fill_row(const board::Board& map, unsigned first, unsigned end, bool border, std::uint8_t* row) {
    if (border) {
        std::memset(row + (first - VIEW_LEFT), (map.vic[BORDER] & 15) | BORDER_PIXEL, end - first);
        return;
    }
    const unsigned window = WINDOW_PIXEL + (map.vic[CONTROL_2] & 7);
    const unsigned from = std::clamp(window, first, end);
    const unsigned to = std::clamp(window + WINDOW_WIDTH, first, end);
    const int background = map.vic[BACKGROUND] & 15;
    std::memset(row + (first - VIEW_LEFT), background, from - first);
    std::memcpy(row + (from - VIEW_LEFT), map.beam.graphics.data() + from, to - from);
    std::memset(row + (to - VIEW_LEFT), background, end - to);
}

// True when the line about to start can run whole: no sprite is shown on it
// or fetched before cycle 55, and the vertical border neither opens nor
// closes in it.
bool plain_line(const board::Board& map) {
    const Beam& b = map.beam;
    const bool rows_25 = (map.vic[CONTROL_1] & RSEL) != 0;
    return (b.dma | b.display | b.laid_out) == 0 && b.line != (rows_25 ? TOP_25 : TOP_24) &&
           b.line != (rows_25 ? BOTTOM_25 : BOTTOM_24);
}

// Where the chip reads `size` bytes from `start` of its bank, which lie
// wholly in RAM or in the character ROM.
const std::uint8_t* fetch_area(const board::Board& map, std::uint16_t bank, unsigned start) {
    if (board::Board::vic_sees_char_rom(bank, start)) {
        return map.char_rom.data() + (start & 0x0FFF);
    }
    return map.ram.data() + (bank | start);
}

// The 40 columns' accesses of a plain line from cycle 15 to 55. The matrix
// fetches of a bad line read what the graphics accesses use, and nothing
// between them writes memory, so each kind runs in one pass.
void run_columns(board::Board& map, bool bad) {
    Beam& b = map.beam;
    const std::uint16_t bank = map.vic_bank();
    if (bad) {
        const std::uint8_t* matrix = fetch_area(map, bank, matrix_base(map));
        for (unsigned column = 0; column < 40; ++column) {
            const unsigned at = (b.vc + column) & 0x3FF;
            b.codes[column] = matrix[at];
            b.colours[column] = map.colour_ram[at] & 15;
        }
    }
    const auto& reg = map.vic;
    const bool shown = !columns_hidden(b);
    if (shown && !(b.display_state && standard_text(reg))) {
        for (unsigned column = 0; column < 40; ++column) {
            g_access(map, column, bank);
        }
        return;
    }
    // Standard text, decoded eight pixels a word; under the vertical border
    // nothing is decoded. The counters move on in the display state.
    if (shown) {
        const unsigned characters = (reg[MEMORY] & 0x0E) << 10;
        const std::uint8_t* glyphs = fetch_area(map, bank, characters) + b.rc;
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
void run_line(board::Board& map) {
    Beam& b = map.beam;
    const bool bad = check_bad_line(map);
    // No sprite has DMA before cycle 55, so its fetches in cycles 1-9 do
    // nothing, and none is shown, so there is nothing to lay out in cycle 11.
    line_event(map, 1, bad);
    line_event(map, 2, bad);
    line_event(map, 14, bad);
    line_event(map, 15, bad);
    line_event(map, 16, bad);
    run_columns(map, bad);
    line_event(map, 55, bad);
    line_event(map, 56, bad);
    line_event(map, 58, bad);
    // Sprites 1 and 2 fetch only if their DMA started in cycle 55 or 56.
    if (b.dma & 0x06) {
        line_event(map, 60, bad);
        line_event(map, 62, bad);
    }
    const bool forty = (map.vic[CONTROL_2] & CSEL) != 0;
    const bool left_border = b.main_border;
    left_compare(map);
    const bool middle_border = b.main_border;
    b.main_border = true;
    const unsigned y = b.line - VIEW_TOP_LINE;
    if (y < static_cast<unsigned>(VIEW_HEIGHT) && !map.pixels.empty()) {
        std::uint8_t* row = map.pixels.data() + y * VIEW_WIDTH;
        fill_row(map, VIEW_FIRST_PIXEL, LEFT_COMPARE_PIXEL[forty], left_border, row);
        fill_row(map, LEFT_COMPARE_PIXEL[forty], RIGHT_COMPARE_PIXEL[forty], middle_border, row);
        fill_row(map, RIGHT_COMPARE_PIXEL[forty], VIEW_END_PIXEL, true, row);
    }
    check_vertical(map);
    end_line(map);
}

// `cycles` cycles, whole lines where they are plain.
void run(board::Board& map, std::uint32_t cycles) {
    while (cycles > 0) {
        if (map.beam.cycle == 1 && cycles >= LINE_CYCLES && plain_line(map)) {
            run_line(map);
            cycles -= LINE_CYCLES;
        } else {
            run_cycle(map);
            --cycles;
        }
    }
}

// Cycles from the chip's position to cycle `cycle` of line `line`, which
// lie ahead in this frame.
std::uint32_t cycles_to(const Beam& b, unsigned line, unsigned cycle) {
    return (line - b.line) * LINE_CYCLES + cycle - b.cycle;
}

// Cycles from the chip's position in which it cannot hold the bus, raise an
// enabled interrupt or end the frame, with the registers as they are.
std::uint32_t quiet_cycles(const board::Board& map) {
    const Beam& b = map.beam;
    if ((b.dma | b.display | b.laid_out) != 0) {
        return 0;  // sprites fetched or shown: their bus cycles and collisions
    }
    // Up to the frame's last cycle, which the CPU runs beside the chip.
    std::uint32_t quiet = cycles_to(b, FRAME_LINES - 1, LINE_CYCLES);
    // From `cycle` of `line` on, or at once if the position is in a stretch
    // of cycles [cycle, last] of it.
    const auto until = [&](unsigned line, unsigned cycle, unsigned last) {
        if (line > b.line || (line == b.line && b.cycle <= cycle)) {
            quiet = std::min(quiet, cycles_to(b, line, cycle));
        } else if (line == b.line && b.cycle <= last) {
            quiet = 0;
        }
    };
    if (map.vic[IRQ_MASK] & IRQ_RASTER) {
        const std::uint16_t line = raster_compare(map);
        if (line < FRAME_LINES) {
            until(line, line == 0 ? 2 : 1, 0);
        }
    }
    // A sprite's DMA starting in cycle 55 or 56 of a line matching its Y.
    for (unsigned n = 0; n < 8; ++n) {
        if (map.vic[0x15] & (1u << n)) {
            for (unsigned line = map.vic[2 * n + 1]; line < FRAME_LINES; line += 256) {
                until(line, 55, 56);
            }
        }
    }
    return quiet;
}

// A bad line's matrix fetches hold the bus from cycle 12 to 54.
constexpr unsigned BUS_TAKEN = 12;
constexpr unsigned BUS_GIVEN_BACK = 55;
static_assert(BUS_GIVEN_BACK - BUS_TAKEN == BAD_LINE_WAIT);
constexpr std::uint32_t NEVER = ~std::uint32_t{0};

// The next bad line from the chip's position whose fetches are not over.
void find_bad_line(const board::Board& map, Behind& behind) {
    const Beam& b = map.beam;
    const std::uint8_t control = map.vic[CONTROL_1];
    behind.bus_free = behind.bus_back = NEVER;
    if (!b.den_seen && !((control & DEN) && b.line <= FIRST_BAD_LINE)) {
        return;
    }
    unsigned line = std::max<unsigned>(b.line, FIRST_BAD_LINE);
    if (line == b.line && b.cycle >= BUS_GIVEN_BACK) {
        ++line;
    }
    line += (control - line) & 7;
    if (line > LAST_BAD_LINE) {
        return;
    }
    behind.bad_line = static_cast<std::uint16_t>(line);
    behind.bus_back = cycles_to(b, line, BUS_GIVEN_BACK);
    behind.bus_free = line == b.line && b.cycle > BUS_TAKEN ? 0 : cycles_to(b, line, BUS_TAKEN);
}

// The bad line eight lines on, once the CPU has passed one's fetches.
void next_bad_line(Behind& behind) {
    if (behind.bad_line + 8 > LAST_BAD_LINE) {
        behind.bus_free = behind.bus_back = NEVER;
        return;
    }
    behind.bad_line = static_cast<std::uint16_t>(behind.bad_line + 8);
    behind.bus_free += 8 * LINE_CYCLES;
    behind.bus_back += 8 * LINE_CYCLES;
}

// The pages of RAM the chip may read while no sprite has DMA: the screen
// matrix, the characters or the bitmap, and the idle state's byte.
void watch_fetches(board::Board& map) {
    auto& pages = map.vic_behind.watch;
    pages = {};
    const std::uint16_t bank = map.vic_bank();
    const auto watch = [&](unsigned start, unsigned size) {
        for (unsigned address = start; address < start + size; address += 0x100) {
            if (board::Board::vic_sees_char_rom(bank, address)) {
                continue;
            }
            const unsigned page = (bank | address) >> 8;
            pages[page >> 6] |= 1ull << (page & 63);
        }
    };
    watch(matrix_base(map), 0x400);
    if (map.vic[CONTROL_1] & BMM) {
        watch((map.vic[MEMORY] & 0x08) << 10, 0x2000);
    } else {
        watch((map.vic[MEMORY] & 0x0E) << 10, 0x800);
    }
    watch(0x3900, 0x100);
    watch(0x3F00, 0x100);
}

}  // namespace

void clock(board::Board& map) {
    run_cycle(map);
}

void catch_up(board::Board& map) {
    map.vic_behind.quiet = 0;
    lag::catch_up(map.vic_behind.owed, [&](std::uint32_t cycles) { run(map, cycles); });
}

bool quiet_for(board::Board& map, std::uint32_t cycles) {
    Behind& behind = map.vic_behind;
    if (behind.quiet == 0) {
        behind.quiet = quiet_cycles(map);
        if (behind.quiet == 0) {
            return false;
        }
        find_bad_line(map, behind);
        watch_fetches(map);
    }
    return known_quiet(behind, cycles);
}

std::uint32_t owe_through_bad_line(Behind& behind, std::uint32_t count, std::uint32_t writes) {
    const std::uint32_t start = behind.owed;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!((writes >> i) & 1) && behind.owed >= behind.bus_free &&
            behind.owed < behind.bus_back) {
            behind.owed = behind.bus_back;
        }
        if (++behind.owed >= behind.bus_back) {
            next_bad_line(behind);
        }
    }
    return behind.owed - start;
}

std::uint32_t wait_for_bus(board::Board& map) {
    std::uint32_t passed = 0;
    while (holds_bus(map)) {
        run_cycle(map);
        ++passed;
    }
    return passed;
}

std::uint32_t cpu_cycles(board::Board& map, std::uint32_t count, std::uint32_t writes) {
    std::uint32_t passed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!((writes >> i) & 1) && holds_bus(map)) {
            passed += wait_for_bus(map);
        }
        run_cycle(map);
        ++passed;
    }
    return passed;
}

std::uint8_t read(board::Board& map, unsigned reg) {
    Beam& b = map.beam;
    switch (reg) {
    case CONTROL_1:
        return static_cast<std::uint8_t>(((b.line >> 8) & 1) << 7 | (map.vic[reg] & 0x7F));
    case RASTER: return static_cast<std::uint8_t>(b.line);
    case CONTROL_2: return static_cast<std::uint8_t>(map.vic[reg] | 0xC0);
    case MEMORY: return static_cast<std::uint8_t>(map.vic[reg] | 0x01);
    case IRQ: return static_cast<std::uint8_t>(b.irq | 0x70 | (irq_active(b, map.vic) ? 0x80 : 0));
    case IRQ_MASK: return static_cast<std::uint8_t>(map.vic[reg] | 0xF0);
    case SPRITE_SPRITE: {
        const std::uint8_t value = b.sprite_sprite;
        b.sprite_sprite = 0;
        return value;
    }
    case SPRITE_BACKGROUND: {
        const std::uint8_t value = b.sprite_background;
        b.sprite_background = 0;
        return value;
    }
    default:
        if (reg >= BORDER && reg <= 0x2E) {
            return static_cast<std::uint8_t>(map.vic[reg] | 0xF0);
        }
        return reg > 0x2E ? 0xFF : map.vic[reg];
    }
}

void write(board::Board& map, unsigned reg, std::uint8_t value) {
    Beam& b = map.beam;
    switch (reg) {
    case IRQ: b.irq = static_cast<std::uint8_t>(b.irq & ~value & 0x0F); return;
    case SPRITE_SPRITE:
    case SPRITE_BACKGROUND: return;
    case CONTROL_1:
    case RASTER: {
        const std::uint16_t before = raster_compare(map);
        map.vic[reg] = value;
        // A compare line set to the current line raises the interrupt at once.
        if (raster_compare(map) != before && raster_compare(map) == b.line) {
            raise(b, IRQ_RASTER);
        }
        return;
    }
    case EXPAND_Y:
        map.vic[reg] = value;
        b.expand_flop |= static_cast<std::uint8_t>(~value);
        return;
    default:
        if (reg < 0x2F) {
            map.vic[reg] = value;
        }
        return;
    }
}

std::vector<std::uint8_t> still(const board::Board& map) {
    board::Board copy = map;
    copy.pixels.clear();
    // Until the view has been drawn whole: at most two frames.
    for (unsigned cycles = 0; cycles < 2 * FRAME_LINES * LINE_CYCLES; ++cycles) {
        clock(copy);
        if (!copy.pixels.empty() && copy.beam.line == VIEW_TOP_LINE + VIEW_HEIGHT &&
            copy.beam.cycle == 1) {
            break;
        }
    }
    return std::move(copy.pixels);
}

}  // namespace tovrel::c64::vic
