// Spectrum memory: the 64 KB address space in its two layouts.
//
// Flat: 48 KB of RAM at 0x4000-0xFFFF and nothing (reads 0xFF) below, used by
// the built-in start program. Paged: two 16 KB ROM halves and eight 16 KB RAM
// banks as on the 128K model, used by both models as soon as a ROM is loaded
// (the 48K model simply never pages).
//
//   memory::Memory memory;                          // flat layout, RAM zero
//   memory::install_rom(memory, image, false);      // paged layout, ROM in place
//   memory.write(0x4000, 0xFF); memory.read(0x4000);
//
// Left out: contention, the floating bus and the +2A/+3 special paging modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace tovrel::spectrum::memory {

inline constexpr std::size_t BANK_SIZE = 16384;
inline constexpr std::size_t SCREEN_SIZE = 6912;
inline constexpr std::uint32_t ATTRIBUTES = 6144;  // where the attributes start in the screen

// Where pixel row y (0-191) of the bitmap starts in the screen: the thirds,
// character rows and pixel rows are interleaved.
constexpr std::uint32_t bitmap_row(std::uint32_t y) {
    return ((y & 7u) << 8) | ((y & 0xC0u) << 5) | ((y & 0x38u) << 2);
}

struct Memory {
    std::vector<std::uint8_t> ram48 = std::vector<std::uint8_t>(3 * BANK_SIZE, 0x00);
    std::vector<std::uint8_t> ram128 = std::vector<std::uint8_t>(8 * BANK_SIZE, 0x00);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(2 * BANK_SIZE, 0xFF);
    std::uint8_t rom_select = 0;   // ROM half at 0x0000 (0 or 1)
    std::uint8_t bank = 0;         // RAM bank at 0xC000 (0-7)
    std::uint8_t screen_bank = 5;  // bank the display reads (5 or 7)
    bool paged = false;

    // Runs on every instruction fetch and operand: kept inline and branch-light.
    // The masks only guard against out-of-range values written into the fields.
    std::uint8_t read(std::uint16_t address) const {
        if (!paged) {
            return address < 0x4000 ? 0xFF : ram48[address - 0x4000];
        }
        if (address < 0x4000) {
            return rom[(rom_select & 1u) * BANK_SIZE + address];
        }
        return ram128[ram_offset(address)];
    }

    // Below 0x4000 nothing changes: the ROM is read-only and the flat layout
    // has nothing there.
    void write(std::uint16_t address, std::uint8_t value) {
        if (address < 0x4000) {
            return;
        }
        if (paged) {
            ram128[ram_offset(address)] = value;
        } else {
            ram48[address - 0x4000] = value;
        }
    }

    // The 6912 bytes (bitmap then attributes) the display shows.
    std::span<const std::uint8_t> screen() const {
        if (paged) {
            return std::span(ram128).subspan((screen_bank & 7u) * BANK_SIZE, SCREEN_SIZE);
        }
        return std::span(ram48).first(SCREEN_SIZE);
    }

    // Offset in ram128 of an address at 0x4000 or above (paged layout).
    std::size_t ram_offset(std::uint16_t address) const {
        static constexpr std::uint8_t fixed[4] = {0, 5, 2, 0};
        const unsigned slot = address >> 14;
        const unsigned which = slot == 3 ? (bank & 7u) : fixed[slot];
        return which * BANK_SIZE + (address & 0x3FFFu);
    }
};

// Switches to the paged layout with the ROM image in place: RAM cleared, the
// ROM filled with 0xFF and then the image, a 16 KB image in both halves, paging
// registers reset. Accepts 16384 bytes, or with model_128 also 32768;
// otherwise refuses with the "rom" length error and changes nothing.
std::expected<void, CoreError> install_rom(Memory& memory, std::span<const std::uint8_t> image,
                                           bool model_128);

// The paging registers as after a reset (paged layout only; RAM survives).
void reset_paging(Memory& memory);

}  // namespace tovrel::spectrum::memory
