#include "core/spectrum/tape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/tape_blocks.hpp"
#include "tests/core/file_bytes.hpp"

namespace tovrel::spectrum::tape {
namespace {

using script::KeyHold;
using script::Script;
using script::Step;

using samples::Bytes;
using samples::cat;
using samples::header_block;
using samples::le;
using samples::Sample;
using samples::sample_pzx;
using samples::sample_tap;
using samples::sample_tzx;
using samples::tap_block;
using samples::tzx;
using samples::TZX_HEADER;
using Edges = std::vector<Edge>;

// Pulses alternating from level 0, as a fresh builder makes them.
Edges pulses(std::initializer_list<std::uint32_t> lengths, std::uint8_t first_level = 0) {
    Edges edges;
    std::uint8_t level = first_level;
    for (const auto length : lengths) {
        edges.push_back(Edge{length, level});
        level ^= 1;
    }
    return edges;
}

Edges join(std::initializer_list<Edges> parts) {
    Edges out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

const Edge STOP{0, 0, true};

Edges open_edges(const Bytes& file, bool is_128 = false) {
    auto tape = open_tape(file, is_128);
    EXPECT_TRUE(tape) << (tape ? "" : to_string(tape.error()));
    return tape ? tape->edges : Edges{};
}

// ---- TAP ----

TEST(TapeImage, TapHeaderBlockPlaysPilotSyncBitsAndPause) {
    const Bytes block = header_block("hello");
    const Edges edges = open_edges(tap_block(block));
    ASSERT_EQ(edges.size(), 8370u);
    for (std::size_t i = 0; i < 8063; ++i) {
        ASSERT_EQ(edges[i], (Edge{2168, std::uint8_t(i % 2)})) << i;
    }
    EXPECT_EQ(edges[8063], (Edge{667, 1}));
    EXPECT_EQ(edges[8064], (Edge{735, 0}));
    Bytes decoded;
    for (std::size_t byte = 0; byte < 19; ++byte) {
        std::uint8_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const Edge& first = edges[8065 + (byte * 8 + bit) * 2];
            const Edge& second = edges[8066 + (byte * 8 + bit) * 2];
            ASSERT_EQ(first.duration, second.duration);
            ASSERT_NE(first.level, second.level);
            value = std::uint8_t(value << 1 | (first.duration == 1710 ? 1 : 0));
        }
        decoded.push_back(value);
    }
    EXPECT_EQ(decoded, block);
    EXPECT_EQ(edges.back(), (Edge{3500000, 1}));
}

TEST(TapeImage, TapPilotLengthFollowsTheFlagByte) {
    const struct {
        Bytes block;
        std::size_t pilot;
    } cases[] = {{{0xFF, 1, 2}, 3223}, {{0x80}, 3223}, {{0x7F, 1}, 8063}, {{}, 8063}};
    for (const auto& c : cases) {
        const Edges edges = open_edges(tap_block(c.block));
        EXPECT_EQ(edges.size(), c.pilot + 2 + c.block.size() * 16 + 1);
        EXPECT_EQ(edges[c.pilot - 1].duration, 2168u);
        EXPECT_EQ(edges[c.pilot].duration, 667u);
    }
}

TEST(TapeImage, TapBlocksFollowEachOther) {
    const Bytes file = cat({tap_block(header_block("a")), tap_block({0xFF, 0x12})});
    const Edges edges = open_edges(file);
    ASSERT_EQ(edges.size(), 8370u + 3223 + 2 + 32 + 1);
    EXPECT_EQ(edges[8370], (Edge{2168, 0}));
    EXPECT_TRUE(open_edges({}).empty());
}

TEST(TapeImage, TapRefusals) {
    const Bytes good = tap_block({0xFF, 1, 2});
    const Bytes cases[] = {
        {0x13},                           // a lone byte
        {0x05, 0x00, 1, 2, 3, 4},         // the block claims more than remains
        cat({good, {0x00}}),              // a stray byte after the last block
        cat({good, {0x09, 0x00, 0x01}}),  // the last length field overruns
    };
    for (const auto& file : cases) {
        const auto tape = open_tape(file, false);
        ASSERT_FALSE(tape) << file.size();
        EXPECT_EQ(tape.error(), CoreError::unsupported_image("tape", file.size()));
    }
}

// ---- TZX ----

TEST(TapeImage, TzxHeaderChecks) {
    const Bytes signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!'};
    const struct {
        Bytes file;
        std::optional<CoreError> error;
    } cases[] = {
        {TZX_HEADER, std::nullopt},
        {cat({signature, {0x1A, 1, 99}}), std::nullopt},  // minor version ignored
        {cat({signature, {0x1A}}), CoreError::unsupported_image("tape", 8)},
        {cat({signature, {0x1A, 1}}), CoreError::unsupported_image("tape", 9)},
        {cat({signature, {0x00, 1, 20}}), CoreError::unsupported_image("tape", 10)},
        {cat({signature, {0x1A, 2, 0}}), CoreError::unsupported("tzx", 0x02)},
        {cat({signature, {0x1A, 0, 0}}), CoreError::unsupported("tzx", 0x00)},
        {signature, CoreError::unsupported_image("tape", 7)},  // too short for TZX: a bad TAP
    };
    for (const auto& c : cases) {
        const auto tape = open_tape(c.file, false);
        if (c.error) {
            ASSERT_FALSE(tape) << c.file.size();
            EXPECT_EQ(tape.error(), *c.error);
        } else {
            ASSERT_TRUE(tape);
            EXPECT_TRUE(tape->edges.empty());
        }
    }
}

TEST(TapeImage, TzxUnsupportedBlocksRefuseTheFile) {
    for (const std::uint8_t id :
         {0x00, 0x0F, 0x16, 0x17, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x41, 0x5B, 0xFF}) {
        const auto tape = open_tape(tzx({{0x12, 100, 0, 1, 0}, {id, 0, 0, 0, 0}}), false);
        ASSERT_FALSE(tape) << int(id);
        EXPECT_EQ(tape.error(), CoreError::unsupported("tzx", id));
    }
}

const Bytes PULSE_100 = {0x12, 100, 0, 1, 0};  // one pulse of 100 T-states

TEST(TapeImage, TzxBlocks) {
    const std::vector<Edge> tone3 = pulses({500, 500, 500});
    const struct {
        const char* name;
        Bytes file;
        Edges edges;
    } cases[] = {
        {"turbo, three bits of the last byte",
         tzx({{0x11, 100, 0, 10, 0, 20, 0, 30, 0, 40, 0, 3, 0, 3, 2, 0, 2, 0, 0, 0xFF, 0xA0}}),
         join({pulses({100, 100, 100, 10, 20, 40, 40, 40, 40, 40, 40, 40, 40, 40,
                       40,  40,  40,  40, 40, 40, 40, 40, 40, 30, 30, 40, 40}),
               {Edge{7000, 1}}})},
        {"pure tone", tzx({{0x12, 0xF4, 0x01, 3, 0}}), tone3},
        {"pure tone of no pulses", tzx({{0x12, 0xF4, 0x01, 0, 0}, {0x12, 0, 0, 5, 0}}), {}},
        {"pulse sequence skips zero lengths", tzx({{0x13, 3, 100, 0, 0, 0, 200, 0}}),
         pulses({100, 200})},
        // A pause of 0 after data is no pause: the tape goes straight on.
        {"pure data, all bits, pause 0", tzx({{0x14, 30, 0, 40, 0, 0, 0, 0, 1, 0, 0, 0x80}}),
         pulses({40, 40, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30})},
        {"direct recording merges equal samples",
         tzx({{0x15, 10, 0, 1, 0, 4, 2, 0, 0, 0xF0, 0x80}}),
         {Edge{40, 1}, Edge{40, 0}, Edge{10, 1}, Edge{30, 0}, Edge{3500, 1}}},
        {"direct recording extends an edge of an earlier block",
         tzx({PULSE_100, {0x15, 10, 0, 0, 0, 2, 1, 0, 0, 0x00}}),
         {Edge{120, 0}}},
        {"direct recording at 0 T-states only sets the level",
         tzx({{0x15, 0, 0, 0, 0, 1, 1, 0, 0, 0x80}, PULSE_100}),
         {Edge{100, 0}}},
        {"direct recording at 0 T-states, a low bit",
         tzx({{0x15, 0, 0, 0, 0, 1, 1, 0, 0, 0x00}, PULSE_100}),
         {Edge{100, 1}}},
        {"pause and stop",
         tzx({{0x20, 2, 0}, {0x20, 0, 0}, PULSE_100}),
         {Edge{7000, 0}, STOP, Edge{100, 1}}},
        {"information blocks are skipped",
         tzx({{0x21, 3, 'a', 'b', 'c'},
              {0x22},
              {0x30, 2, 'h', 'i'},
              {0x31, 5, 1, '!'},
              {0x32, 5, 0, 1, 0x00, 2, 'o', 'k'},
              {0x33, 2, 0, 0, 0, 1, 1, 1},
              {0x35, 'c', 'u', 's', 't', 'o', 'm', ' ', 'i', 'n', 'f', 2, 0, 0, 0, 9, 9},
              {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 0},
              PULSE_100}),
         {Edge{100, 0}}},
        {"loop of three", tzx({{0x24, 3, 0}, {0x12, 7, 0, 10, 0}, {0x25}}),
         join({pulses({7, 7, 7, 7, 7, 7, 7, 7, 7, 7}), pulses({7, 7, 7, 7, 7, 7, 7, 7, 7, 7}),
               pulses({7, 7, 7, 7, 7, 7, 7, 7, 7, 7})})},
        {"loop of zero plays once", tzx({{0x24, 0, 0}, PULSE_100, {0x25}}), {Edge{100, 0}}},
        {"loop end without a loop", tzx({{0x25}, PULSE_100, {0x25}}), {Edge{100, 0}}},
        {"loop left open plays once", tzx({{0x24, 5, 0}, PULSE_100}), {Edge{100, 0}}},
        {"loops one after the other",
         tzx({{0x24, 2, 0}, PULSE_100, {0x25}, {0x24, 2, 0}, {0x12, 50, 0, 1, 0}, {0x25}}),
         // ranges are copied as they are, levels included
         {Edge{100, 0}, Edge{100, 0}, Edge{50, 1}, Edge{50, 1}}},
        {"stop in 48K mode", tzx({{0x2A, 0, 0, 0, 0}, PULSE_100}), {STOP, Edge{100, 0}}},
        {"signal level lengthens a matching edge",
         tzx({PULSE_100, {0x2B, 1, 0, 0, 0, 0x00}, PULSE_100}),
         {Edge{101, 0}, Edge{100, 1}}},
        {"signal level appends a new edge",
         tzx({PULSE_100, {0x2B, 3, 0, 0, 0, 0x05, 0, 0}, PULSE_100}),
         {Edge{100, 0}, Edge{1, 1}, Edge{100, 0}}},
        {"signal level with no byte is low",
         tzx({{0x2B, 0, 0, 0, 0}, PULSE_100}),
         {Edge{1, 0}, Edge{100, 1}}},
        {"signal level after a stop marker",
         tzx({{0x20, 0, 0}, {0x2B, 1, 0, 0, 0, 0}}),
         {STOP, Edge{1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_edges(c.file), c.edges);
    }
}

TEST(TapeImage, EveryBlockIsListedWithItsKindNameLengthAndStart) {
    const Bytes header = header_block("rocket");
    const Bytes data = {0xFF, 1, 2, 3};
    auto tap = open_tape(cat({tap_block(header), tap_block(data)}), false);
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->listing, (std::vector<Listed>{{"Header", "Program: rocket", 19, 0},
                                                 {"Data", "", 4, tap->blocks[1].start}}));

    auto file = open_tape(tzx({{0x30, 2, 'h', 'i'},
                               cat({{0x10, 0, 0, 4, 0}, data}),
                               {0x12, 0xF4, 0x01, 3, 0},
                               {0x21, 3, 'a', 'b', 'c'},
                               {0x14, 30, 0, 40, 0, 8, 0, 0, 1, 0, 0, 0x80},
                               {0x20, 0, 0},
                               {0x20, 1, 0},
                               {0x2A, 0, 0, 0, 0}}),
                          false);
    ASSERT_TRUE(file);
    const std::vector<Listed> expected = {
        {"Text", "hi", 0, 0},
        {"Data", "", 4, 0},
        {"Pure tone", "", 0, file->blocks[0].after},
        {"Group", "abc", 0, file->blocks[0].after + 3},
        {"Pure data", "", 1, file->blocks[0].after + 3},
        {"Stop the tape", "", 0, file->blocks[0].after + 3 + 16},
        {"Pause", "", 0, file->blocks[0].after + 3 + 17},
        {"Stop the tape if in 48K mode", "", 0, file->blocks[0].after + 3 + 18},
    };
    EXPECT_EQ(file->listing, expected);
    // The block being played: the last one listed at or before the position.
    for (const auto& [edge, block] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 1},
                                                          {5, 1},
                                                          {file->blocks[0].after, 2},
                                                          {file->blocks[0].after + 3, 4},
                                                          {file->edges.size(), 7}}) {
        file->index = edge;
        EXPECT_EQ(current_block(*file), block) << edge;
    }
}

TEST(TapeImage, TzxStandardBlockKeepsItsPause) {
    const Bytes data = {0xFF, 0x42};
    for (const std::uint16_t pause : {0, 1000, 250}) {
        const Edges from_tzx = open_edges(tzx({cat({{0x10}, le(pause, 2), le(2, 2), data})}));
        Edges expected = open_edges(tap_block(data));  // the same block with a 1000 ms pause
        expected.pop_back();
        if (pause != 0) {  // 0: none, the tape ends with the data's last edge
            expected.push_back(Edge{pause * 3500u, 1});
        }
        EXPECT_EQ(from_tzx, expected) << pause;
    }
}

// Only block 0x20 with 0 stops the tape: data blocks with a pause of 0 go
// straight on into the next block.
TEST(TapeImage, APauseOfZeroAfterDataIsNoStop) {
    const Bytes one = cat({{0x10, 0, 0}, le(2, 2), Bytes{0xFF, 0x11}});
    const Bytes two = cat({{0x10, 0xE8, 0x03}, le(2, 2), Bytes{0xFF, 0x22}});
    const auto stops = [](const Edges& edges) {
        return std::ranges::count_if(edges, [](const Edge& e) { return e.stop; });
    };
    struct Case {
        const char* name;
        Bytes file;
        long stops;
    };
    const Case cases[] = {
        {"pause 0 between data blocks", tzx({one, two}), 0},
        {"pause 0 at the end", tzx({one}), 0},
        {"pause 0, then a stop block", tzx({one, {0x20, 0, 0}, two}), 1},
        {"a turbo block with pause 0",
         tzx({{0x11, 0x78, 0x08, 0x9B, 0x02, 0xDF, 0x02, 0x57, 0x03, 0xAE,
               0x06, 0x10, 0x00, 8,    0,    0,    1,    0,    0,    0xAA},
              two}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tape = open_tape(c.file, false);
        ASSERT_TRUE(tape);
        EXPECT_EQ(stops(tape->edges), c.stops);
    }
    // The second block's pilot follows the first block's last data edge at once.
    const auto both = open_tape(tzx({one, two}), false);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->blocks.size(), 2u);
    EXPECT_EQ(both->blocks[0].after, both->blocks[0].data_end);
    EXPECT_EQ(both->blocks[1].start, both->blocks[0].data_end);
    EXPECT_FALSE(both->blocks[0].stops);
}

TEST(TapeImage, TzxStopIn48KModeOnly) {
    const Bytes file = tzx({{0x2A, 0, 0, 0, 0}, PULSE_100});
    EXPECT_EQ(open_edges(file, false), (Edges{STOP, Edge{100, 0}}));
    EXPECT_EQ(open_edges(file, true), (Edges{Edge{100, 0}}));
}

TEST(TapeImage, TzxNestedLoopIsRefused) {
    const Bytes file = tzx({{0x24, 2, 0}, PULSE_100, {0x24, 2, 0}, PULSE_100, {0x25}, {0x25}});
    const auto tape = open_tape(file, false);
    ASSERT_FALSE(tape);
    EXPECT_EQ(tape.error(), CoreError::unsupported("tzx", 0x24));
}

TEST(TapeImage, TapesBeyondTheEdgeLimitAreRefused) {
    Bytes empty_blocks;
    for (int i = 0; i < 5000; ++i) {
        empty_blocks.insert(empty_blocks.end(), {0x00, 0x00});  // 8066 edges each
    }
    const Bytes loop = tzx({{0x24, 0xFF, 0xFF}, {0x12, 1, 0, 0xFF, 0xFF}, {0x25}});
    for (const Bytes& file : {empty_blocks, loop}) {
        const auto tape = open_tape(file, false);
        ASSERT_FALSE(tape);
        EXPECT_EQ(tape.error(), CoreError::unsupported_image("tape", file.size()));
    }
}

// ---- Robustness ----

void expect_sound(const std::expected<Playback, CoreError>& tape, std::size_t size) {
    if (!tape) {
        EXPECT_TRUE(samples::tape_refusal(tape.error(), size)) << to_string(tape.error());
        return;
    }
    EXPECT_LE(tape->edges.size(), MAX_EDGES);
    for (const Edge& edge : tape->edges) {
        ASSERT_LE(edge.level, 1);
        if (edge.stop) {
            ASSERT_EQ(edge, STOP);
        }
    }
}

TEST(TapeImage, EveryPrefixOpensOnlyAtBlockBoundaries) {
    for (const Sample& s : {sample_tap(), sample_tzx(), sample_pzx()}) {
        for (std::size_t length = 0; length <= s.file.size(); ++length) {
            const auto tape = open_tape(std::span(s.file).first(length), false);
            if (s.boundaries.contains(length)) {
                EXPECT_TRUE(tape) << length;
            } else {
                ASSERT_FALSE(tape) << length;
                EXPECT_EQ(tape.error(), CoreError::unsupported_image("tape", length)) << length;
            }
        }
    }
}

TEST(TapeImage, DamagedFilesOpenOrAreRefused) {
    std::mt19937 random(20240611);
    for (const Sample& s : {sample_tap(), sample_tzx(), sample_pzx()}) {
        std::uniform_int_distribution<std::size_t> position(0, s.file.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> flips(1, 4);
        for (int round = 0; round < 1500; ++round) {
            Bytes file = s.file;
            for (int n = flips(random); n > 0; --n) {
                file[position(random)] = static_cast<std::uint8_t>(byte(random));
            }
            // A copy of exactly the file's size, so a read past it is caught.
            const std::vector<std::uint8_t> exact(file.begin(), file.end());
            expect_sound(open_tape(exact, round % 2 == 1), exact.size());
        }
    }
}

// ---- Deck ----

Playback playback(Edges edges, std::size_t index = 0, std::uint32_t elapsed = 0,
                  bool paused = false) {
    Playback p;
    p.edges = std::move(edges);
    p.index = index;
    p.elapsed = elapsed;
    p.paused = paused;
    return p;
}

TEST(TapeDeck, EarFeed) {
    const struct {
        const char* name;
        std::optional<Playback> tape;
        bool active;
        std::uint8_t level;
    } cases[] = {
        {"no tape keeps the level", std::nullopt, false, 0},
        {"untouched tape shows its first edge", playback(pulses({5, 5})), true, 0},
        {"second edge", playback(pulses({5, 5}), 1), true, 1},
        {"paused: the idle level", playback(pulses({5, 5}), 1, 0, true), true, 1},
        {"past the end: the idle level", playback(pulses({5, 5}), 2), true, 1},
    };
    for (const auto& c : cases) {
        spectrum::io::Ports ports;
        ports.ear_active = true;
        ports.ear_level = 0;
        feed_ear(c.tape, ports);
        EXPECT_EQ(ports.ear_active, c.active) << c.name;
        EXPECT_EQ(ports.ear_level, c.level) << c.name;
    }
}

TEST(TapeDeck, Advance) {
    const struct {
        const char* name;
        Playback start;
        bool motor;
        std::uint32_t t;
        std::size_t index;
        std::uint32_t elapsed;
        bool paused;
    } cases[] = {
        {"within an edge", playback(pulses({100, 5}), 0, 10), true, 20, 0, 30, false},
        {"into the next edge", playback(pulses({2168, 2168}), 0, 2158), true, 20, 1, 10, false},
        {"exactly to the end of an edge", playback(pulses({30, 5}), 0, 10), true, 20, 1, 0, false},
        {"across several edges", playback(pulses({5, 5, 5, 5})), true, 12, 2, 2, false},
        {"onto a stop marker", playback(Edges{STOP, Edge{5, 1}}), true, 4, 1, 0, true},
        {"through to a stop marker", playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}}), true, 8, 2, 0,
         true},
        {"zero-length edges take no time", playback(pulses({0, 0, 7}), 0), true, 3, 2, 3, false},
        {"elapsed beyond the duration", playback(pulses({5, 5}), 0, 9), true, 1, 1, 1, false},
        {"to the very end", playback(pulses({5, 5})), true, 50, 2, 0, false},
        {"motor off", playback(pulses({100})), false, 20, 0, 0, false},
        {"paused", playback(pulses({100, 5}), 1, 0, true), true, 20, 1, 0, true},
        {"no time", playback(pulses({100})), true, 0, 0, 0, false},
        {"already at the end", playback(pulses({100}), 1), true, 20, 1, 0, false},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = c.start;
        advance(tape, c.motor, c.t);
        ASSERT_TRUE(tape);
        EXPECT_EQ(tape->index, c.index) << c.name;
        EXPECT_EQ(tape->elapsed, c.elapsed) << c.name;
        EXPECT_EQ(tape->paused, c.paused) << c.name;
    }
    std::optional<Playback> none;
    advance(none, true, 10);
    EXPECT_FALSE(none);
}

