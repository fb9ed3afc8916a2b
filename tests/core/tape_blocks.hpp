// Tape bytes shared by the tape, recorder and presenter tests: saved blocks,
// TAP and TZX framing, and two small sample tapes that use every block kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace tovrel::spectrum::tape::samples {

using Bytes = std::vector<std::uint8_t>;

// A program header as the ROM saves it: flag, 17 bytes, checksum.
inline Bytes header_block(const std::string& name) {
    Bytes block = {0x00, 0x00};
    std::string padded = name;
    padded.resize(10, ' ');
    block.insert(block.end(), padded.begin(), padded.end());
    block.insert(block.end(), {0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00});
    block.push_back(
        std::accumulate(block.begin(), block.end(), std::uint8_t{0},
                        [](std::uint8_t a, std::uint8_t b) -> std::uint8_t { return a ^ b; }));
    return block;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline Bytes le(std::uint32_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

inline Bytes tap_block(const Bytes& data) {
    return cat({le(static_cast<std::uint32_t>(data.size()), 2), data});
}

inline const Bytes TZX_HEADER = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

inline Bytes tzx(std::initializer_list<Bytes> blocks) {
    Bytes out = TZX_HEADER;
    for (const auto& block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// A valid tape and the prefix lengths of it that are valid tapes too.
struct Sample {
    Bytes file;
    std::set<std::size_t> boundaries;  // prefix lengths that form a whole tape
};

inline Sample sample_tap() {
    Sample s;
    s.boundaries = {0};
    for (const Bytes& block : {header_block("robust"), Bytes{0xFF, 1, 2, 3, 4, 5, 6}}) {
        const Bytes framed = tap_block(block);
        s.file.insert(s.file.end(), framed.begin(), framed.end());
        s.boundaries.insert(s.file.size());
    }
    return s;
}

inline Sample sample_tzx() {
    Sample s;
    s.file = TZX_HEADER;
    s.boundaries = {0, s.file.size()};
    const Bytes blocks[] = {
        cat({{0x10, 0xE8, 0x03, 19, 0}, header_block("robust")}),
        {0x11, 100, 0, 10, 0, 20, 0, 30, 0, 40, 0, 3, 0, 3, 2, 0, 2, 0, 0, 0xFF, 0xA0},
        {0x12, 0xF4, 0x01, 3, 0},
        {0x13, 3, 100, 0, 0, 0, 200, 0},
        {0x14, 30, 0, 40, 0, 0, 0, 0, 1, 0, 0, 0x80},
        {0x15, 10, 0, 1, 0, 4, 2, 0, 0, 0xF0, 0x80},
        {0x20, 2, 0},
        {0x21, 3, 'a', 'b', 'c'},
        {0x22},
        {0x24, 3, 0},
        {0x12, 7, 0, 10, 0},
        {0x25},
        {0x2A, 0, 0, 0, 0},
        {0x2B, 1, 0, 0, 0, 1},
        {0x30, 2, 'h', 'i'},
        {0x31, 5, 1, '!'},
        {0x32, 5, 0, 1, 0x00, 2, 'o', 'k'},
        {0x33, 1, 0, 0, 0},
        {0x35, 'c', 'u', 's', 't', 'o', 'm', ' ', 'i', 'n', 'f', 2, 0, 0, 0, 9, 9},
        {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 0},
    };
    for (const Bytes& block : blocks) {
        s.file.insert(s.file.end(), block.begin(), block.end());
        s.boundaries.insert(s.file.size());
    }
    return s;
}

}  // namespace tovrel::spectrum::tape::samples
