#include "core/spectrum/display.hpp"

#include <array>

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
        const std::uint32_t row = memory::bitmap_row(y);
        for (unsigned x = 0; x < 32; ++x) {
            const std::uint8_t attribute = screen[6144 + (y / 8) * 32 + x];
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

std::expected<void, CoreError> frame_from_beam_into(frame::Frame& frame, const beam::Beam& beam) {
    static_assert(beam::WIDTH == SCREEN_WIDTH + 2 * BORDER_SIZE &&
                  beam::HEIGHT == SCREEN_HEIGHT + 2 * BORDER_SIZE);
    if (beam.pixels.size() != beam::PIXELS) {
        return std::unexpected(CoreError::bitmap_length(beam::PIXELS, beam.pixels.size()));
    }
    frame::reset_frame(frame, beam::WIDTH, beam::HEIGHT, 0);
    const std::uint8_t* from = beam.pixels.data();
    std::uint8_t* index = frame.index.data();
    std::uint8_t* luma = frame.luma.data();
    for (std::size_t i = 0; i < beam::PIXELS; ++i) {
        index[i] = from[i] & 15u;
        luma[i] = (from[i] >> 4) & 1u;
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
    return frame::built(
        [&](frame::Frame& frame) { return frame_from_into(frame, memory, border); });
}

}  // namespace tovrel::spectrum::display