TEST(TapeDeck, EndOfFrameClearsTheReadCount) {
    std::optional<Playback> none;
    std::uint8_t stop_frames = 2;
    std::uint32_t fe_reads = 5000;
    end_frame(none, stop_frames, fe_reads);
    EXPECT_EQ(fe_reads, 0u);
    EXPECT_EQ(stop_frames, 0);
}

// A tape stays in the deck until it is ejected or replaced; at its end it
// stops there.
TEST(TapeDeck, EndOfFrameKeepsEveryTape) {
    const struct {
        const char* name;
        Playback tape;
        bool playing;
    } cases[] = {
        {"played to its end", playback(pulses({5, 5}), 2), false},
        {"in its last edge", playback(pulses({5, 5}), 1, 3), true},
        {"untouched", playback(pulses({5, 5})), true},
        {"empty and untouched", playback({}), false},
        {"paused after its last edge", playback(Edges{Edge{5, 0}, STOP}, 2, 0, true), false},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = c.tape;
        std::uint8_t stop_frames = 0;
        std::uint32_t fe_reads = 0;
        end_frame(tape, stop_frames, fe_reads);
        ASSERT_TRUE(tape) << c.name;
        EXPECT_EQ(tape->index, c.tape.index) << c.name;
        EXPECT_EQ(playing(tape), c.playing) << c.name;
    }
}

