/*
 * Answers the CPU's reads and writes in the C64's I/O area and derives from the chips' registers
 * the values that other code asks for. An address goes through chip_at to one chip, then its low
 * bits pick a register. Reads can change state, as an interrupt flag register empties and the SID
 * is run forward, so read_io is not const. The keyboard is computed on each read from the key
 * matrix and the port A lines.
 */
#include "core/c64/mem.hpp"

namespace tovrel::c64::mem {
namespace {

constexpr std::uint8_t CIA_START = 0x01;
constexpr std::uint8_t CIA_SET_MASK = 0x80;

// Bits set as inputs read 1, and output bits read what was written: data 0x05 with direction 0x0F
// gives 0xF5.
std::uint8_t port_value(std::uint8_t data, std::uint8_t direction) {
    return static_cast<std::uint8_t>(~direction | data);
}

enum class Chip { Vic, Sid, ColourRam, Cia1, Cia2, Expansion };

// Which chip answers in the I/O area, by the address's second nibble.
// clang-format off
Chip chip_at(std::uint16_t address) {
    // The top nibble is ignored, so the caller must already know that the address lies in the I/O
    // area: 0xD418 gives 4, the SID.
    switch ((address >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3: return Chip::Vic;
    case 0x4: case 0x5: case 0x6: case 0x7: return Chip::Sid;
    case 0x8: case 0x9: case 0xA: case 0xB: return Chip::ColourRam;
    case 0xC: return Chip::Cia1;
    case 0xD: return Chip::Cia2;
    default: return Chip::Expansion;
    }
}
// clang-format on

}  // namespace

std::uint16_t Map::raster_compare() const {
    return static_cast<std::uint16_t>(((vic[VIC_CONTROL_1] & 0x80) << 1) | vic[VIC_RASTER]);
}

// The two bank bits are inverted: 3 selects 0x0000 and 0 selects 0xC000.
std::uint16_t Map::vic_bank() const {
    return static_cast<std::uint16_t>((~cia2_pra & 3) * 0x4000);
}

std::uint16_t Map::screen_base() const {
    return static_cast<std::uint16_t>(vic_bank() + (vic[VIC_MEMORY] >> 4) * 0x400);
}

// A joystick contact pulls its line low even where the port drives it high.
std::uint8_t Map::port_a_lines() const {
    return static_cast<std::uint8_t>(port_value(cia1_pra, cia1_ddra) & ~(joystick2 & 0x1F));
}

std::uint8_t Map::scan_keyboard() const {
    const std::uint8_t selected = port_a_lines();
    std::uint8_t result = 0xFF;
    for (unsigned a = 0; a < 8; ++a) {
        // A low line selects its column. Several may be low at once, and their keys then merge
        // into one result: with all eight low, one read tells whether a key is down.
        if (selected & (1u << a)) {
            continue;
        }
        for (unsigned b = 0; b < 8; ++b) {
            if (keys[8 * b + a] != 0) {
                result = static_cast<std::uint8_t>(result & ~(1u << b));
            }
        }
    }
    return result;
}

std::uint8_t Map::read_io(std::uint16_t address) {
    switch (chip_at(address)) {
    case Chip::Vic: {
        const unsigned reg = address & 0x3F;
        if (reg == VIC_CONTROL_1) {
            // Bit 7 comes from the beam's line, not from the stored compare bit that
            // raster_compare uses.
            return static_cast<std::uint8_t>(((raster >> 8) & 1) << 7 | (vic[reg] & 0x7F));
        }
        if (reg == VIC_RASTER) {
            return static_cast<std::uint8_t>(raster);
        }
        if (reg == VIC_IRQ) {
            return static_cast<std::uint8_t>(vic_irq | (vic_irq_active() ? 0x80 : 0));
        }
        return vic[reg];
    }
    // The SID catches up first, so that oscillator 3 and envelope 3 read as of now; write-only
    // registers return the last value on sid_bus.
    case Chip::Sid: run_sid(); return sid::read(voices, sid, sid_bus, address & 0x1F);
    case Chip::ColourRam: return static_cast<std::uint8_t>(colour_ram[address & 0x3FF] | 0xF0);
    case Chip::Cia1:
        switch (address & 0x0F) {
        case 0x0: return port_a_lines();
        case 0x1: return scan_keyboard();
        case 0x2: return cia1_ddra;
        case 0x3: return cia1_ddrb;
        case 0x4: return static_cast<std::uint8_t>(timer_a);
        case 0x5: return static_cast<std::uint8_t>(timer_a >> 8);
        case 0xD: {
            // Reading acknowledges: the flags are handed over once, and a second read gives 0
            // until another is set.
            const std::uint8_t flags = cia1_icr;
            cia1_icr = 0;
            return flags;
        }
        case 0xE: return cia1_cra;
        default: return 0xFF;
        }
    case Chip::Cia2:
        switch (address & 0x0F) {
        case 0x0: return port_value(cia2_pra, cia2_ddra);
        case 0x1: return port_value(cia2_prb, cia2_ddrb);
        case 0x2: return cia2_ddra;
        case 0x3: return cia2_ddrb;
        default: return 0xFF;
        }
    default: return 0xFF;
    }
}

void Map::write_io(std::uint16_t address, std::uint8_t value) {
    switch (chip_at(address)) {
    case Chip::Vic: {
        const unsigned reg = address & 0x3F;
        if (reg == VIC_IRQ) {
            // Writing a 1 clears that flag and a 0 leaves it, so writing 0x01 drops only bit 0.
            vic_irq = static_cast<std::uint8_t>(vic_irq & ~value);
        } else {
            vic[reg] = value;
        }
        break;
    }
    case Chip::Sid: {
        const auto reg = static_cast<std::uint8_t>(address & 0x1F);
        // This must come before the store, or cycles already past would be played with the new
        // value.
        run_sid();
        sid[reg] = value;
        sid_bus = value;
        sid::write(voices, reg, value);
        break;
    }
    case Chip::ColourRam: colour_ram[address & 0x3FF] = value & 0x0F; break;
    case Chip::Cia1:
        switch (address & 0x0F) {
        case 0x0: cia1_pra = value; break;
        case 0x1: cia1_prb = value; break;
        case 0x2: cia1_ddra = value; break;
        case 0x3: cia1_ddrb = value; break;
        case 0x4:
            // The low byte only reaches the latch; the running count is untouched.
            timer_a_latch = static_cast<std::uint16_t>((timer_a_latch & 0xFF00) | value);
            break;
        case 0x5:
            timer_a_latch = static_cast<std::uint16_t>((timer_a_latch & 0x00FF) | (value << 8));
            if ((cia1_cra & CIA_START) == 0) {
                timer_a = timer_a_latch;
            }
            break;
        case 0xD:
            // Bit 7 chooses between setting and clearing the named bits, and the rest keep their
            // state: 0x81 enables source 0, 0x01 disables it, 0x7F disables all five.
            if (value & CIA_SET_MASK) {
                cia1_mask |= value & 0x1F;
            } else {
                cia1_mask &= static_cast<std::uint8_t>(~(value & 0x1F));
            }
            break;
        case 0xE:
            if ((value & CIA_START) && (cia1_cra & CIA_START) == 0) {
                timer_a = timer_a_latch;
            }
            cia1_cra = value;
            break;
        default: break;
        }
        break;
    case Chip::Cia2:
        switch (address & 0x0F) {
        case 0x0: cia2_pra = value; break;
        case 0x1: cia2_prb = value; break;
        case 0x2: cia2_ddra = value; break;
        case 0x3: cia2_ddrb = value; break;
        default: break;
        }
        break;
    default: break;
    }
}

}  // namespace tovrel::c64::mem
