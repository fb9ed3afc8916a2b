/*
 * Encodes float samples as a WAV image in memory and writes byte buffers to disk. The encoder
 * appends each field through the little-endian helpers, so the bytes do not depend on the host's
 * byte order. Writing is a separate step that takes any bytes and turns the optional error of
 * files::write into an expected.
 */
#include "run/output.hpp"

#include <cstring>
#include <string_view>
#include <utility>

#include "app/files.hpp"

namespace tovrel::output {
namespace {

void put_u16le(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32le(Bytes& out, std::uint32_t value) {
    put_u16le(out, value & 0xFFFFu);
    put_u16le(out, value >> 16);
}

void put_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Bytes wav(std::span<const float> samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    Bytes out;
    put_text(out, "RIFF");
    // Counts everything after this field. Two samples give data_bytes 8 and 4 + 26 + 12 + 16 = 58,
    // in a file of 66 bytes.
    put_u32le(out, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    put_text(out, "WAVE");
    put_text(out, "fmt ");
    put_u32le(out, 18);
    put_u16le(out, 3);  // IEEE float
    put_u16le(out, 1);  // mono
    put_u32le(out, WAV_RATE);
    put_u32le(out, WAV_RATE * sizeof(float));
    put_u16le(out, sizeof(float));
    put_u16le(out, 32);
    put_u16le(out, 0);  // no extension
    put_text(out, "fact");
    put_u32le(out, 4);
    put_u32le(out, static_cast<std::uint32_t>(samples.size()));
    put_text(out, "data");
    put_u32le(out, data_bytes);
    for (const float sample : samples) {
        std::uint32_t bits = 0;
        // Copies the bit pattern unconverted: 1.0f is 0x3F800000, stored as 00 00 80 3F.
        std::memcpy(&bits, &sample, sizeof bits);
        put_u32le(out, bits);
    }
    return out;
}

std::expected<void, std::string> write_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes) {
    if (auto failed = files::write(path, bytes)) {
        return std::unexpected(std::move(*failed));
    }
    return {};
}

}  // namespace tovrel::output