TEST(TapeDeck, StopMarkerPausesUntilTheProgramPollsAgain) {
    // Each string is one run of frames after the marker was reached: 'p' a
    // frame that polled port 0xFE 64 times, '.' one that did not.
    const struct {
        const char* frames;
        std::vector<std::uint8_t> stop_frames;
        std::vector<bool> paused;
    } cases[] = {
        {"pp", {1, 0}, {true, false}},
        {"p..p", {1, 2, 2, 0}, {true, true, true, false}},
        {".p", {1, 0}, {true, false}},
        {"...", {1, 2, 2}, {true, true, true}},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}});
        bool motor = true;
        advance(tape, motor, 10);
        ASSERT_TRUE(tape->paused);
        std::uint8_t stop_frames = 0;
        for (std::size_t f = 0; c.frames[f] != 0; ++f) {
            std::uint32_t fe_reads = c.frames[f] == 'p' ? 64 : 8;
            end_frame(tape, stop_frames, fe_reads);
            ASSERT_TRUE(tape) << c.frames;
            EXPECT_EQ(stop_frames, c.stop_frames[f]) << c.frames << " frame " << f;
            EXPECT_EQ(tape->paused, c.paused[f]) << c.frames << " frame " << f;
        }
        EXPECT_EQ(tape->index, 2u);
    }
}

