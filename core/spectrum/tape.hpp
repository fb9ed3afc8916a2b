// Spectrum cassette images: a TAP, TZX, PZX or CSW file as the tape it plays,
// a list of level stretches (edges), with the blocks in the ROM's own format
// that a loader trap may take at once and the listing the tape browser shows.
//
// open_tape converts a whole file up front into edges; the deck (deck.hpp)
// only walks that list in step with the emulated T-states. TZX jumps, calls
// and loops are followed as the file is read, so the edges are the tape in the
// order it plays; blocks that order never reaches (the other choices of a
// select block) follow after a stop marker. The builders below are shared
// with the CSW and PZX readers (csw.hpp, pzx.hpp):
//
//   auto opened = tape::open_tape(bytes, ports.has_128);      // Playback or CoreError
//
// Left out: the TZX blocks for C64 tapes (0x16, 0x17; refused) and scaling
// T-states to the 128K's clock (CSW samples do follow the machine's clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/record.hpp"

namespace tovrel::spectrum::tape {
// ROM timings in T-states.
inline constexpr std::uint32_t PILOT_PULSE = 2168;
inline constexpr std::uint32_t SYNC1_PULSE = 667;
inline constexpr std::uint32_t SYNC2_PULSE = 735;
inline constexpr std::uint32_t ZERO_PULSE = 855;
inline constexpr std::uint32_t ONE_PULSE = 1710;
inline constexpr std::uint16_t HEADER_PILOT_PULSES = 8063;
inline constexpr std::uint16_t DATA_PILOT_PULSES = 3223;
inline constexpr std::uint32_t TSTATES_PER_MS = 3500;
inline constexpr std::uint16_t TAP_PAUSE_MS = 1000;
// What a TZX file starts with, before 0x1A and its version.
inline constexpr std::string_view TZX_SIGNATURE = "ZXTape!";
// A tape that would need more edges than this (hours of signal) is refused:
// a few bytes of loops or tones could otherwise ask for gigabytes.
inline constexpr std::size_t MAX_EDGES = std::size_t{1} << 25;

// A stretch of constant EAR level. A stop marker has duration 0, level 0.
struct Edge {
    std::uint32_t duration = 0;
    std::uint8_t level = 0;
    bool stop = false;

    friend bool operator==(const Edge&, const Edge&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Edge> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.duration, self.level, self.stop);
}

// A block in the ROM's own format (TAP block, TZX 0x10, or 0x11 with the ROM's
// timings) and where its edges lie, so that a loader trap can hand its bytes
// over at once and put the tape after it.
struct StandardBlock {
    std::vector<std::uint8_t> bytes;  // flag, data, checksum
    std::size_t start = 0;            // first pilot edge
    std::size_t data_end = 0;         // the edge after the last data pulse (pause or stop marker)
    std::size_t after = 0;            // the edge after the pause or stop marker
    std::size_t gap_start = 0;        // from here to `start` only a pause precedes the block
    std::uint8_t closing_level = 0;   // EAR level after the last data pulse (1 at a stop marker)
    bool closes = false;              // that level differs from the last data pulse's
    bool stops = false;               // the block ends in a stop marker
};

// The fields a saved state keeps, in order.
template <record::Of<StandardBlock> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.bytes, self.start, self.data_end, self.after, self.gap_start, self.closing_level,
          self.closes, self.stops);
}

// One choice of a TZX select block: its text and the listed block it leads to.
struct Choice {
    std::string text;
    std::size_t block = 0;

    friend bool operator==(const Choice&, const Choice&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Choice> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.text, self.block);
}

// A block of the tape file, as the tape browser lists it.
struct Listed {
    std::string kind;                  // "Header", "Data", "Turbo data", "Pause", "Text" …
    std::string name;                  // a header's "Program: name", a text block's text; or empty
    std::size_t length = 0;            // bytes of data (flag and checksum included); 0 for none
    std::size_t start = 0;             // its first edge (where the tape first plays it)
    std::vector<Choice> choices = {};  // a select block's

    friend bool operator==(const Listed&, const Listed&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Listed> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.kind, self.name, self.length, self.start, self.choices);
}

