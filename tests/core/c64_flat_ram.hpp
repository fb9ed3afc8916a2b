// A flat 64 KB bus for running the 6510 without the C64's banking.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/core/file_bytes.hpp"

namespace tovrel::test {

struct FlatRam {
    std::array<std::uint8_t, 65536> bytes{};
    std::uint8_t read(std::uint16_t address) { return bytes[address]; }
    void write(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }
};

// A fixture generated at build time (assembled binaries, ROM images, PRGs).
inline std::vector<std::uint8_t> fixture(const std::string& name) {
    return file_bytes(std::string(TOVREL_FIXTURES) + "/" + name);
}

}  // namespace tovrel::test
