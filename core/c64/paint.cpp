#include "core/c64/paint.hpp"

#include "core/c64/sprites.hpp"

namespace tovrel::c64::paint {
namespace {

constexpr int COLUMNS = 40;
constexpr int ROWS = 25;
constexpr std::uint8_t BITMAP_MODE = 0x20;       // register 0x11
constexpr std::uint8_t MULTICOLOUR_MODE = 0x10;  // register 0x16

struct Bases {
    std::uint16_t bank;
    std::uint16_t screen;
    std::uint16_t characters;
    std::uint16_t bitmap;
};

Bases bases(const mem::Map& map) {
    const std::uint8_t memory = map.vic[mem::VIC_MEMORY];
    const std::uint16_t bank = map.vic_bank();
    return {bank, map.screen_base(), static_cast<std::uint16_t>(bank + ((memory >> 1) & 7) * 0x800),
            static_cast<std::uint16_t>(bank + ((memory >> 3) & 1) * 0x2000)};
}

// Glyphs come from the character ROM when the VIC looks at 0x1000 or 0x1800
// of banks 0 and 2 (the ROM's first or second 2 KB), otherwise from RAM.
const std::uint8_t* rom_glyphs(const mem::Map& map, const Bases& b) {
    const bool rom_bank = b.bank == 0x0000 || b.bank == 0x8000;
    if (rom_bank && (map.vic[mem::VIC_MEMORY] & 0x0C) == 4) {
        return map.char_rom.data() + (b.characters - b.bank - 0x1000);
    }
    return nullptr;
}

// Eight pixels of one byte: a set bit takes `ink`, a clear bit `paper`.
void put_hires(std::uint8_t* out, std::uint8_t bits, std::uint8_t ink, std::uint8_t paper) {
    for (int k = 0; k < 8; ++k) {
        out[k] = (bits & (0x80 >> k)) ? ink : paper;
    }
}

void paint_cells(const mem::Map& map, std::uint8_t* picture) {
    const Bases b = bases(map);
    const std::uint8_t background = map.vic[mem::VIC_BACKGROUND] & 0x0F;
    const bool bitmap = (map.vic[mem::VIC_CONTROL_1] & BITMAP_MODE) != 0;
    const bool multicolour = (map.vic[0x16] & MULTICOLOUR_MODE) != 0;
    const std::uint8_t* rom = rom_glyphs(map, b);
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            const int cell = row * COLUMNS + column;
            const std::uint8_t screen = map.ram[static_cast<std::uint16_t>(b.screen + cell)];
            const std::uint8_t colour = map.colour_ram[cell] & 0x0F;
            const std::uint8_t colours[4] = {background, static_cast<std::uint8_t>(screen >> 4),
                                             static_cast<std::uint8_t>(screen & 0x0F), colour};
            for (int r = 0; r < 8; ++r) {
                std::uint8_t* out = picture + (row * 8 + r) * PICTURE_WIDTH + column * 8;
                if (!bitmap) {
                    const int offset = screen * 8 + r;
                    const std::uint8_t glyph =
                        rom ? rom[offset]
                            : map.ram[static_cast<std::uint16_t>(b.characters + offset)];
                    put_hires(out, glyph, colour, background);
                    continue;
                }
                const std::uint8_t bits =
                    map.ram[static_cast<std::uint16_t>(b.bitmap + cell * 8 + r)];
                if (!multicolour) {
                    put_hires(out, bits, colours[1], colours[2]);
                    continue;
                }
                for (int pair = 0; pair < 4; ++pair) {
                    out[2 * pair] = out[2 * pair + 1] = colours[(bits >> (6 - 2 * pair)) & 3];
                }
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> picture(const mem::Map& map) {
    std::vector<std::uint8_t> indexes(PICTURE_WIDTH * PICTURE_HEIGHT,
                                      map.vic[mem::VIC_BACKGROUND] & 0x0F);
    paint_cells(map, indexes.data());
    sprites::paint(map, indexes);
    return indexes;
}

std::expected<void, CoreError> frame_into(tovrel::frame::Frame& frame,
                                          const machine::Machine& machine) {
    const std::vector<std::uint8_t> indexes = picture(machine.map);
    const std::vector<std::uint8_t> border(PICTURE_HEIGHT + 2 * BORDER_SIZE,
                                           machine.map.vic[mem::VIC_BORDER] & 0x0F);
    return tovrel::frame::frame_from_indexes_into(frame, PICTURE_WIDTH, PICTURE_HEIGHT, BORDER_SIZE,
                                                  border, indexes, C64_PALETTE_ID);
}

std::expected<tovrel::frame::Frame, CoreError> frame(const machine::Machine& machine) {
    return tovrel::frame::built(
        [&](tovrel::frame::Frame& frame) { return frame_into(frame, machine); });
}

}  // namespace tovrel::c64::paint