TEST(TapeDeck, ResumeKeyPlaysOnAfterTheMarker) {
    std::optional<Playback> tape = playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}});
    bool motor = true;
    advance(tape, motor, 10);
    spectrum::io::Ports ports;
    feed_ear(tape, ports);
    EXPECT_TRUE(ports.ear_active);  // held at its idle level
    EXPECT_EQ(ports.ear_level, 1);
    EXPECT_FALSE(playing(tape));

    resume(tape);
    feed_ear(tape, ports);
    EXPECT_TRUE(ports.ear_active);
    EXPECT_EQ(ports.ear_level, 1);
    EXPECT_TRUE(playing(tape));
    advance(tape, motor, 30);
    EXPECT_EQ(tape->elapsed, 30u);
}

TEST(TapeDeck, PlayingAndReset) {
    const struct {
        const char* name;
        std::optional<Playback> tape;
        bool playing;
    } cases[] = {
        {"absent", std::nullopt, false},
        {"untouched", playback(pulses({5})), true},
        {"moved", playback(pulses({5, 5}), 1), true},
        {"partway into the first edge", playback(pulses({5}), 0, 2), true},
        {"paused", playback(pulses({5}), 0, 0, true), false},
        {"at its end", playback(pulses({5}), 1), false},
        {"empty", playback({}), false},
    };
    // A reset keeps every tape in the deck, rewound, paused no more, not held.
    for (const auto& c : cases) {
        EXPECT_EQ(playing(c.tape), c.playing) << c.name;
        std::optional<Playback> tape = c.tape;
        if (tape) {
            tape->held = true;
        }
        rewind_on_reset(tape);
        ASSERT_EQ(tape.has_value(), c.tape.has_value()) << c.name;
        if (tape) {
            EXPECT_EQ(tape->index, 0u) << c.name;
            EXPECT_EQ(tape->elapsed, 0u) << c.name;
            EXPECT_FALSE(tape->paused) << c.name;
            EXPECT_FALSE(tape->held) << c.name;
            EXPECT_EQ(playing(tape), !tape->edges.empty()) << c.name;
        }
    }
}

