/*
 * Puts the paged layout into its starting state, with a new ROM image and cleared RAM or by
 * resetting the selectors alone, which read(), write() and screen() use to pick banks.
 */
#include "core/spectrum/memory.hpp"

#include <algorithm>

namespace tovrel::spectrum::memory {

std::expected<void, CoreError> install_rom(Memory& memory, std::span<const std::uint8_t> image,
                                           bool model_128) {
    const bool fits = image.size() == BANK_SIZE || (model_128 && image.size() == 2 * BANK_SIZE);
    if (!fits) {
        return std::unexpected(CoreError::unsupported_image("rom", image.size()));
    }
    memory.paged = true;
    std::ranges::fill(memory.ram128, 0x00);
    std::ranges::fill(memory.rom, 0xFF);
    std::ranges::copy(image, memory.rom.begin());
    if (image.size() == BANK_SIZE) {
        // Either value of rom_select now reads the same bytes, never the 0xFF fill.
        std::ranges::copy(image, memory.rom.begin() + BANK_SIZE);
    }
    memory.rom_select = 0;
    memory.bank = 0;
    memory.screen_bank = 5;
    return {};
}

void reset_paging(Memory& memory) {
    if (memory.paged) {
        memory.rom_select = 0;
        memory.bank = 0;
        // Bank 5 is also fixed at 0x4000, so writes there show again.
        memory.screen_bank = 5;
    }
}

}  // namespace tovrel::spectrum::memory
