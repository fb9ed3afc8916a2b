/*
 * Keeps the eight sprites' state in the Beam between calls that a line's cycles make in a fixed
 * order. Near a line's end dma_starting picks the sprites, start_dma resets their row base,
 * start_rows copies it to the running counter, and fetch reads three bytes through that counter.
 * The next line's lay_out turns those bytes into pixels and owners, and advance_rows then moves
 * the base on or ends the sprite. Masks hold sprite n in bit n.
 */
#include "core/c64/vic/sprites.hpp"

#include <algorithm>
#include <cstring>

namespace tovrel::c64::sprites {
namespace {

constexpr std::uint8_t X_MSB = 0x10;
constexpr std::uint8_t ENABLE = 0x15;
constexpr std::uint8_t PRIORITY = 0x1B;
constexpr std::uint8_t MULTICOLOUR = 0x1C;
constexpr std::uint8_t EXPAND_X = 0x1D;
constexpr std::uint8_t MULTICOLOUR_0 = 0x25;
constexpr std::uint8_t MULTICOLOUR_1 = 0x26;
constexpr std::uint8_t COLOUR = 0x27;
constexpr std::uint16_t POINTERS = 0x3F8;
constexpr std::uint8_t LAST_ROW_END = 63;
// Line pixel of X coordinate 0 (cycle 1 starts at X 0x194).
constexpr unsigned X_ZERO = 100;

bool y_matches(vic::State& chip, unsigned n) {
    return chip.vic[2 * n + 1] == (chip.beam.line & 0xFF);
}

// Puts sprite n's pixel colour `colour` on `width` line pixels from p;
// returns the sprites it met there.
std::uint8_t put(vic::Beam& b, unsigned n, unsigned p, unsigned width, std::uint8_t colour,
                 bool behind) {
    // Pixels past the line's last are cut off, not wrapped to its start.
    const unsigned end = std::min(p + width, vic::LINE_PIXELS);
    const auto mark =
        static_cast<std::uint8_t>(colour | SPRITE_SHOWN | (behind ? SPRITE_BEHIND : 0));
    std::uint8_t met = 0;
    for (; p < end; ++p) {
        // The owners are read before this sprite is added; its own pixels do not overlap, so the
        // result names other sprites only.
        met |= b.sprite_owners[p];
        b.sprite_owners[p] |= static_cast<std::uint8_t>(1u << n);
        b.sprite_pixels[p] = mark;
    }
    return met;
}

}  // namespace

void flip_expansion(vic::State& chip) {
    chip.beam.expand_flop ^= chip.vic[vic::EXPAND_Y];
}

std::uint8_t dma_starting(vic::State& chip) {
    if (!(chip.vic[ENABLE] & ~chip.beam.dma)) {
        return 0;
    }
    std::uint8_t starting = 0;
    for (unsigned n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        if ((chip.vic[ENABLE] & bit) && y_matches(chip, n) && !(chip.beam.dma & bit)) {
            starting |= bit;
        }
    }
    return starting;
}

void start_dma(vic::State& chip) {
    vic::Beam& b = chip.beam;
    const std::uint8_t starting = dma_starting(chip);
    if (!starting) {
        return;
    }
    for (unsigned n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        if (starting & bit) {
            b.mcbase[n] = 0;
            // With the flip-flop clear, the next line's advance_rows leaves mcbase at 0, so a
            // Y-expanded sprite reads its first row twice.
            if (chip.vic[vic::EXPAND_Y] & bit) {
                b.expand_flop &= static_cast<std::uint8_t>(~bit);
            }
        }
    }
    b.dma |= starting;
}

void start_rows(vic::State& chip) {
    vic::Beam& b = chip.beam;
    // Reloading from the row base undoes the steps fetch made on the last line, which is how a row
    // can repeat.
    b.mc = b.mcbase;
    if (!b.dma) {
        return;
    }
    for (unsigned n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        // The match only turns display on; the bit then stays until advance_rows clears it, so
        // later rows show although Y no longer matches.
        if ((b.dma & bit) && y_matches(chip, n)) {
            b.display |= bit;
        }
    }
}

void fetch(vic::State& chip, const vic::Memory& memory, unsigned n) {
    vic::Beam& b = chip.beam;
    if (!(b.dma & (1u << n))) {
        return;
    }
    const std::uint8_t pointer =
        memory.fetch(static_cast<std::uint16_t>(vic::matrix_base(chip.vic) + POINTERS + n));
    std::uint32_t data = 0;
    for (int i = 0; i < 3; ++i) {
        // The pointer picks a 64-byte block and mc the byte in it: pointer 0x80 with mc 3 reads
        // 0x2003. The first byte ends up in bits 16-23, so bit 23 is the leftmost pixel.
        data =
            (data << 8) | memory.fetch(static_cast<std::uint16_t>((pointer << 6) | (b.mc[n] & 63)));
        b.mc[n] = static_cast<std::uint8_t>((b.mc[n] + 1) & 63);
    }
    b.sprite_data[n] = data;
}

void advance_rows(vic::State& chip, std::uint8_t step, bool last) {
    vic::Beam& b = chip.beam;
    if (b.expand_flop == 0xFF) {
        // All eight at once: a byte never carries into the next.
        constexpr std::uint64_t ONES = 0x0101010101010101ull;
        std::uint64_t bases;
        std::memcpy(&bases, b.mcbase.data(), 8);
        // Masked to six bits, a byte is at most 63, so a small step cannot overflow it; the second
        // mask wraps at 64 as the loop below does.
        bases = ((bases & (63 * ONES)) + step * ONES) & (63 * ONES);
        std::memcpy(b.mcbase.data(), &bases, 8);
    } else {
        for (unsigned n = 0; n < 8; ++n) {
            if (b.expand_flop & (1u << n)) {
                b.mcbase[n] = static_cast<std::uint8_t>((b.mcbase[n] + step) & 63);
            }
        }
    }
    if (!last || !(b.dma | b.display)) {
        return;
    }
    for (unsigned n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        // Three bytes a row make 63 after 21 rows.
        if (b.mcbase[n] == LAST_ROW_END) {
            b.dma &= static_cast<std::uint8_t>(~bit);
            b.display &= static_cast<std::uint8_t>(~bit);
        }
    }
}

void lay_out(vic::State& chip) {
    vic::Beam& b = chip.beam;
    // The last line's marks are wiped only if it had sprites; laid_out then records this line's
    // for the next call.
    if (b.laid_out) {
        b.sprite_pixels.fill(0);
        b.sprite_owners.fill(0);
    }
    b.laid_out = b.display;
    if (!b.display) {
        return;
    }
    const auto& reg = chip.vic;
    std::uint8_t collided = 0;
    // Sprite 7 first, so that lower numbers end up on top.
    for (unsigned n = 8; n-- > 0;) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        if (!(b.display & bit)) {
            continue;
        }
        const unsigned x = reg[2 * n] | ((reg[X_MSB] & bit) ? 0x100u : 0u);
        if (x >= vic::LINE_PIXELS) {
            continue;  // the X counter never reaches 0x1F8-0x1FF
        }
        // X 24 lands on pixel 124; X 0x194 (404) gives 504, which wraps to pixel 0.
        const unsigned start = (x + X_ZERO) % vic::LINE_PIXELS;
        const unsigned scale = (reg[EXPAND_X] & bit) ? 2 : 1;
        const bool behind = (reg[PRIORITY] & bit) != 0;
        const std::uint32_t data = b.sprite_data[n];
        std::uint8_t met = 0;
        if (reg[MULTICOLOUR] & bit) {
            const std::uint8_t colours[4] = {0, static_cast<std::uint8_t>(reg[MULTICOLOUR_0] & 15),
                                             static_cast<std::uint8_t>(reg[COLOUR + n] & 15),
                                             static_cast<std::uint8_t>(reg[MULTICOLOUR_1] & 15)};
            for (unsigned pair = 0; pair < 12; ++pair) {
                // The leftmost pair is in bits 22-23. Pair 00 is transparent, so it neither draws
                // nor collides.
                const unsigned bits = (data >> (22 - 2 * pair)) & 3;
                if (bits != 0) {
                    met |= put(b, n, start + pair * 2 * scale, 2 * scale, colours[bits], behind);
                }
            }
        } else {
            const auto colour = static_cast<std::uint8_t>(reg[COLOUR + n] & 15);
            for (unsigned k = 0; k < 24; ++k) {
                if ((data >> (23 - k)) & 1) {
                    met |= put(b, n, start + k * scale, scale, colour, behind);
                }
            }
        }
        if (met) {
            // Both sides are recorded: sprite 2 drawn over sprite 5 gives 0x24.
            collided |= static_cast<std::uint8_t>(met | bit);
        }
    }
    if (collided) {
        // The interrupt is flagged only when no collision was recorded before; while earlier bits
        // remain, new ones just add to them.
        if (b.sprite_sprite == 0) {
            b.irq |= vic::IRQ_SPRITE_SPRITE;
        }
        b.sprite_sprite |= collided;
    }
}

}  // namespace tovrel::c64::sprites
