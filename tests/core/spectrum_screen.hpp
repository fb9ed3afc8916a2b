// Reads the Spectrum's screen back as text by matching every 8 × 8 cell
// against the ROM's own font (the CHARS system variable points at it).
#pragma once

#include <string>
#include <vector>

#include "core/spectrum/memory.hpp"
#include "tests/core/file_bytes.hpp"

namespace tovrel::testing_screen {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    return test::file_bytes(path);
}

// 24 lines of 32 characters; '?' where a cell matches no character.
inline std::vector<std::string> screen_text(const spectrum::memory::Memory& memory) {
    // CHARS is stored low byte first and points 256 bytes below the glyph of the space, so a code
    // times 8 indexes it directly: with 0x3C00, code 0x20 is read at 0x3D00.
    const std::uint16_t chars =
        static_cast<std::uint16_t>(memory.read(23606) | (memory.read(23607) << 8));
    const auto screen = memory.screen();
    std::vector<std::string> lines;
    for (unsigned row = 0; row < 24; ++row) {
        std::string line;
        for (unsigned column = 0; column < 32; ++column) {
            char found = '?';
            // The lowest matching code wins and ends the search; an inverted letter matches
            // nothing and stays '?'.
            for (unsigned code = 0x20; code < 0x80 && found == '?'; ++code) {
                bool same = true;
                for (unsigned y = 0; y < 8 && same; ++y) {
                    const unsigned pixel_row = row * 8 + y;
                    // Display memory isn't linear: the line within the cell goes to bits 8-10, the
                    // screen third to bits 11-12 and the row within it to bits 5-7. Row 1, y 1,
                    // column 0 is pixel row 9, giving 0x100 | 0x20 = 0x120.
                    const unsigned offset = ((pixel_row & 7u) << 8) | ((pixel_row & 0xC0u) << 5) |
                                            ((pixel_row & 0x38u) << 2) | column;
                    same = screen[offset] ==
                           memory.read(static_cast<std::uint16_t>(chars + code * 8 + y));
                }
                if (same) {
                    found = static_cast<char>(code);
                }
            }
            line += found;
        }
        lines.push_back(line);
    }
    return lines;
}

// Each line is searched on its own, so text that wraps onto the next row isn't found.
inline bool shows(const spectrum::memory::Memory& memory, const std::string& text) {
    for (const auto& line : screen_text(memory)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tovrel::testing_screen
