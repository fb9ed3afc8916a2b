/*
 * Turns sprite registers and RAM into pixels of a palette-index picture. While the beam runs,
 * latch_line appends snapshots of the matching sprites to map.sprite_draws; later paint replays
 * them, or snapshots the final registers if there are none. Each snapshot goes down through rows,
 * bytes and pixel runs, and clear pixels leave the picture as it was. Nothing here empties
 * sprite_draws, so the records have to be cleared elsewhere before another frame is captured.
 */
#include "core/c64/sprites.hpp"

#include "core/c64/mem.hpp"

namespace tovrel::c64::sprites {
namespace {

constexpr std::uint8_t X_MSB = 0x10;
constexpr std::uint8_t ENABLE = 0x15;
constexpr std::uint8_t EXPAND_Y = 0x17;
constexpr std::uint8_t MULTICOLOUR = 0x1C;
constexpr std::uint8_t EXPAND_X = 0x1D;
constexpr std::uint8_t MULTICOLOUR_0 = 0x25;
constexpr std::uint8_t MULTICOLOUR_1 = 0x26;
constexpr std::uint8_t COLOUR = 0x27;
constexpr std::uint16_t POINTERS = 0x3F8;

bool bit(std::uint8_t value, unsigned n) {
    return ((value >> n) & 1) != 0;
}

std::uint8_t pointer(const mem::Map& map, unsigned n) {
    // The pointers are the last eight bytes of the 1K screen, 0x3F8 to 0x3FF; the cast keeps the
    // index within 64K.
    return map.ram[static_cast<std::uint16_t>(map.screen_base() + POINTERS + n)];
}

void put(int x, int y, std::uint8_t colour, std::span<std::uint8_t> picture) {
    // Clipping per pixel lets a sprite straddle an edge; without the x test a column of 320 would
    // land at the start of the next row.
    if (x >= 0 && x < PICTURE_WIDTH && y >= 0 && y < PICTURE_HEIGHT) {
        picture[static_cast<std::size_t>(y * PICTURE_WIDTH + x)] = colour;
    }
}

// A sprite pixel of `width` picture columns (1, 2 or 4) starting at x.
void put_run(int x, int width, int y, std::uint8_t colour, std::span<std::uint8_t> picture) {
    for (int i = 0; i < width; ++i) {
        put(x + i, y, colour, picture);
    }
}

}  // namespace

SpriteDraw capture(const mem::Map& map, unsigned n) {
    const auto& vic = map.vic;
    SpriteDraw draw;
    // Nine-bit position: a register value of 0x20 with the sprite's high bit set gives 288, which
    // is picture column 264.
    draw.x_pos = static_cast<std::uint16_t>(vic[2 * n] + (bit(vic[X_MSB], n) ? 256 : 0));
    // Shapes lie 64 bytes apart in the bank: pointer 13 gives offset 832 (0x340).
    draw.data_address = static_cast<std::uint16_t>(map.vic_bank() + pointer(map, n) * 64);
    draw.y_pos = vic[2 * n + 1];
    draw.colour = vic[COLOUR + n] & 0x0F;
    draw.multicolour_0 = vic[MULTICOLOUR_0] & 0x0F;
    draw.multicolour_1 = vic[MULTICOLOUR_1] & 0x0F;
    draw.multicolour = bit(vic[MULTICOLOUR], n);
    draw.expand_x = bit(vic[EXPAND_X], n);
    draw.expand_y = bit(vic[EXPAND_Y], n);
    return draw;
}

void latch_line(mem::Map& map) {
    // Y registers hold eight bits, so lines above 255 have no match.
    if (map.raster > 255) {
        return;
    }
    for (unsigned n = 0; n < 8; ++n) {
        if (bit(map.vic[ENABLE], n) && map.vic[2 * n + 1] == map.raster && pointer(map, n) != 0) {
            map.sprite_draws.push_back(capture(map, n));
        }
    }
}

void paint(const mem::Map& map, std::span<std::uint8_t> picture) {
    if (!map.sprite_draws.empty()) {
        // Later records are painted first and overwritten by earlier ones; among those of one
        // line, the lowest sprite number ends on top.
        for (auto draw = map.sprite_draws.rbegin(); draw != map.sprite_draws.rend(); ++draw) {
            blit_draw(map, *draw, picture);
        }
        return;
    }
    for (unsigned n = 8; n-- > 0;) {
        if (bit(map.vic[ENABLE], n)) {
            blit_draw(map, capture(map, n), picture);
        }
    }
}

void blit_draw(const mem::Map& map, const SpriteDraw& draw, std::span<std::uint8_t> picture) {
    std::uint8_t data[SPRITE_BYTES];
    for (int i = 0; i < SPRITE_BYTES; ++i) {
        // The address was fixed at capture, but the bytes are read now, so shape data changed
        // since then shows in its new form.
        data[i] = map.ram[static_cast<std::uint16_t>(draw.data_address + i)];
    }
    const int x0 = draw.x_pos - WINDOW_X;
    const int y0 = draw.y_pos - WINDOW_Y;
    const int height = draw.expand_y ? 2 : 1;
    for (int r = 0; r < SPRITE_ROWS; ++r) {
        for (int copy = 0; copy < height; ++copy) {
            // With Y expansion each row is drawn twice: row 5 fills y0 + 10 and y0 + 11.
            emit_row(draw, data + 3 * r, x0, y0 + height * r + copy, picture);
        }
    }
}

void emit_row(const SpriteDraw& draw, const std::uint8_t* row_bytes, int x0, int y,
              std::span<std::uint8_t> picture) {
    if (y < 0 || y >= PICTURE_HEIGHT) {
        return;
    }
    const int byte_width = draw.expand_x ? 16 : 8;
    for (int i = 0; i < 3; ++i) {
        const int x = x0 + i * byte_width;
        if (draw.multicolour) {
            put_pairs(draw, row_bytes[i], x, y, picture);
        } else {
            put_bits(row_bytes[i], draw.colour, x, y, draw.expand_x, picture);
        }
    }
}

void put_bits(std::uint8_t bits, std::uint8_t colour, int x, int y, bool expand_x,
              std::span<std::uint8_t> picture) {
    const int width = expand_x ? 2 : 1;
    for (int k = 0; k < 8; ++k) {
        if (bits & (0x80 >> k)) {
            put_run(x + k * width, width, y, colour, picture);
        }
    }
}

void put_pairs(const SpriteDraw& draw, std::uint8_t bits, int x, int y,
               std::span<std::uint8_t> picture) {
    const int width = draw.expand_x ? 4 : 2;
    for (int j = 0; j < 4; ++j) {
        // Takes pairs from the top down: 0x1B gives 0, 1, 2, 3, so clear, multicolour_0, the
        // sprite's own colour, multicolour_1.
        const unsigned pair = (bits >> (6 - 2 * j)) & 3;
        if (pair == 0) {
            continue;
        }
        const std::uint8_t colour = pair == 1   ? draw.multicolour_0
                                    : pair == 2 ? draw.colour
                                                : draw.multicolour_1;
        put_run(x + j * width, width, y, colour, picture);
    }
}

}  // namespace tovrel::c64::sprites