TEST(TapeDeck, PlaysATapeAcrossFramesAndStopsAtItsEnd) {
    auto opened = open_tape(tap_block({0xFF, 0xA5}), false);
    ASSERT_TRUE(opened);
    const Edges edges = opened->edges;
    std::optional<Playback> tape = std::move(*opened);
    spectrum::io::Ports ports;
    bool motor = false;
    std::uint8_t stop_frames = 0;
    const std::uint32_t slot = 23;  // odd, so slots straddle every edge boundary

    // What the program sees: the level at the start of each slot.
    std::vector<std::uint8_t> seen;
    int frames = 0;
    for (; playing(tape) && frames < 1000; ++frames) {
        for (std::uint32_t t = 0; t < 69888; t += slot) {
            feed_ear(tape, ports);
            ASSERT_TRUE(ports.ear_active);  // a tape in the deck always drives EAR
            seen.push_back(playing(tape) ? ports.ear_level : 2);
            if (frames == 0 && t < 64 * slot) {
                ports.input(0x7FFE);  // the loader polls during the first frame only
            }
            advance(tape, motor, slot);
        }
        motor = motor || ports.fe_reads >= LOADING_READS;  // as a loader starts it
        end_frame(tape, stop_frames, ports.fe_reads);
    }
    // It stays in the deck, at its end.
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->index, edges.size());
    std::uint64_t total = 0;
    for (const Edge& edge : edges) {
        total += edge.duration;
    }
    // The first frame only starts the motor; the tape then takes its whole
    // length and has stopped at its end when the frame that used it up ends.
    EXPECT_EQ(frames, 1 + static_cast<int>((total + 69888 - 1) / 69888));
    std::size_t changes = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] != seen[i - 1] && seen[i] != 2 && seen[i - 1] != 2) {
            ++changes;
        }
    }
    EXPECT_EQ(changes, edges.size() - 1);
    EXPECT_EQ(seen.back(), 2);
}

