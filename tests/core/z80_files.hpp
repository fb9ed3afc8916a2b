// Writes .z80 snapshots of a machine state for the tests: version 1 (stored or
// compressed, with its end marker) and versions 2 and 3 with 16 KB pages, each
// page compressed or stored.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/z80/z80.hpp"

namespace tovrel::z80_files {

using Bytes = std::vector<std::uint8_t>;

// ED ED n b for runs of five or more (two or more of ED); the byte after a
// lone ED is written as it is.
inline Bytes compress(const std::uint8_t* data, std::size_t size) {
    Bytes out;
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t b = data[i];
        std::size_t run = 1;
        while (i + run < size && data[i + run] == b && run < 255) {
            ++run;
        }
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
            i += run;
            continue;
        }
        out.push_back(b);
        ++i;
        if (b == 0xED && i < size) {
            out.push_back(data[i++]);
        }
    }
    return out;
}

// The 30-byte header; PC 0 marks versions 2 and 3.
inline Bytes header(const z80::Z80& c, std::uint8_t border, bool compressed, std::uint16_t pc) {
    const auto lo = [](std::uint16_t w) { return static_cast<std::uint8_t>(w); };
    const auto hi = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
    const std::uint8_t flags =
        static_cast<std::uint8_t>((c.r >> 7) | ((border & 7) << 1) | (compressed ? 0x20 : 0));
    return {c.a,
            c.f,
            c.c,
            c.b,
            c.l,
            c.h,
            lo(pc),
            hi(pc),
            lo(c.sp),
            hi(c.sp),
            c.i,
            c.r,
            flags,
            c.e,
            c.d,
            c.c_alt,
            c.b_alt,
            c.e_alt,
            c.d_alt,
            c.l_alt,
            c.h_alt,
            c.a_alt,
            c.f_alt,
            lo(c.iy),
            hi(c.iy),
            lo(c.ix),
            hi(c.ix),
            static_cast<std::uint8_t>(c.iff1 ? 1 : 0),
            static_cast<std::uint8_t>(c.iff2 ? 1 : 0),
            static_cast<std::uint8_t>(c.im & 3)};
}

// Version 1 from the 48 KB at 0x4000-0xFFFF.
inline Bytes version_1(const z80::Z80& c, std::uint8_t border, const Bytes& ram48,
                       bool compressed) {
    Bytes file = header(c, border, compressed, c.pc);
    const Bytes body = compressed ? compress(ram48.data(), ram48.size()) : ram48;
    file.insert(file.end(), body.begin(), body.end());
    if (compressed) {
        file.insert(file.end(), {0x00, 0xED, 0xED, 0x00});
    }
    return file;
}

struct Page {
    std::uint8_t number = 0;
    const std::uint8_t* data = nullptr;  // 16384 bytes
    bool stored = false;                 // kept uncompressed (length 0xFFFF)
};

struct Extra {
    std::uint16_t length = 23;  // 23 version 2, 54 or 55 version 3
    std::uint8_t hardware = 0;
    std::uint8_t paging = 0;
    std::uint8_t flags = 0;  // byte 37: bit 7 modifies the hardware
    std::uint8_t ay_latch = 0;
    std::array<std::uint8_t, 16> ay{};
};

inline Bytes paged(const z80::Z80& c, std::uint8_t border, const Extra& extra,
                   const std::vector<Page>& pages) {
    Bytes file = header(c, border, false, 0);
    Bytes more(2 + extra.length, 0);
    more[0] = static_cast<std::uint8_t>(extra.length);
    more[2] = static_cast<std::uint8_t>(c.pc);
    more[3] = static_cast<std::uint8_t>(c.pc >> 8);
    more[4] = extra.hardware;
    more[5] = extra.paging;
    more[7] = extra.flags;
    more[8] = extra.ay_latch;
    std::copy(extra.ay.begin(), extra.ay.end(), more.begin() + 9);
    file.insert(file.end(), more.begin(), more.end());
    for (const Page& page : pages) {
        const Bytes body =
            page.stored ? Bytes(page.data, page.data + 16384) : compress(page.data, 16384);
        const std::uint16_t length = page.stored ? 0xFFFF : static_cast<std::uint16_t>(body.size());
        file.insert(file.end(), {static_cast<std::uint8_t>(length),
                                 static_cast<std::uint8_t>(length >> 8), page.number});
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

}  // namespace tovrel::z80_files
