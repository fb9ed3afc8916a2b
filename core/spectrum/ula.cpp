/*
 * Works out from the time alone which screen byte the floating bus shows; nothing is stored
 * between calls.
 */
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::ula {
namespace {

constexpr std::uint32_t PAPER_LINES = 192;
constexpr std::uint32_t PAPER_TSTATES = 128;  // 16 groups of 8 T-states

}  // namespace

std::uint8_t floating_bus(const memory::Memory& memory, std::uint32_t first_fetch,
                          std::uint32_t line_tstates, std::uint32_t tstate) {
    if (tstate < first_fetch) {
        return 0xFF;
    }
    const std::uint32_t line = (tstate - first_fetch) / line_tstates;
    const std::uint32_t at = (tstate - first_fetch) % line_tstates;
    if (line >= PAPER_LINES || at >= PAPER_TSTATES || (at & 7) >= 4) {
        return 0xFF;
    }
    // Bit 1 picks the second column of the pair and bit 0 the attribute: at = 11 gives column 3
    // and its attribute.
    const std::uint32_t column = (at / 8) * 2 + ((at >> 1) & 1);
    const auto screen = memory.screen();
    if (at & 1) {
        return screen[memory::ATTRIBUTES + (line / 8) * 32 + column];
    }
    return screen[memory::bitmap_row(line) | column];
}

}  // namespace tovrel::spectrum::ula
