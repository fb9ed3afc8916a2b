/*
 * Composes one frame for each palette, encodes it with png(), decodes the file with libpng and
 * checks size and pixels. Comparing with sharp_rgb tests the encoding alone, since both sides
 * start from the same pixels; the fixed hash also catches a change in sharp_rgb or in the
 * composing.
 */
#include "app/screenshot.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>

namespace tovrel::screenshot {
namespace {

// A frame that shows every colour of its palette in picture, border and (for
// the C64) a sprite that hangs over the border's edge.
frame::Frame sample_frame(std::uint16_t width, std::uint16_t height, std::uint16_t border,
                          std::uint8_t palette_id) {
    frame::Content content;
    content.width = width;
    content.height = height;
    content.border_size = border;
    content.palette_id = palette_id;
    // One bitmap byte and one attribute entry cover eight pixels of a single line: 256 by 192
    // gives 32 * 192 = 6144 of each.
    const std::size_t cells = std::size_t{width} / 8 * height;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t x = i % (width / 8);
        const std::size_t y = i / (width / 8);
        content.bitmap.push_back(static_cast<std::uint8_t>(x * 7 + y * 13));
        content.attributes.push_back({static_cast<std::uint8_t>(y / 8 % 2), 0,
                                      static_cast<std::uint8_t>(x % 8),
                                      static_cast<std::uint8_t>((x / 8 + y) % 8)});
    }
    for (std::size_t line = 0; line < height + 2u * border; ++line) {
        content.border_lines.push_back(
            static_cast<std::uint8_t>(line / 4 % 16 & (palette_id ? 15 : 7)));
    }
    if (palette_id == 1) {
        frame::Sprite sprite{{}, {}, -12, 40, 24, 21};
        // Runs through colours 0 to 15 and then one NO_SPRITE pixel. As 17 does not divide the
        // width of 24, the gaps shift from row to row.
        for (std::size_t i = 0; i < 24u * 21u; ++i) {
            sprite.pixels.push_back(i % 17 == 16 ? frame::NO_SPRITE
                                                 : static_cast<std::uint8_t>(i % 17));
            sprite.luma.push_back(1);
        }
        content.sprites.push_back(std::move(sprite));
    }
    auto composed = frame::compose(content);
    EXPECT_TRUE(composed) << to_string(composed.error());
    return composed ? std::move(*composed) : frame::Frame{};
}

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgb;
};

Decoded decode(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded decoded;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        ADD_FAILURE() << image.message;
        return decoded;
    }
    // The format must be set before PNG_IMAGE_SIZE, which counts bytes from it: three a pixel, so
    // 288 * 224 * 3 = 193536.
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << image.message;
    }
    decoded.width = image.width;
    decoded.height = image.height;
    return decoded;
}

// The product wraps modulo 2^64, as FNV-1a requires.
std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001B3u;
    }
    return hash;
}

TEST(Screenshot, DecodesToTheSharpPixels) {
    struct Case {
        std::string name;
        frame::Frame frame;
        std::uint32_t width;
        std::uint32_t height;
        std::uint64_t pixels;  // FNV-1a of the decoded RGB
    };
    const Case cases[] = {
        {"spectrum", sample_frame(256, 192, 16, 0), 288, 224, 0x553CBE7D2676625Du},
        {"c64", sample_frame(320, 200, 32, 1), 384, 264, 0x70C1CE0427502A86u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = png(c.frame);
        ASSERT_TRUE(file) << file.error();
        const Decoded decoded = decode(*file);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.rgb, sharp_rgb(c.frame));
        EXPECT_EQ(fnv1a(decoded.rgb), c.pixels) << std::hex << fnv1a(decoded.rgb);
    }
}

}  // namespace
}  // namespace tovrel::screenshot
