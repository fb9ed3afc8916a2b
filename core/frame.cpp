/*
 * Builds frames from ready palette indexes or from a 1-bit bitmap with attributes, and sizes,
 * clears and crops them. Both builders take the same path: they check sizes, lengths and palette
 * values, then call build, which resets the frame, lays down the border lines and has a callback
 * paint the picture rows. The bitmap path then draws its sprites into planes of their own, so the
 * base picture survives beneath them. All checks come before the first write, which is what leaves
 * the caller's frame untouched on a refusal.
 */
#include "core/frame.hpp"

#include <algorithm>
#include <cstring>

namespace tovrel::frame {
namespace {

constexpr std::uint8_t MAX_INDEX = 15;

// The first value above 15, if any.
std::expected<void, CoreError> check_indexes(std::span<const std::uint8_t> values) {
    const auto bad = std::ranges::find_if(values, [](std::uint8_t v) { return v > MAX_INDEX; });
    if (bad != values.end()) {
        return std::unexpected(CoreError::palette_index(*bad));
    }
    return {};
}

// Zero is tested first because 0 % 8 is 0 and would pass as a valid width. The multiple of 8 lets
// a bitmap row be whole bytes.
std::expected<void, CoreError> check_size(std::uint16_t width, std::uint16_t height) {
    if (width == 0 || height == 0) {
        return std::unexpected(CoreError::zero_size());
    }
    if (width % 8 != 0) {
        return std::unexpected(CoreError::width_not_multiple_of_8(width));
    }
    return {};
}

// Sizes with the border wrap in 16 bits, like the border-line count they must match.
std::uint16_t with_border(std::uint16_t size, std::uint16_t border_size) {
    // A height of 192 with a border of 16 gives 224. A width of 65528 with the same border gives
    // 65560, which wraps to 24.
    return static_cast<std::uint16_t>(size + 2 * border_size);
}

// Sizes and clears the frame (reusing its planes' storage), fills `index`
// from the border lines and lets `paint_row(y, index, luma, count)` write the
// first `count` pixels of picture row y, then copies `index` into `previous`.
// Bounds are compared in 32 bits so that a wrapped frame size never reaches
// outside the picture.
template <typename PaintRow>
void build(Frame& frame, std::uint16_t width, std::uint16_t height, std::uint16_t border_size,
           std::span<const std::uint8_t> border_lines, std::uint8_t palette_id,
           PaintRow paint_row) {
    // The reset also zeroes luma, which is why border pixels need no luma write below.
    reset_frame(frame, with_border(width, border_size), with_border(height, border_size),
                palette_id);
    const std::uint32_t frame_w = frame.width;
    const std::uint32_t border = border_size;
    // For the width that wrapped to 24 with border 16, right is 24 and count is 8, so only eight
    // pixels of each picture row are painted. A frame narrower than its border gives count 0 and
    // shows border alone.
    const std::uint32_t right = std::min(border + width, frame_w);
    const std::uint32_t count = right > border ? right - border : 0;
    for (std::uint32_t row = 0; row < frame.height; ++row) {
        std::uint8_t* const line = frame.index.data() + std::size_t{row} * frame_w;
        // The whole row gets the border colour and the picture is painted over its middle. Callers
        // must have checked that border_lines holds one entry per frame row, as nothing here does.
        std::memset(line, border_lines[row], frame_w);
        if (row < border || row >= border + height || count == 0) {
            continue;
        }
        const std::size_t at = std::size_t{row} * frame_w + border;
        paint_row(row - border, frame.index.data() + at, frame.luma.data() + at, count);
    }
    // Without an earlier frame to compare with, the picture serves as its own predecessor.
    frame.previous.assign(frame.index.begin(), frame.index.end());
}

// Multiplying a byte by this repeats it in all eight bytes of a word: 0x0A becomes
// 0x0A0A0A0A0A0A0A0A.
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;

// Bright 1 with colour 2 gives 8 + 2 = 10. Masking the colour to three bits keeps it from spilling
// into the bright bit.
std::uint8_t colour_index(const Attribute& a, std::uint8_t colour) {
    return static_cast<std::uint8_t>((a.bright << 3) | (colour & 7));
}

// One 8 × 1 cell: the index and luma of its eight pixels, a word at a time.
void put_cell(std::uint8_t* index, std::uint8_t* luma, std::uint8_t bits, const Attribute& a,
              std::uint8_t flash_phase) {
    // Luma takes the stored bits, not the flashed ones, so it stays the same in both flash phases.
    std::memcpy(luma, BIT_BYTES[bits].data(), 8);
    const std::uint8_t shown = ((a.flash & flash_phase) & 1u) != 0 ? ~bits : bits;
    std::uint64_t inked;
    std::memcpy(&inked, BIT_BYTES[shown].data(), 8);
    // Each byte of inked is 0 or 1, so the product turns it into 0x00 or 0xFF with no carry into
    // its neighbour. The mask then picks ink or paper per pixel. Words are loaded and stored by
    // memcpy in the same byte order, so the result does not depend on endianness.
    const std::uint64_t mask = inked * 0xFF;
    const std::uint64_t word = (colour_index(a, a.ink) * EVERY_BYTE & mask) |
                               (colour_index(a, a.paper) * EVERY_BYTE & ~mask);
    std::memcpy(index, &word, 8);
}

// The single-pixel counterpart of put_cell; the two must agree on colour, flash and luma. Pixel x
// = 10 lies in the row's second cell at bit 7 - 2 = 5. Flash inverts the choice of ink or paper
// but not the returned luma bit.
Pixel decode(const Content& content, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t cell = y * (content.width / 8u) + x / 8;
    const auto bit = static_cast<std::uint8_t>((content.bitmap[cell] >> (7 - x % 8)) & 1);
    const Attribute& a = content.attributes[cell];
    const bool ink = ((bit ^ (a.flash & content.flash_phase)) & 1) != 0;
    return Pixel{colour_index(a, ink ? a.ink : a.paper), bit};
}

std::expected<void, CoreError> check_sprites(const std::vector<Sprite>& sprites) {
    for (const Sprite& s : sprites) {
        // Widened before multiplying, so the product of two 16-bit sizes cannot overflow. A sprite
        // with a zero side passes with empty planes and draws nothing.
        const std::uint64_t size = std::uint64_t{s.width} * s.height;
        if (s.pixels.size() != size) {
            return std::unexpected(CoreError::sprite_pixels_length(size, s.pixels.size()));
        }
        if (s.luma.size() != size) {
            return std::unexpected(CoreError::sprite_luma_length(size, s.luma.size()));
        }
    }
    // Pixel values are checked before drawing, in drawing order, so that a bad
    // sprite fails with the same error without building a frame first.
    for (const Sprite& s : sprites) {
        for (std::uint8_t v : s.pixels) {
            // Values 0 to 15 and the transparent 255 pass; 16 to 254 are refused.
            if (v != NO_SPRITE && v > MAX_INDEX) {
                return std::unexpected(CoreError::palette_index(v));
            }
        }
    }
    return {};
}

// Clips against the whole frame, border included, so a sprite may cover the border. With border 16
// and x = -20, columns 0 to 3 fall at -4 to -1 and are skipped. Later sprites overwrite earlier
// ones, while transparent pixels leave what is there.
void draw_sprite(Frame& frame, const Sprite& s, std::int32_t border_size) {
    for (std::int32_t r = 0; r < s.height; ++r) {
        const std::int32_t fy = border_size + s.y + r;
        if (fy < 0 || fy >= frame.height) {
            continue;
        }
        for (std::int32_t c = 0; c < s.width; ++c) {
            const std::int32_t fx = border_size + s.x + c;
            const auto from = static_cast<std::size_t>(r) * s.width + static_cast<std::size_t>(c);
            const std::uint8_t v = s.pixels[from];
            if (v == NO_SPRITE || fx < 0 || fx >= frame.width) {
                continue;
            }
            const auto p =
                static_cast<std::size_t>(fy) * frame.width + static_cast<std::size_t>(fx);
            frame.sprite[p] = v;
            frame.sprite_on[p] = 1;
            frame.sprite_luma[p] = s.luma[from];
        }
    }
}

}  // namespace

Frame empty_frame(std::uint16_t width, std::uint16_t height, std::uint8_t palette_id) {
    Frame frame;
    reset_frame(frame, width, height, palette_id);
    return frame;
}

Frame cropped(const Frame& frame, std::uint16_t margin) {
    // Returning early here keeps the subtractions below positive. A 288 × 224 frame with margin 16
    // becomes 256 × 192; with margin 112 nothing would remain of its height, so it comes back
    // whole.
    if (margin == 0 || 2u * margin >= frame.width || 2u * margin >= frame.height) {
        return frame;
    }
    Frame out;
    out.width = static_cast<std::uint16_t>(frame.width - 2 * margin);
    out.height = static_cast<std::uint16_t>(frame.height - 2 * margin);
    out.palette_id = frame.palette_id;
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    const auto crop = [&](const Bytes& from, Bytes& to) {
        // A plane whose size does not match the frame is left empty in the result, since its rows
        // could not be located.
        if (from.size() != pixels) {
            return;
        }
        to.reserve(std::size_t{out.width} * out.height);
        for (std::size_t y = margin; y < std::size_t{frame.height} - margin; ++y) {
            const auto row = from.begin() + static_cast<std::ptrdiff_t>(y * frame.width + margin);
            to.insert(to.end(), row, row + out.width);
        }
    };
    // Pointers to members let one crop serve all planes. A plane added to Frame has to be listed
    // here too, or it is lost when cropping.
    static constexpr Bytes Frame::*PLANES[] = {
        &Frame::index,       &Frame::luma,  &Frame::sprite,  &Frame::sprite_on,
        &Frame::sprite_luma, &Frame::blend, &Frame::previous};
    for (Bytes Frame::*plane : PLANES) {
        crop(frame.*plane, out.*plane);
    }
    return out;
}

void size_frame(Frame& frame, std::uint16_t width, std::uint16_t height, std::uint8_t palette_id) {
    // Even 65535 × 65535 fits in 32 unsigned bits, whereas plain 16-bit operands would be
    // multiplied as signed int.
    const std::uint32_t pixels = std::uint32_t{width} * height;
    // Resizing keeps old bytes, so until the painter has written these three planes they may show
    // the last frame. The sprite and blend planes below are refilled in full, because sprites
    // touch only the pixels they cover.
    frame.index.resize(pixels);
    frame.luma.resize(pixels);
    frame.previous.resize(pixels);
    frame.sprite.assign(pixels, NO_SPRITE);
    frame.sprite_on.assign(pixels, 0);
    frame.sprite_luma.assign(pixels, 0);
    frame.blend.assign(pixels, 0);
    frame.width = width;
    frame.height = height;
    frame.palette_id = palette_id;
}

void reset_frame(Frame& frame, std::uint16_t width, std::uint16_t height, std::uint8_t palette_id) {
    size_frame(frame, width, height, palette_id);
    std::ranges::fill(frame.index, 0);
    std::ranges::fill(frame.luma, 0);
    std::ranges::fill(frame.previous, 0);
}

std::expected<void, CoreError> frame_from_indexes_into(Frame& frame, std::uint16_t width,
                                                       std::uint16_t height,
                                                       std::uint16_t border_size,
                                                       std::span<const std::uint8_t> border_lines,
                                                       std::span<const std::uint8_t> indexes,
                                                       std::uint8_t palette_id) {
    if (auto ok = check_size(width, height); !ok) {
        return std::unexpected(ok.error());
    }
    const std::uint32_t pixels = std::uint32_t{width} * height;
    if (indexes.size() != pixels) {
        return std::unexpected(CoreError::bitmap_length(pixels, indexes.size()));
    }
    if (auto ok = check_indexes(indexes); !ok) {
        return std::unexpected(ok.error());
    }
    // Must wrap exactly as the frame height in build does, since build reads one border entry per
    // frame row.
    const std::uint16_t lines = with_border(height, border_size);
    if (border_lines.size() != lines) {
        return std::unexpected(CoreError::border_length(lines, border_lines.size()));
    }
    if (auto ok = check_indexes(border_lines); !ok) {
        return std::unexpected(ok.error());
    }
    build(frame, width, height, border_size, border_lines, palette_id,
          [&](std::uint32_t y, std::uint8_t* index, std::uint8_t* luma, std::uint32_t count) {
              // Rows are stepped by the full picture width even when count is smaller, so a
              // cut-off row does not shift the next one.
              const std::uint8_t* from = indexes.data() + std::size_t{y} * width;
              std::memcpy(index, from, count);
              for (std::uint32_t x = 0; x < count; ++x) {
                  luma[x] = from[x] != 0 ? 1 : 0;
              }
          });
    return {};
}

std::expected<Frame, CoreError> frame_from_indexes(std::uint16_t width, std::uint16_t height,
                                                   std::uint16_t border_size,
                                                   std::span<const std::uint8_t> border_lines,
                                                   std::span<const std::uint8_t> indexes,
                                                   std::uint8_t palette_id) {
    return built([&](Frame& frame) {
        return frame_from_indexes_into(frame, width, height, border_size, border_lines, indexes,
                                       palette_id);
    });
}

std::expected<void, CoreError> compose_into(Frame& frame, const Content& content) {
    if (auto ok = check_size(content.width, content.height); !ok) {
        return std::unexpected(ok.error());
    }
    // One bitmap byte covers eight pixels of one row, so 256 × 192 needs 32 × 192 = 6144 bytes and
    // as many attributes. Colour is thus given per 8 × 1 cell.
    const std::uint32_t cells = std::uint32_t{content.width} / 8 * content.height;
    if (content.bitmap.size() != cells) {
        return std::unexpected(CoreError::bitmap_length(cells, content.bitmap.size()));
    }
    if (content.attributes.size() != cells) {
        return std::unexpected(CoreError::attribute_length(cells, content.attributes.size()));
    }
    const std::uint16_t lines = with_border(content.height, content.border_size);
    if (content.border_lines.size() != lines) {
        return std::unexpected(CoreError::border_length(lines, content.border_lines.size()));
    }
    if (auto ok = check_indexes(content.border_lines); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_sprites(content.sprites); !ok) {
        return std::unexpected(ok.error());
    }
    const std::uint32_t columns = content.width / 8u;
    build(frame, content.width, content.height, content.border_size, content.border_lines,
          content.palette_id,
          [&](std::uint32_t y, std::uint8_t* index, std::uint8_t* luma, std::uint32_t count) {
              // Whole cells go through put_cell, which writes eight bytes at once and would
              // overrun a shorter remainder.
              const std::uint32_t cells = count / 8;
              for (std::uint32_t cell = 0; cell < cells; ++cell) {
                  const std::uint32_t at = y * columns + cell;
                  put_cell(index + 8 * cell, luma + 8 * cell, content.bitmap[at],
                           content.attributes[at], content.flash_phase);
              }
              // A remainder arises only when the frame width has wrapped: width 65528 with border
              // 10 gives a frame 12 wide and a count of 2. Those pixels are decoded singly.
              for (std::uint32_t x = cells * 8; x < count; ++x) {
                  const Pixel pixel = decode(content, x, y);
                  index[x] = pixel.index;
                  luma[x] = pixel.luma;
              }
          });
    // Has to follow build, whose reset clears the sprite planes.
    for (const Sprite& sprite : content.sprites) {
        draw_sprite(frame, sprite, content.border_size);
    }
    return {};
}

std::expected<Frame, CoreError> compose(const Content& content) {
    return built([&](Frame& frame) { return compose_into(frame, content); });
}

}  // namespace tovrel::frame
