/*
 * Steps the chip cycle by cycle and answers the CPU's register accesses. Stepping, bus waits and
 * still pictures all go through run_cycle, which advances the beam held in State. Register reads
 * and writes use that beam without moving it, so the chip must first be run up to the cycle of the
 * access.
 */
#include "core/c64/vic/chip.hpp"

#include "core/c64/vic/cycle.hpp"

namespace tovrel::c64::vic {

using cycle::holds_bus;
using cycle::raise;
using cycle::run_cycle;

void clock(State& chip, const Memory& memory) {
    run_cycle(chip, memory);
}

// Tests the cycle about to run, so a free bus costs nothing. From cycle 12 of a bad line without
// sprites it returns 43, leaving cycle 55 next.
std::uint32_t wait_for_bus(State& chip, const Memory& memory) {
    std::uint32_t passed = 0;
    while (holds_bus(chip)) {
        run_cycle(chip, memory);
        ++passed;
    }
    return passed;
}

std::uint32_t cpu_cycles(State& chip, const Memory& memory, std::uint32_t count,
                         std::uint32_t writes) {
    std::uint32_t passed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Writes go ahead while BA is low. `count` must not exceed 32, the width of the shifted
        // mask.
        if (!((writes >> i) & 1) && holds_bus(chip)) {
            passed += wait_for_bus(chip, memory);
        }
        run_cycle(chip, memory);
        ++passed;
    }
    return passed;
}

std::uint8_t read(State& chip, unsigned reg) {
    Beam& b = chip.beam;
    switch (reg) {
    case CONTROL_1:
        return static_cast<std::uint8_t>(((b.line >> 8) & 1) << 7 | (chip.vic[reg] & 0x7F));
    case RASTER: return static_cast<std::uint8_t>(b.line);
    case CONTROL_2: return static_cast<std::uint8_t>(chip.vic[reg] | 0xC0);
    case MEMORY: return static_cast<std::uint8_t>(chip.vic[reg] | 0x01);
    case IRQ: return static_cast<std::uint8_t>(b.irq | 0x70 | (irq_active(b, chip.vic) ? 0x80 : 0));
    case IRQ_MASK: return static_cast<std::uint8_t>(chip.vic[reg] | 0xF0);
    case SPRITE_SPRITE: {
        const std::uint8_t value = b.sprite_sprite;
        // put_sprites raises its interrupt only when this kind of latch is zero, so clearing
        // rearms it.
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
            return static_cast<std::uint8_t>(chip.vic[reg] | 0xF0);
        }
        return reg > 0x2E ? 0xFF : chip.vic[reg];
    }
}

void write(State& chip, unsigned reg, std::uint8_t value) {
    Beam& b = chip.beam;
    switch (reg) {
    // Writing a 1 acknowledges that source; 0x01 drops only the raster latch.
    case IRQ: b.irq = static_cast<std::uint8_t>(b.irq & ~value & 0x0F); return;
    case SPRITE_SPRITE:
    case SPRITE_BACKGROUND: return;
    case CONTROL_1:
    case RASTER: {
        // Kept so that rewriting an unchanged compare line does not raise again.
        const std::uint16_t before = raster_compare(chip.vic);
        chip.vic[reg] = value;
        // A compare line set to the current line raises the interrupt at once.
        if (raster_compare(chip.vic) != before && raster_compare(chip.vic) == b.line) {
            raise(b, IRQ_RASTER);
        }
        return;
    }
    case EXPAND_Y:
        chip.vic[reg] = value;
        // A cleared expansion bit forces its flip-flop to 1; set bits leave theirs alone.
        b.expand_flop |= static_cast<std::uint8_t>(~value);
        return;
    default:
        if (reg < 0x2F) {
            chip.vic[reg] = value;
        }
        return;
    }
}

std::vector<std::uint8_t> still(const State& chip, const Memory& memory) {
    State copy{chip.vic, {}, chip.beam};
    // Until the view has been drawn whole: at most two frames.
    for (unsigned cycles = 0; cycles < 2 * FRAME_LINES * LINE_CYCLES; ++cycles) {
        run_cycle(copy, memory);
        if (!copy.pixels.empty() && copy.beam.line == VIEW_TOP_LINE + VIEW_HEIGHT &&
            copy.beam.cycle == 1) {
            break;
        }
    }
    // A member is not moved implicitly on return.
    return std::move(copy.pixels);
}

}  // namespace tovrel::c64::vic
