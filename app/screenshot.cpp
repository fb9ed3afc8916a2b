#include "app/screenshot.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tovrel::screenshot {
namespace {

// Stored deflate blocks carry at most this many bytes each.
constexpr std::size_t STORED_BLOCK = 65535;

void put_u16le(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32be(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void put_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put_u32be(out, crc32(std::span(out).subspan(start)));
}

// A zlib stream of stored blocks.
Bytes zlib_stored(std::span<const std::uint8_t> data) {
    Bytes out = {0x78, 0x01};
    std::size_t done = 0;
    do {
        const std::size_t length = std::min(STORED_BLOCK, data.size() - done);
        out.push_back(done + length == data.size() ? 1 : 0);  // BFINAL, BTYPE 00
        put_u16le(out, static_cast<std::uint32_t>(length));
        put_u16le(out, static_cast<std::uint32_t>(~length & 0xFFFFu));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                   data.begin() + static_cast<std::ptrdiff_t>(done + length));
        done += length;
    } while (done < data.size());
    put_u32be(out, adler32(data));
    return out;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            built[n] = c;
        }
        return built;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> data) {
    constexpr std::uint32_t MOD = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % MOD;
        b = (b + a) % MOD;
    }
    return (b << 16) | a;
}

Bytes sharp_rgb(const frame::Frame& frame) {
    const frame::Palette& palette = frame::palette_for(frame.palette_id);
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    Bytes rgb;
    rgb.reserve(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const bool covered =
            i < frame.sprite_on.size() && frame.sprite_on[i] != 0 && i < frame.sprite.size();
        const std::uint8_t index = covered                  ? frame.sprite[i]
                                   : i < frame.index.size() ? frame.index[i]
                                                            : 0;
        const frame::Rgb colour = palette[index & 15u];
        rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
    }
    return rgb;
}

Bytes png(const frame::Frame& frame) {
    const Bytes rgb = sharp_rgb(frame);
    const std::size_t row_bytes = std::size_t{frame.width} * 3;
    Bytes raw;
    raw.reserve((row_bytes + 1) * frame.height);
    for (std::size_t y = 0; y < frame.height; ++y) {
        raw.push_back(0);  // filter: none
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
    }
    Bytes header;
    put_u32be(header, frame.width);
    put_u32be(header, frame.height);
    header.insert(header.end(),
                  {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace tovrel::screenshot
