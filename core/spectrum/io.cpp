/*
 * Answers the Z80's port reads and writes by testing the address bits that select each device. A
 * read starts from 0xFF and the ULA and AY clear bits in it, so their answers combine by AND; a
 * Kempston joystick returns its byte at once. Writes set the border, MIC and beeper bits, the
 * 128K's memory paging and the AY's registers.
 */
#include "core/spectrum/io.hpp"

#include <limits>

namespace tovrel::spectrum::io {

std::array<std::uint8_t, 8> joystick_rows(Joystick type, std::uint8_t bits) {
    struct Key {
        std::uint8_t row, mask;
    };
    // For right, left, down, up and fire: the half-row and key of each.
    static constexpr Key SINCLAIR_1[5] = {{4, 0x08}, {4, 0x10}, {4, 0x04}, {4, 0x02}, {4, 0x01}};
    static constexpr Key SINCLAIR_2[5] = {{3, 0x02}, {3, 0x01}, {3, 0x04}, {3, 0x08}, {3, 0x10}};
    static constexpr Key CURSOR[5] = {{4, 0x04}, {3, 0x10}, {4, 0x10}, {4, 0x08}, {4, 0x01}};
    std::array<std::uint8_t, 8> rows{};
    if (bits == 0) {
        return rows;
    }
    const Key* keys = type == Joystick::Sinclair1   ? SINCLAIR_1
                      : type == Joystick::Sinclair2 ? SINCLAIR_2
                      : type == Joystick::Cursor    ? CURSOR
                                                    : nullptr;
    // Sinclair1 with bits 0x11 (right and fire) gives rows[4] = 0x08 | 0x01 = 0x09; for Kempston
    // keys is null and the rows stay empty.
    for (unsigned bit = 0; keys != nullptr && bit < 5; ++bit) {
        if ((bits >> bit & 1u) != 0) {
            rows[keys[bit].row] |= keys[bit].mask;
        }
    }
    return rows;
}

std::uint8_t Ports::input(std::uint16_t port) {
    const std::uint8_t low = port & 0xFF;
    if (low == 0x1F && joystick_type == Joystick::Kempston) {
        return joystick;
    }
    // Where the ULA and the AY both answer (an even port with A15 and A14
    // set and A1 clear), each pulls the lines it drives low.
    std::uint8_t result = 0xFF;
    if (ula_port(port)) {
        if (fe_reads < std::numeric_limits<std::uint32_t>::max()) {
            ++fe_reads;
        }
        const unsigned high = port >> 8;
        const std::array<std::uint8_t, 8> stick = joystick_rows(joystick_type, joystick);
        for (unsigned i = 0; i < 8; ++i) {
            // A 0 address bit selects its half-row, and several may be selected at once: 0xFEFE
            // reads row 0 alone, 0x00FE all eight merged. Held keys read as 0.
            if ((high >> i & 1u) == 0) {
                result &= static_cast<std::uint8_t>(~((rows[i] | stick[i]) & 0x1Fu));
            }
        }
        const bool ear =
            ear_active ? ear_level != 0 : speaker != 0 || (issue_2 && !has_128 && mic != 0);
        if (!ear) {
            result &= 0xBF;
        }
    }
    if ((port & 0xC002) == 0xC000 && has_128) {
        result &= ay.regs[ay.latch & 0x0F];
    }
    return result;
}

void Ports::output(std::uint16_t port, std::uint8_t value, memory::Memory& memory) {
    if (ula_port(port)) {
        border = value & 0x07;
        mic = value >> 3 & 1;
        speaker = value >> 4 & 1;
    }
    if ((port & 0x8002) == 0 && has_128 && !paging_locked) {
        if (memory.paged) {
            memory.rom_select = value >> 4 & 1;
            memory.bank = value & 0x07;
            memory.screen_bank = (value & 0x08) != 0 ? 7 : 5;
        }
        // The lock is taken after the paging bits, so the write that sets it still pages: 0x30
        // selects ROM half 1 and bank 0, and later paging writes are ignored.
        if ((value & 0x20) != 0) {
            paging_locked = true;
        }
        return;
    }
    if ((port & 0x8002) == 0x8000 && has_128) {
        // A14 tells the two apart: 0xFFFD picks a register, and 0xBFFD writes the one picked last.
        if ((port & 0x4000) != 0) {
            ay.latch = value & 0x0F;
        } else {
            ay.write_register(ay.latch, value);
        }
    }
}

}  // namespace tovrel::spectrum::io