// A block's data as listed: a ROM header (flag 0, 19 bytes) as "Header" with
// "Program: name" (or "Number array", "Character array", "Bytes"), anything
// else as `kind`.
Listed listed_data(std::span<const std::uint8_t> data, std::string kind = "Data",
                   std::size_t start = 0);

// An inserted tape and its play position.
struct Playback {
    std::vector<Edge> edges;
    std::size_t index = 0;              // edge being played
    std::uint32_t elapsed = 0;          // T-states already spent in edges[index]
    bool paused = false;                // halted at a stop marker
    bool held = false;                  // stopped by the user until played again
    std::vector<StandardBlock> blocks;  // in tape order
    std::vector<Listed> listing;        // every block of the file, in file order
    // Digest of the file and model it was opened from (0 when built otherwise):
    // state records share one copy of the edges between all records of a tape.
    std::uint64_t fingerprint = 0;
};

// Read cursor over file bytes, little-endian. A read past the end yields zero
// (or no bytes), moves to the end and sets short_read, which callers check
// once after reading a block's fields.
struct Scan {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
    bool short_read = false;

    std::span<const std::uint8_t> take(std::size_t count);
    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u24() { return little(3); }
    std::uint32_t u32() { return little(4); }
    bool at_end() const { return position >= data.size(); }
    std::uint32_t little(std::size_t count);
};

// The edge list being built and the running level shared by all builders.
struct Builder {
    std::vector<Edge> edges;
    std::uint8_t level = 0;
    std::vector<StandardBlock> blocks;
    std::vector<Listed> listing;
};

// One pulse at the running level, which then inverts; length 0 adds nothing.
void push_pulse(Builder& builder, std::uint32_t length);
// One pulse at `level`, lengthening the last edge when that has the level
// (and is no stop marker); the running level is then the other one. Length 0
// adds no edge, only sets the running level; beyond 32 bits it saturates.
void push_level(Builder& builder, std::uint8_t level, std::uint64_t length);
// The ROM's pilot length for a block: the header's for a flag below 0x80.
std::uint16_t pilot_pulses(std::span<const std::uint8_t> data);
// count pulses; nothing when either is 0.
void append_tone(Builder& builder, std::uint32_t pulse, std::uint16_t count);
// Two pulses per bit, most significant first. bits_last 1-7 limits the last
// byte to its first bits; 0, 8 (or more) means all eight.
void append_bits(Builder& builder, std::span<const std::uint8_t> data, std::uint8_t bits_last,
                 std::uint32_t zero, std::uint32_t one);
// A ROM-timed block: pilot, two sync pulses, data, pause (none for 0).
void append_standard(Builder& builder, std::span<const std::uint8_t> data, std::uint16_t pause_ms);
// The pause block (0x20): ms > 0, one stretch at the running level, which then
// inverts; 0, a stop marker.
void append_pause(Builder& builder, std::uint16_t ms);
// The pause after a data block: as append_pause for ms > 0; for 0 nothing,
// the next block following at once (a data block never stops the tape).
void append_gap(Builder& builder, std::uint16_t ms);
// One sample per bit, equal neighbours merged into one edge (also across blocks).
void append_direct(Builder& builder, std::span<const std::uint8_t> data, std::uint8_t bits_last,
                   std::uint32_t tstates_per_sample);

// TZX when the file starts with "ZXTape!" (8 bytes or more), PZX with
// "PZXT", CSW with "Compressed Square Wave\x1A", TAP otherwise. is_128 matters
// for the stops in 48K mode only (TZX 0x2A, PZX STOP) and for the clock that
// CSW samples are counted in. Refusals: the "tape" length error for anything
// truncated or too long; the "tzx" unsupported error with the major version,
// block ID, 0x24 for a nested loop or 0x26 for a call within a call; the
// "tzx" damaged error for a jump, call or choice outside the tape and for
// blocks that lead back to themselves without end; the "pzx" and "csw" ones
// of their modules.
std::expected<Playback, CoreError> open_tape(std::span<const std::uint8_t> data, bool is_128);

// The clock CSW samples become T-states in: the model's (50 frames a second).
std::uint32_t tape_clock(bool is_128);

}  // namespace tovrel::spectrum::tape
