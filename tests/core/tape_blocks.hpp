// Saved-block bytes shared by the tape and recorder tests.
#pragma once

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace tovrel::tape::samples {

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

}  // namespace tovrel::tape::samples
