/*
 * Builds Frames along two routes. Still pictures copy bitmap, attributes and border colours into a
 * Content that frame::compose_into turns into a frame; the beam's picture already includes its
 * border, so its cells are expanded straight into the frame's index and luma planes, eight pixels
 * at a time. The _into functions fill the caller's frame, and the two that return a Frame wrap
 * them.
 */
#include "core/spectrum/display.hpp"

#include <array>
#include <cstring>

namespace tovrel::spectrum::display {

std::expected<void, CoreError> frame_with_border_into(frame::Frame& frame,
                                                      const memory::Memory& memory,
                                                      std::span<const std::uint8_t> border,
                                                      std::uint8_t flash_phase) {
    const std::span<const std::uint8_t> screen = memory.screen();
    frame::Content content;
    content.bitmap.resize(6144);
    content.attributes.resize(6144);
    for (unsigned y = 0; y < SCREEN_HEIGHT; ++y) {
        // Screen memory keeps the bitmap lines out of order, so bitmap_row finds line y; row | x
        // equals row + x only because the row's low five bits are 0.
        const std::uint32_t row = memory::bitmap_row(y);
        for (unsigned x = 0; x < 32; ++x) {
            const std::uint8_t attribute = screen[memory::ATTRIBUTES + (y / 8) * 32 + x];
            content.bitmap[y * 32 + x] = screen[row | x];
            content.attributes[y * 32 + x] = frame::Attribute{
                .bright = static_cast<std::uint8_t>((attribute >> 6) & 1),
                .flash = static_cast<std::uint8_t>(attribute >> 7),
                .ink = static_cast<std::uint8_t>(attribute & 7),
                .paper = static_cast<std::uint8_t>((attribute >> 3) & 7),
            };
        }
    }
    content.border_lines.assign(border.begin(), border.end());
    content.width = SCREEN_WIDTH;
    content.height = SCREEN_HEIGHT;
    content.border_size = BORDER_SIZE;
    content.flash_phase = flash_phase;
    content.palette_id = 0;
    return frame::compose_into(frame, content);
}

std::expected<void, CoreError> frame_from_into(frame::Frame& frame, const memory::Memory& memory,
                                               std::uint8_t border, std::uint8_t flash_phase) {
    std::array<std::uint8_t, BORDER_LINES> lines;
    lines.fill(border & 7);
    return frame_with_border_into(frame, memory, lines, flash_phase);
}

std::expected<void, CoreError> frame_from_beam_into(frame::Frame& frame,
                                                    const beam::Picture& picture) {
    static_assert(beam::WIDTH == SCREEN_WIDTH + 2 * BORDER_SIZE &&
                  beam::HEIGHT == SCREEN_HEIGHT + 2 * BORDER_SIZE);
    // Checked before the frame is touched, so a refused picture leaves it as it was.
    if (picture.bitmap.size() != beam::CELLS || picture.colours.size() != beam::CELLS) {
        return std::unexpected(CoreError::bitmap_length(beam::CELLS, picture.bitmap.size()));
    }
    constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;
    frame::reset_frame(frame, beam::WIDTH, beam::HEIGHT, 0);
    std::uint8_t* index = frame.index.data();
    std::uint8_t* luma = frame.luma.data();
    for (std::size_t cell = 0; cell < beam::CELLS; ++cell, index += 8, luma += 8) {
        const unsigned colours = picture.colours[cell];
        // Bit 6 moves down to bit 3 and lifts both colours by 8: 0x46 gives ink 6 + 8 = 14 and
        // paper 0 + 8 = 8.
        const unsigned bright = (colours >> 3) & 8u;
        const std::uint64_t ink = (colours & 7u) | bright;
        const std::uint64_t paper = ((colours >> 3) & 7u) | bright;
        std::uint64_t lit;
        std::memcpy(&lit, frame::BIT_BYTES[picture.bitmap[cell]].data(), 8);
        // lit holds 0 or 1 in each byte, so the product turns each 1 into 0xFF with no carry into
        // its neighbour, a mask that picks ink or paper per pixel. Words enter and leave by
        // memcpy, so the host's byte order doesn't matter.
        const std::uint64_t inked = lit * 0xFF;
        const std::uint64_t word = (ink * EVERY_BYTE & inked) | (paper * EVERY_BYTE & ~inked);
        std::memcpy(index, &word, 8);
        std::memcpy(luma, &lit, 8);
    }
    frame.previous.assign(frame.index.begin(), frame.index.end());
    return {};
}

std::expected<frame::Frame, CoreError> frame_with_border(const memory::Memory& memory,
                                                         std::span<const std::uint8_t> border,
                                                         std::uint8_t flash_phase) {
    return frame::built([&](frame::Frame& frame) {
        return frame_with_border_into(frame, memory, border, flash_phase);
    });
}

std::expected<frame::Frame, CoreError> frame_from(const memory::Memory& memory,
                                                  std::uint8_t border) {
    // flash_phase keeps its default of 0, so flashing cells show their ink and paper unswapped.
    return frame::built(
        [&](frame::Frame& frame) { return frame_from_into(frame, memory, border); });
}

}  // namespace tovrel::spectrum::display
