// A whole file's bytes (or text), read with C stdio (which every build of the tests
// has, the WebAssembly one too); empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovrel::test {

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        std::fclose(file);
    }
    return bytes;
}

// The same as text.
inline std::string file_text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace tovrel::test
