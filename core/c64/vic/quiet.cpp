#include "core/c64/vic/quiet.hpp"

#include <algorithm>

#include "core/c64/vic/cycle.hpp"
#include "core/c64/vic/line.hpp"

namespace tovrel::c64::vic {
namespace {

using cycle::BMM;
using cycle::DEN;
using cycle::FIRST_BAD_LINE;
using cycle::LAST_BAD_LINE;

// Cycles from the chip's position to cycle `cycle` of line `line`, which
// lie ahead in this frame.
std::uint32_t cycles_to(const Beam& b, unsigned line, unsigned cycle) {
    return (line - b.line) * LINE_CYCLES + cycle - b.cycle;
}

// Cycles from the chip's position in which it cannot hold the bus, raise an
// enabled interrupt or end the frame, with the registers as they are.
std::uint32_t quiet_cycles(const Registers& registers, const Beam& b) {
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
    if (registers[IRQ_MASK] & IRQ_RASTER) {
        const std::uint16_t line = raster_compare(registers);
        if (line < FRAME_LINES) {
            until(line, line == 0 ? 2 : 1, 0);
        }
    }
    // A sprite's DMA starting in cycle 55 or 56 of a line matching its Y.
    for (unsigned n = 0; n < 8; ++n) {
        if (registers[0x15] & (1u << n)) {
            for (unsigned line = registers[2 * n + 1]; line < FRAME_LINES; line += 256) {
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
void find_bad_line(const Registers& registers, const Beam& b, Behind& behind) {
    const std::uint8_t control = registers[CONTROL_1];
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
void watch_fetches(const Registers& registers, std::uint16_t bank, Behind& behind) {
    auto& pages = behind.watch;
    pages = {};
    const Memory memory{.bank = bank};
    const auto watch = [&](unsigned start, unsigned size) {
        for (unsigned address = start; address < start + size; address += 0x100) {
            if (memory.sees_char_rom(address)) {
                continue;
            }
            const unsigned page = (bank | address) >> 8;
            pages[page >> 6] |= 1ull << (page & 63);
        }
    };
    watch(matrix_base(registers), 0x400);
    if (registers[CONTROL_1] & BMM) {
        watch((registers[MEMORY] & 0x08) << 10, 0x2000);
    } else {
        watch((registers[MEMORY] & 0x0E) << 10, 0x800);
    }
    watch(0x3900, 0x100);
    watch(0x3F00, 0x100);
}

}  // namespace

void catch_up(Behind& behind, State& chip, const Memory& memory) {
    behind.quiet = 0;
    lag::catch_up(behind.owed, [&](std::uint32_t cycles) { run(chip, memory, cycles); });
}

bool quiet_for(Behind& behind, const Registers& registers, const Beam& beam, std::uint16_t bank,
               std::uint32_t cycles) {
    if (behind.quiet == 0) {
        behind.quiet = quiet_cycles(registers, beam);
        if (behind.quiet == 0) {
            return false;
        }
        find_bad_line(registers, beam, behind);
        watch_fetches(registers, bank, behind);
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

}  // namespace tovrel::c64::vic
