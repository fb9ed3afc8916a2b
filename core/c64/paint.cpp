#include "core/c64/paint.hpp"

#include <algorithm>
#include <cstring>

#include "core/c64/vic/chip.hpp"

namespace tovrel::c64::paint {
namespace {

static_assert(vic::VIEW_WIDTH == PICTURE_WIDTH + 2 * BORDER_SIZE);
static_assert(vic::VIEW_HEIGHT == PICTURE_HEIGHT + 2 * BORDER_SIZE);

// Index and luma planes from the view's bytes: luma is 1 where a lit pixel
// is not border (a colour plus 15 reaches bit 4 unless the colour is 0).
// `previous` is the index plane again.
void fill(tovrel::frame::Frame& frame, const std::vector<std::uint8_t>& view) {
    // Every byte of the index, luma and previous planes is written below.
    tovrel::frame::size_frame(frame, vic::VIEW_WIDTH, vic::VIEW_HEIGHT, C64_PALETTE_ID);
    static_assert(vic::BORDER_PIXEL == 0x10);
    // Sixteen pixels at a time as a vector of bytes (the compiler's vector
    // type, plain code where the processor has no vector unit).
    using Pixels = std::uint8_t __attribute__((vector_size(16)));
    std::uint8_t* index = frame.index.data();
    std::uint8_t* luma = frame.luma.data();
    std::uint8_t* previous = frame.previous.data();
    const std::size_t count = std::min(view.size(), frame.index.size());
    std::size_t i = 0;
    for (; i + sizeof(Pixels) <= count; i += sizeof(Pixels)) {
        Pixels pixels;
        std::memcpy(&pixels, view.data() + i, sizeof pixels);
        const Pixels colours = pixels & 15;
        const Pixels lit = ((colours + 15) >> 4) & ~(pixels >> 4) & 1;
        std::memcpy(index + i, &colours, sizeof colours);
        std::memcpy(previous + i, &colours, sizeof colours);
        std::memcpy(luma + i, &lit, sizeof lit);
    }
    for (; i < count; ++i) {
        const auto colour = static_cast<std::uint8_t>(view[i] & 15);
        index[i] = colour;
        previous[i] = colour;
        luma[i] = static_cast<std::uint8_t>(((colour + 15) >> 4) & ~(view[i] >> 4) & 1);
    }
    std::fill(frame.index.begin() + static_cast<std::ptrdiff_t>(count), frame.index.end(), 0);
    std::fill(frame.luma.begin() + static_cast<std::ptrdiff_t>(count), frame.luma.end(), 0);
    std::fill(frame.previous.begin() + static_cast<std::ptrdiff_t>(count), frame.previous.end(), 0);
}

}  // namespace

std::vector<std::uint8_t> picture(const board::Board& board) {
    const std::vector<std::uint8_t> view = vic::still(board, board.vic_memory());
    std::vector<std::uint8_t> window(std::size_t{PICTURE_WIDTH} * PICTURE_HEIGHT);
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            window[y * PICTURE_WIDTH + x] =
                view[(y + BORDER_SIZE) * vic::VIEW_WIDTH + x + BORDER_SIZE] & 15;
        }
    }
    return window;
}

std::expected<void, CoreError> frame_into(tovrel::frame::Frame& frame,
                                          const machine::Machine& machine) {
    const board::Board& board = machine.map;
    if (board.pixels.empty()) {
        fill(frame, vic::still(board, board.vic_memory()));
    } else {
        fill(frame, board.pixels);
    }
    return {};
}

std::expected<tovrel::frame::Frame, CoreError> frame(const machine::Machine& machine) {
    return tovrel::frame::built(
        [&](tovrel::frame::Frame& frame) { return frame_into(frame, machine); });
}

}  // namespace tovrel::c64::paint