// ---- Typed load command ----

Script expected_script(std::size_t idle, std::initializer_list<Step> presses) {
    Script script(idle);
    for (const Step& keys : presses) {
        for (int i = 0; i < 8; ++i) {
            script.push_back(keys);
        }
        for (int i = 0; i < 4; ++i) {
            script.push_back({});
        }
    }
    return script;
}

TEST(TapeDeck, LoadPrompt48TypesLoadQuotesEnter) {
    const KeyHold j{6, 0x08}, symbol_shift{7, 0x02}, p{5, 0x01}, enter{6, 0x01};
    const Script script = load_prompt(false);
    EXPECT_EQ(script.size(), 148u);
    EXPECT_EQ(script, expected_script(100, {{j}, {symbol_shift, p}, {symbol_shift, p}, {enter}}));
}

TEST(TapeDeck, LoadPrompt48SpellsLoadForALetterByLetterBasic) {
    const KeyHold l{6, 0x02}, o{5, 0x02}, a{1, 0x01}, d{1, 0x04};
    const KeyHold symbol_shift{7, 0x02}, p{5, 0x01}, enter{6, 0x01};
    const Script script = load_prompt(false, Entry::Letters);
    EXPECT_EQ(script.size(), 184u);
    EXPECT_EQ(
        script,
        expected_script(100, {{l}, {o}, {a}, {d}, {symbol_shift, p}, {symbol_shift, p}, {enter}}));
    EXPECT_EQ(load_prompt(true, Entry::Letters), load_prompt(true));
}

