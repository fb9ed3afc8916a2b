#include "core/spectrum/io.hpp"

#include <limits>

namespace tovrel::spectrum::io {

std::uint8_t Ports::input(std::uint16_t port) {
    const std::uint8_t low = port & 0xFF;
    if (low == 0x1F) {
        return joystick;
    }
    if (low == 0xFE) {
        if (fe_reads < std::numeric_limits<std::uint32_t>::max()) {
            ++fe_reads;
        }
        const unsigned high = port >> 8;
        std::uint8_t result = 0xFF;
        for (unsigned i = 0; i < 8; ++i) {
            if ((high >> i & 1u) == 0) {
                result &= static_cast<std::uint8_t>(~(rows[i] & 0x1Fu));
            }
        }
        if (ear_active && ear_level == 0) {
            result &= 0xBF;
        }
        return result;
    }
    if ((port & 0xC002) == 0xC000 && has_128) {
        return ay.regs[ay.latch & 0x0F];
    }
    return 0xFF;
}

void Ports::output(std::uint16_t port, std::uint8_t value, memory::Memory& memory) {
    if ((port & 0xFF) == 0xFE) {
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
        if ((value & 0x20) != 0) {
            paging_locked = true;
        }
        return;
    }
    if ((port & 0x8002) == 0x8000 && has_128) {
        if ((port & 0x4000) != 0) {
            ay.latch = value & 0x0F;
        } else {
            ay.write_register(ay.latch, value);
        }
    }
}

}  // namespace tovrel::spectrum::io
