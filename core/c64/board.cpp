/*
 * Carries accesses to the I/O area through to the chips and keeps lagging chips level with the
 * CPU. Both read_io and write_io settle the open step first, which owes the VIC, the CIAs and the
 * SID the cycles before the access. They then decode the address and bring a lagging chip up to
 * date before touching its registers, since a change made earlier would apply to cycles already
 * past. The port's fading bits and the keyboard and joystick lines are worked out when they are
 * read.
 */
#include "core/c64/board.hpp"

#include <algorithm>
#include <iterator>

#include "core/c64/cpu.hpp"

namespace tovrel::c64::board {
namespace {

constexpr std::uint8_t JOYSTICK_LINES = 0x1F;

enum class Chip { Vic, Sid, ColourRam, Cia1, Cia2, Expansion };

// Which chip answers in the I/O area, by the address's second nibble.
// clang-format off
Chip chip_at(std::uint16_t address) {
    // Bits 8-11 choose the chip, so its registers repeat through its pages: 0xD418 gives 4, the
    // SID.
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

std::array<std::uint8_t, 65536> power_on_ram() {
    // The RAM chips wake up holding this 8-byte pattern, over and over.
    constexpr std::uint8_t PATTERN[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    std::array<std::uint8_t, 65536> ram{};
    for (std::size_t i = 0; i < ram.size(); ++i) {
        ram[i] = PATTERN[i % std::size(PATTERN)];
    }
    return ram;
}

// Charges only a bit that goes from output to input, so port_ddr must still hold the old
// directions in the loop; writing an input bit as input again does not restart its fade. With
// port_ddr 0xFF and port 0x40, writing 0x3F leaves charge 0x40 and starts both fades.
void Board::write_port_ddr(std::uint8_t ddr) {
    for (unsigned i = 0; i < 2; ++i) {
        const auto bit = static_cast<std::uint8_t>(0x40u << i);
        if ((port_ddr & bit) != 0 && (ddr & bit) == 0) {
            port_charge = static_cast<std::uint8_t>((port_charge & ~bit) | (port & bit));
            port_fades[i] = cycles() + PORT_FADE_CYCLES;
        }
    }
    port_ddr = ddr;
}

std::uint8_t Board::read_port() const {
    auto lines = port_lines();
    const std::uint64_t now = cycles();
    for (unsigned i = 0; i < 2; ++i) {
        const auto bit = static_cast<std::uint8_t>(0x40u << i);
        if ((port_ddr & bit) == 0 && now < port_fades[i]) {
            // port_lines() gives 0 for bits 6 and 7 as inputs, so the charge can simply be ORed
            // in.
            lines = static_cast<std::uint8_t>(lines | (port_charge & bit));
        }
    }
    return lines;
}

void Board::settle_open_step() {
    // Closed first, so a second access in the same step owes nothing more.
    step_open = false;
    // Nothing the step did before its first I/O access or watched write
    // changed its opcode: an instruction writes only after its reads.
    const cpu::BusCycles bus = step_interrupt ? cpu::INTERRUPT_BUS : cpu::BUS_CYCLES[peek(step_pc)];
    step_bus_cycles = bus.cycles;
    step_ahead = owe_until_access(bus.cycles, bus.writes);
}

std::uint32_t Board::owe_until_access(std::uint32_t cycles, std::uint32_t writes) {
    // The access cycle's wait comes before the access, the cycle after it.
    const std::uint32_t ahead = vic::owe(vic_behind, cycles, writes) - 1;
    // The access cycle comes off the VIC's debt as it did off `ahead`, so the VIC and the SID stop
    // at the same point.
    vic_behind.owed -= 1;
    run_cias_to_access(ahead,
                       {static_cast<std::uint8_t>(cycles), static_cast<std::uint8_t>(writes)});
    lag::owe(sid_cycles, ahead);
    return ahead;
}

void Board::catch_up_cias() {
    lag::catch_up(cia_lag, [&](std::uint32_t cycles) {
        cia::advance(cia1, cycles);
        cia::advance(cia2, cycles);
        mains_cycles += cycles;
        // The remainder carries over, so the 50 Hz input does not drift, and a long lag can give
        // several inputs: 40000 cycles from 0 give two and leave 688.
        while (mains_cycles >= MAINS_CYCLES) {
            mains_cycles -= MAINS_CYCLES;
            cia::tod_input(cia1);
            cia::tod_input(cia2);
        }
    });
    cia_due = std::min({cia::cycles_to_underflow(cia1), cia::cycles_to_underflow(cia2),
                        MAINS_CYCLES - mains_cycles});
}

std::uint8_t Board::port_a_lines() const {
    return static_cast<std::uint8_t>(cia::port_a(cia1) & ~(joystick2 & JOYSTICK_LINES));
}

// A 0 on port A selects a line, and joystick 2 can pull one low too. With port A at 0xFE and
// RETURN held (keys[8]), a = 0 and b = 1 clear bit 1, so 0xFF reads as 0xFD.
std::uint8_t Board::scan_keyboard() const {
    const std::uint8_t selected = port_a_lines();
    auto result = static_cast<std::uint8_t>(cia::port_b(cia1) & ~(joystick1 & JOYSTICK_LINES));
    for (unsigned a = 0; a < 8; ++a) {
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

std::uint8_t Board::read_io(std::uint16_t address) {
    settle_step();
    switch (chip_at(address)) {
    case Chip::Vic: catch_up_vic(); return vic::read(*this, address & 0x3F);
    case Chip::Sid: run_sid(); return sid::read(voices, sid, sid_bus, address & 0x1F);
    case Chip::ColourRam: return static_cast<std::uint8_t>(colour_ram[address & 0x3FF] | 0xF0);
    case Chip::Cia1: {
        catch_up_cias();
        const auto reg = static_cast<std::uint8_t>(address & 0x0F);
        if (reg == cia::PRA) {
            return port_a_lines();
        }
        return reg == cia::PRB ? scan_keyboard() : cia::read(cia1, reg);
    }
    case Chip::Cia2:
        catch_up_cias();
        return cia::read(cia2, static_cast<std::uint8_t>(address & 0x0F));
    default: return 0xFF;
    }
}

void Board::write_io(std::uint16_t address, std::uint8_t value) {
    settle_step();
    const Chip chip = chip_at(address);
    // The VIC sees its registers, colour RAM and its bank (CIA-2 port A)
    // change at the write's cycle.
    if (chip == Chip::Vic || chip == Chip::ColourRam || chip == Chip::Cia2) {
        catch_up_vic();
    }
    switch (chip) {
    case Chip::Vic: vic::write(*this, address & 0x3F, value); break;
    case Chip::Sid: {
        const auto reg = static_cast<std::uint8_t>(address & 0x1F);
        // The cycles owed must sound with the old registers, so the voices run before the value is
        // stored.
        run_sid();
        sid[reg] = value;
        sid_bus = value;
        sid::write(voices, sid, reg, value);
        if (address == stop::DEBUG_CARTRIDGE) {
            debug_cartridge = value;
        }
        break;
    }
    case Chip::ColourRam: colour_ram[address & 0x3FF] = value & 0x0F; break;
    case Chip::Cia1:
    case Chip::Cia2:
        if (cia_held > 0) {
            --cia_held;  // a read-modify-write instruction's writes follow its read
            lag::owe(cia_lag, 1);
        }
        catch_up_cias();
        cia::write(chip == Chip::Cia1 ? cia1 : cia2, static_cast<std::uint8_t>(address & 0x0F),
                   value);
        // It also plans cia_due anew: the value from before the write assumes the old timer state,
        // and run_cias waits for it.
        catch_up_cias();  // the write may start, stop or reload a timer
        break;
    default: break;
    }
}

}  // namespace tovrel::c64::board
