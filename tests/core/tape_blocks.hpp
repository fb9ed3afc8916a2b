// Tape bytes shared by the tape, recorder and session tests: saved blocks,
// TAP, TZX, PZX and CSW framing, and small sample tapes that use every block
// kind.
#pragma once

// The WebAssembly build has no zlib (its core refuses Z-RLE recordings): its
// tests go without the Z-RLE samples.
#ifndef __wasi__
#include <zlib.h>
#define TOVREL_TEST_ZLIB 1
#endif

#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovrel::spectrum::tape::samples {

// How a tape may be refused: the length error for its size, or a format's
// own unsupported or damaged error.
inline bool tape_refusal(const CoreError& error, std::size_t size) {
    const bool format = error.what == "tzx" || error.what == "pzx" || error.what == "csw";
    return error == CoreError::unsupported_image("tape", size) ||
           ((error.kind == ErrorKind::Unsupported || error.kind == ErrorKind::Damaged) && format);
}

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
    return cat({TZX_HEADER, cat(blocks)});
}

// A TZX block's body of `length` bytes behind its 32-bit length.
inline Bytes sized(const Bytes& body) {
    return cat({le(static_cast<std::uint32_t>(body.size()), 4), body});
}

#ifdef TOVREL_TEST_ZLIB
inline Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}
#endif

// CSW RLE pulses: a byte each, or 0 and a 32-bit count past 255.
inline Bytes rle(std::initializer_list<std::uint32_t> pulses) {
    Bytes out;
    for (const std::uint32_t pulse : pulses) {
        if (pulse > 0 && pulse < 256) {
            out.push_back(static_cast<std::uint8_t>(pulse));
        } else {
            out = cat({out, {0}, le(pulse, 4)});
        }
    }
    return out;
}

// The TZX CSW block (0x18); `data` compressed as `compression` says already.
inline Bytes tzx_csw(std::uint16_t pause, std::uint32_t rate, std::uint8_t compression,
                     const Bytes& data, std::uint32_t pulse_count = 0) {
    return cat(
        {{0x18}, sized(cat({le(pause, 2), le(rate, 3), {compression}, le(pulse_count, 4), data}))});
}

// One symbol of a generalized data block: flags, then its pulses, padded
// with zeros to the table's width.
struct Symbol {
    std::uint8_t flags = 0;
    std::vector<std::uint16_t> pulses;
};

inline Bytes symbol_table(const std::vector<Symbol>& symbols, std::size_t width) {
    Bytes out;
    for (const Symbol& symbol : symbols) {
        out.push_back(symbol.flags);
        for (std::size_t i = 0; i < width; ++i) {
            out = cat({out, le(i < symbol.pulses.size() ? symbol.pulses[i] : 0, 2)});
        }
    }
    return out;
}

// The generalized data block (0x19): pilot symbols with repeat counts, data
// symbols as a packed stream of `data_count` symbols.
inline Bytes tzx_generalized(std::uint16_t pause, const std::vector<Symbol>& pilot_symbols,
                             std::size_t pilot_width,
                             const std::vector<std::pair<std::uint8_t, std::uint16_t>>& pilot,
                             const std::vector<Symbol>& data_symbols, std::size_t data_width,
                             std::uint32_t data_count, const Bytes& stream) {
    Bytes body = cat(
        {le(pause, 2),
         le(static_cast<std::uint32_t>(pilot.size()), 4),
         {static_cast<std::uint8_t>(pilot_width), static_cast<std::uint8_t>(pilot_symbols.size())},
         le(data_count, 4),
         {static_cast<std::uint8_t>(data_width), static_cast<std::uint8_t>(data_symbols.size())}});
    if (!pilot.empty()) {
        body = cat({body, symbol_table(pilot_symbols, pilot_width)});
    }
    for (const auto& [symbol, repeats] : pilot) {
        body = cat({body, {symbol}, le(repeats, 2)});
    }
    if (data_count > 0) {
        body = cat({body, symbol_table(data_symbols, data_width)});
    }
    return cat({{0x19}, sized(cat({body, stream}))});
}

// A PZX block: tag, 32-bit length, body.
inline Bytes pzx_block(const char* tag, const Bytes& body) {
    return cat({Bytes(tag, tag + 4), sized(body)});
}

inline const Bytes PZX_HEADER = pzx_block("PZXT", {1, 0});

inline Bytes pzx(std::initializer_list<Bytes> blocks) {
    return cat({PZX_HEADER, cat(blocks)});
}

inline Bytes csw_signature() {
    const std::string text = "Compressed Square Wave\x1A";
    return Bytes(text.begin(), text.end());
}

inline Bytes csw_v1(std::uint16_t rate, std::uint8_t level, const Bytes& data) {
    return cat({csw_signature(), {1, 1}, le(rate, 2), {1, level, 0, 0, 0}, data});
}

inline Bytes csw_v2(std::uint32_t rate, std::uint8_t compression, std::uint8_t level,
                    const Bytes& data, const Bytes& extension = {}) {
    return cat({csw_signature(),
                {2, 0},
                le(rate, 4),
                le(0, 4),
                {compression, level, static_cast<std::uint8_t>(extension.size())},
                Bytes(16, ' '),
                extension,
                data});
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

// The header, then the blocks: a whole tape after each of them.
inline Sample sample_of(const Bytes& header, std::initializer_list<Bytes> blocks) {
    Sample s;
    s.file = header;
    s.boundaries = {0, s.file.size()};
    for (const Bytes& block : blocks) {
        s.file.insert(s.file.end(), block.begin(), block.end());
        s.boundaries.insert(s.file.size());
    }
    return s;
}

inline Sample sample_tzx() {
    return sample_of(
        TZX_HEADER,
        {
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
            tzx_csw(1, 3494400, 1, rle({20, 300, 7})),
#ifdef TOVREL_TEST_ZLIB
            tzx_csw(0, 44100, 2, deflated(rle({3, 5, 9}))),
#endif
            tzx_generalized(1, {{0, {500}}, {1, {200, 300}}}, 2, {{0, 3}, {1, 1}},
                            {{0, {50, 50}}, {0, {100, 100}}}, 2, 4, {0xA0}),
            {0x23, 1, 0},
            {0x26, 1, 0, 1, 0},
            {0x27},
            {0x28, 7, 0, 1, 0xFF, 0xFF, 3, 'o', 'n', 'e'},
            {0x34, 0, 0, 0, 0, 0, 0, 0, 0},
            {0x40, 0, 2, 0, 0, 1, 2},
        });
}

inline Sample sample_pzx() {
    return sample_of(
        PZX_HEADER,
        {
            pzx_block("PULS", cat({le(0x8000 | 30, 2), le(2168, 2), le(667, 2), le(735, 2)})),
            pzx_block("DATA", cat({le(0x80000000u | 12, 4),
                                   le(945, 2),
                                   {2, 2},
                                   le(855, 2),
                                   le(855, 2),
                                   le(1710, 2),
                                   le(1710, 2),
                                   {0xFF, 0xA0}})),
            pzx_block("PAUS", le(0x80000000u | 7000, 4)),
            pzx_block("BRWS", {'s', 'i', 'd', 'e', 0}),
            pzx_block("STOP", le(1, 2)),
            pzx_block("PULS", cat({le(0x8001, 2), le(0, 2), le(100, 2)})),
            pzx_block("XTRA", {1, 2, 3}),
        });
}

}  // namespace tovrel::spectrum::tape::samples
