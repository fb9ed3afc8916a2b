// Spectrum cassette: tape images in, the deck that plays them into EAR, the
// typed load command, and the recorder that turns MIC output into saved blocks.
//
// open_tape converts a whole TAP, TZX, PZX or CSW file up front into level
// stretches (edges); the deck only walks that list in step with the emulated
// T-states. TZX jumps, calls and loops are followed as the file is read, so
// the edges are the tape in the order it plays; blocks that order never
// reaches (the other choices of a select block) follow after a stop marker.
// The frame loop calls feed_ear before and advance after a slot, or a
// stretch of slots within one edge (advancing by their sum is advancing slot
// by slot), and end_frame once per frame:
//
//   auto opened = tape::open_tape(bytes, ports.has_128);      // Playback or CoreError
//   tape::feed_ear(tape, ports); /* run one instruction */ tape::advance(tape, tape_motor, t);
//   tape::end_frame(tape, stop_frames, ports.fe_reads);
//
// Whether the motor runs is the loading detection's business (motor.hpp).
//
// Left out: the TZX blocks for C64 tapes (0x16, 0x17; refused), scaling
// T-states to the 128K's clock (CSW samples do follow the machine's clock)
// and recording of anything but ROM-timed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/record.hpp"
#include "core/script.hpp"
#include "core/spectrum/io.hpp"

namespace tovrel::spectrum::tape {

// ---- Tape images ----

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

// ---- Deck ----

// Port-0xFE reads in one frame that show a program is loading.
inline constexpr std::uint32_t LOADING_READS = 64;

// Before every slot or stretch: what the EAR input shows.
void feed_ear(const std::optional<Playback>& tape, io::Ports& ports);
// After every slot or stretch of tstates: moves the tape when the motor runs.
void advance(std::optional<Playback>& tape, bool tape_motor, std::uint32_t tstates);
// At the end of every clocked frame, after the motor's: clears fe_reads, then
// handles a paused tape (a tape at its end stays in the deck, stopped there):
// stop_frames counts paused frames (0, 1, 2); a paused frame that polled the
// port LOADING_READS times after the first paused frame resumes playback.
void end_frame(std::optional<Playback>& tape, std::uint8_t& stop_frames, std::uint32_t& fe_reads);
// Pilot pulses a loader may already have missed and still find the block.
inline constexpr std::size_t PILOT_ALLOWANCE = 1000;

// The standard block the ROM's loader would read next from this position:
// the position lies in the pause before it (after the previous standard
// block's data) or early in its pilot, with no stop marker on the way.
const StandardBlock* next_standard(const Playback& tape);
// The EAR level the port shows after the tape has moved `tstates` on (without
// moving it): 0 only while an edge of level 0 plays.
std::uint8_t level_ahead(const Playback& tape, std::uint32_t tstates);

// Present, not paused, not held and not at its end: the signal is audible and rushable.
bool playing(const std::optional<Playback>& tape);
// The tape has moved (or paused) since it was inserted.
bool started(const Playback& tape);
// Machine reset: the tape stays in the deck, rewound and no longer held.
void rewind_on_reset(std::optional<Playback>& tape);
// The resume key: a tape halted at a stop marker plays on.
void resume(std::optional<Playback>& tape);
// The browser's rewind and go-to: the tape at the start of that edge (at
// most its end), not paused at a marker.
void move_to(Playback& tape, std::size_t edge);
// The listed block being played: the one with the latest start at or before
// the position, of equal starts the later in the file (0 for an empty
// listing). A TZX's jumps may play a later block first, so the listing's
// starts need not rise.
std::size_t current_block(const Playback& tape);

// ---- Typed load command ----

inline constexpr script::KeyHold KEY_ENTER{6, 0x01};
inline constexpr script::KeyHold KEY_J{6, 0x08};  // LOAD at the start of a 48K line
inline constexpr script::KeyHold KEY_SYMBOL_SHIFT{7, 0x02};
inline constexpr script::KeyHold KEY_P{5, 0x01};  // with SYMBOL SHIFT: a double quote
inline constexpr script::KeyHold KEY_L{6, 0x02};
inline constexpr script::KeyHold KEY_O{5, 0x02};
inline constexpr script::KeyHold KEY_A{1, 0x01};
inline constexpr script::KeyHold KEY_D{1, 0x04};

// How a ROM's BASIC takes its keywords: one key each at the start of a line
// (Sinclair's ROMs: J is LOAD), or spelt out letter by letter (OpenSE BASIC).
enum class Entry : std::uint8_t { Keywords, Letters };

// Read off the ROM image's keyboard tables. Sinclair's decoder keeps the 39
// plain keys ("BHY65TGV...") followed by the extended-mode table, whose 26
// entries are all keyword tokens; a BASIC without keyword entry has no such
// table there. A ROM without the plain key table (or with nothing after it)
// keeps the keyword entry of the 48K ROM.
Entry basic_entry(std::span<const std::uint8_t> rom);

// After 100 idle frames (48K): LOAD "" ENTER, with LOAD the J keyword or spelt
// L, O, A, D as the ROM's entry asks. After 80 (128K menu): ENTER.
script::Script load_prompt(bool is_128, Entry entry = Entry::Keywords);

// ---- Recorder ----

inline constexpr std::uint32_t BLOCK_END_SILENCE = 350000;  // 0.1 s without an edge
inline constexpr std::uint32_t PILOT_MIN = 1400;
inline constexpr std::uint32_t PILOT_MAX = 2999;
inline constexpr std::size_t PILOT_RUN = 256;  // pilot pulses in a row that start a block
inline constexpr std::uint32_t SYNC_MAX = 1199;
inline constexpr std::uint32_t BIT_ONE_MIN = 1200;
inline constexpr std::uint32_t DATA_PULSE_MAX = 3000;

// Measures MIC levels and keeps the blocks the ROM saved (flag, data, checksum).
// Why a recording cannot be saved as TAP.
inline constexpr std::string_view TAP_BLOCK_TOO_LONG =
    "a recorded block is longer than a TAP file holds (65535 bytes): save the recording as TZX";

struct Recorder {
    std::vector<std::uint32_t> pulses;  // levels completed in the current block
    std::vector<std::vector<std::uint8_t>> blocks;
    std::uint32_t run = 0;  // T-states at the current level; 0 = idle
    std::uint8_t level = 0;
    bool finished = false;  // a block was added since the recording was last taken

    // After every slot, with the MIC level from before it; or once for a
    // stretch of slots with one MIC level that stays short of the closing
    // silence (BLOCK_END_SILENCE) before its last slot.
    void advance(std::uint32_t tstates, std::uint8_t mic);
    // Every block recorded so far as a TAP or TZX file; absent when none, and
    // as TAP also when a block is longer than its 16-bit lengths hold
    // (fits_tap; the TZX holds it in a block with a 24-bit length).
    std::optional<std::vector<std::uint8_t>> tap_bytes() const;
    std::optional<std::vector<std::uint8_t>> tzx_bytes() const;
    // The same as PZX, which plays edge for edge as the TZX does.
    std::optional<std::vector<std::uint8_t>> pzx_bytes() const;
    bool fits_tap() const;
};

}  // namespace tovrel::spectrum::tape