// A 16 KB image with the 48K ROM's keyboard decoding tables at their place:
// the plain keys, then the extended-mode letters, all keyword tokens.
Bytes keyword_rom() {
    Bytes rom(16384, 0x00);
    const std::string plain = "BHY65TGVNJU74RFCMKI83EDX\x0ELO92WSZ \rP01QA";
    const Bytes extended = {0xE3, 0xC4, 0xE0, 0xE4, 0xB4, 0xBC, 0xBD, 0xBB, 0xAF,
                            0xB0, 0xB1, 0xC0, 0xA7, 0xA6, 0xBE, 0xAD, 0xB2, 0xBA,
                            0xE5, 0xA5, 0xC2, 0xE1, 0xB3, 0xB9, 0xC1, 0xB8};
    std::copy(plain.begin(), plain.end(), rom.begin() + 0x0205);
    std::copy(extended.begin(), extended.end(), rom.begin() + 0x0205 + 39);
    return rom;
}

Bytes opense_rom() {
    return tovrel::test::file_bytes(TOVREL_OPENSE_ROM);
}

TEST(TapeDeck, BasicEntryIsReadOffTheKeyboardTables) {
    Bytes letters_after_keys = keyword_rom();
    letters_after_keys[0x0205 + 39 + 5] = 'F';  // one plain character among the tokens
    Bytes cut_off = keyword_rom();
    cut_off.resize(0x0205 + 39 + 10);
    const struct {
        const char* name;
        Bytes rom;
        Entry entry;
    } cases[] = {
        {"keyword tables", keyword_rom(), Entry::Keywords},
        {"OpenSE BASIC", opense_rom(), Entry::Letters},
        {"a plain character in the extended table", letters_after_keys, Entry::Letters},
        {"no key table at all", Bytes(16384, 0xFF), Entry::Keywords},
        {"tables cut off by the end of the image", cut_off, Entry::Keywords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(basic_entry(c.rom), c.entry);
    }
    ASSERT_EQ(opense_rom().size(), 16384u);
}

TEST(TapeDeck, LoadPrompt128PressesEnter) {
    const Script script = load_prompt(true);
    EXPECT_EQ(script.size(), 92u);
    EXPECT_EQ(script, expected_script(80, {{KeyHold{6, 0x01}}}));
}

}  // namespace
}  // namespace tovrel::spectrum::tape
