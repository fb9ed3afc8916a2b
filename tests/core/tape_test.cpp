/*
 * Opens small hand-built TAP and TZX tapes and compares the resulting edges, block records and
 * listings with exact expected values. Files pass through open_tape, which gives either a playback
 * or an error, and most tests look at its edge list, where a level carries over from one block to
 * the next. The TAP tests fix the pulse layout of a ROM block, and a later TZX test builds its
 * expected edges from a TAP of the same data. The last tests cut and damage sample files, PZX
 * among them, and ask for a sound tape or a proper refusal.
 */
#include "core/spectrum/tape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "core/spectrum/deck.hpp"
#include "core/tape_blocks.hpp"
#include "core/tape_edges.hpp"

namespace tovrel::spectrum::tape {
namespace {

using edges::Edges;
using edges::pulses;
using edges::STOP;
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

// The parts are put end to end as they are: neighbours at one level are not merged and levels are
// not adjusted. The caller has to pass parts whose levels already follow on from each other.
Edges join(std::initializer_list<Edges> parts) {
    Edges out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A refused file is recorded as a failure with its error and gives an empty list, so the missing
// playback is not read.
Edges open_edges(const Bytes& file, bool is_128 = false) {
    auto tape = open_tape(file, is_128);
    EXPECT_TRUE(tape) << (tape ? "" : to_string(tape.error()));
    return tape ? tape->edges : Edges{};
}

// ---- TAP ----

TEST(TapeImage, TapHeaderBlockPlaysPilotSyncBitsAndPause) {
    const Bytes block = header_block("hello");
    const Edges edges = open_edges(tap_block(block));
    // The 19 bytes of the header block make 8063 pilot pulses, 2 sync pulses, 19 * 16 = 304 data
    // edges and 1 pause: 8370.
    ASSERT_EQ(edges.size(), 8370u);
    // The pilot starts low and has an odd number of pulses, so it also ends low and the first sync
    // pulse is high.
    for (std::size_t i = 0; i < 8063; ++i) {
        ASSERT_EQ(edges[i], (Edge{2168, std::uint8_t(i % 2)})) << i;
    }
    EXPECT_EQ(edges[8063], (Edge{667, 1}));
    EXPECT_EQ(edges[8064], (Edge{735, 0}));
    Bytes decoded;
    for (std::size_t byte = 0; byte < 19; ++byte) {
        std::uint8_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            // Data starts at 8063 + 2 = 8065, and a bit takes two edges. Bit 0 of byte 1 is
            // therefore at 8065 + 8 * 2 = 8081 and 8082.
            const Edge& first = edges[8065 + (byte * 8 + bit) * 2];
            const Edge& second = edges[8066 + (byte * 8 + bit) * 2];
            // Both halves of a bit must last equally long at opposite levels. Once that holds, the
            // first half alone decides the bit below.
            ASSERT_EQ(first.duration, second.duration);
            ASSERT_NE(first.level, second.level);
            // Bits arrive highest first, so the value shifts left. A length other than 1710 reads
            // as 0, and a wrong one shows up when the decoded bytes are compared.
            value = std::uint8_t(value << 1 | (first.duration == 1710 ? 1 : 0));
        }
        decoded.push_back(value);
    }
    EXPECT_EQ(decoded, block);
    // The pause after a TAP block is 1000 ms at 3500 T-states each. It is high because the last
    // data edge was low.
    EXPECT_EQ(edges.back(), (Edge{3500000, 1}));
}

// The flag values 0x7F and 0x80 stand on either side of the switch from the long pilot to the
// short one. A block of no bytes has no flag and takes the long one.
TEST(TapeImage, TapPilotLengthFollowsTheFlagByte) {
    const struct {
        Bytes block;
        std::size_t pilot;
    } cases[] = {{{0xFF, 1, 2}, 3223}, {{0x80}, 3223}, {{0x7F, 1}, 8063}, {{}, 8063}};
    for (const auto& c : cases) {
        const Edges edges = open_edges(tap_block(c.block));
        // A byte gives 16 edges: the block {0x80} makes 3223 + 2 + 16 + 1 = 3242, and the empty
        // block 8063 + 2 + 0 + 1 = 8066.
        EXPECT_EQ(edges.size(), c.pilot + 2 + c.block.size() * 16 + 1);
        // The last pilot pulse and the first sync pulse are checked side by side, which fixes the
        // pilot's length from both ends.
        EXPECT_EQ(edges[c.pilot - 1].duration, 2168u);
        EXPECT_EQ(edges[c.pilot].duration, 667u);
    }
}

TEST(TapeImage, TapBlocksFollowEachOther) {
    const Bytes file = cat({tap_block(header_block("a")), tap_block({0xFF, 0x12})});
    const Edges edges = open_edges(file);
    ASSERT_EQ(edges.size(), 8370u + 3223 + 2 + 32 + 1);
    // The pause of the first block is high, so the second pilot starts low again.
    EXPECT_EQ(edges[8370], (Edge{2168, 0}));
    // A file of no bytes is a valid tape without blocks, not a refusal.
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
        // The error carries the size of the whole file, wherever the bad length field lies. The
        // good block in front does not save the file.
        EXPECT_EQ(tape.error(), CoreError::unsupported_image("tape", file.size()));
    }
}

// ---- TZX ----

TEST(TapeImage, TzxHeaderChecks) {
    // Read as a TAP, the letters Z and X are the length 0x585A, or 22618 bytes, far more than
    // these files hold. A file not taken for a TZX therefore still ends in the error of a bad TAP.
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

// The pulse block in front is valid, yet the tape is refused as a whole instead of being opened up
// to the unknown block. The error carries the block's id.
TEST(TapeImage, TzxUnsupportedBlocksRefuseTheFile) {
    for (const std::uint8_t id :
         {0x00, 0x0F, 0x16, 0x17, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x41, 0x5B, 0xFF}) {
        const auto tape = open_tape(tzx({{0x12, 100, 0, 1, 0}, {id, 0, 0, 0, 0}}), false);
        ASSERT_FALSE(tape) << int(id);
        EXPECT_EQ(tape.error(), CoreError::unsupported("tzx", id));
    }
}

const Bytes PULSE_100 = {0x12, 100, 0, 1, 0};  // one pulse of 100 T-states

// In the turbo case 0xFF gives 16 edges of 40, and the top three bits of 0xA0, 1 0 1, give 40 40
// 30 30 40 40. With 3 pilot and 2 sync pulses that is 27 edges from low, so the pause is high.
// Direct recording takes its level from the bits: 1111 0000 1000 at 10 T-states is 40 high, 40
// low, 10 high, 30 low.
TEST(TapeImage, TzxBlocks) {
    const std::vector<Edge> tone3 = pulses({500, 500, 500});
    const struct {
        const char* name;
        Bytes file;
        // A pulse turns over the level left before it, even one set without an edge. A direct
        // recording at 0 T-states with a high bit adds nothing, but the next pulse is then low.
        // Setting the signal level lengthens the last edge by 1 if it matches, 100 to 101, and
        // otherwise appends an edge of 1. A stop marker is not lengthened, since it has to keep
        // its duration of 0.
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

// Starts are edge indexes, so blocks that play nothing share their start with the block behind
// them. Lengths count the flag byte: {0xFF, 1, 2, 3} is listed as 4.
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
    // Starts are written from the end of the first data block. The tone adds 3 edges, the one-byte
    // data block 16, the stop marker 1 and the pause 1, which gives 3, 19, 20 and 21. The data
    // blocks have a pause of 0 and add no edge for it.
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
        // At after + 3 both the group and the pure data start, and the later one, 4, is current. A
        // position one past the last edge still gives the last block.
        file->index = edge;
        EXPECT_EQ(current_block(*file), block) << edge;
    }
}

TEST(TapeImage, TzxStandardBlockKeepsItsPause) {
    const Bytes data = {0xFF, 0x42};
    for (const std::uint16_t pause : {0, 1000, 250}) {
        const Edges from_tzx = open_edges(tzx({cat({{0x10}, le(pause, 2), le(2, 2), data})}));
        Edges expected = open_edges(tap_block(data));  // the same block with a 1000 ms pause
        // The TAP's own pause is removed here and the one under test put in its place. For 250 ms
        // that is 250 * 3500 = 875000 T-states, at the high level that follows the low last data
        // edge.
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
        // The count has a signed type, which is why the expected number in the table is signed
        // too.
        return std::ranges::count_if(edges, [](const Edge& e) { return e.stop; });
    };
    struct Case {
        const char* name;
        Bytes file;
        long stops;
    };
    // The first data block has a pause of 0 and the second one of 0x03E8, 1000 ms. The case with a
    // block 0x20 of 0 shows that the count does see a stop when there is one.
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
    // With no pause edge in between, the end of the data is also where the block as a whole ends,
    // and the next block starts on that same index.
    EXPECT_EQ(both->blocks[0].after, both->blocks[0].data_end);
    EXPECT_EQ(both->blocks[1].start, both->blocks[0].data_end);
    EXPECT_FALSE(both->blocks[0].stops);
}

TEST(TapeImage, TzxStopIn48KModeOnly) {
    const Bytes file = tzx({{0x2A, 0, 0, 0, 0}, PULSE_100});
    EXPECT_EQ(open_edges(file, false), (Edges{STOP, Edge{100, 0}}));
    // On a 128K machine the marker is left out of the list altogether. The pulse is low in both
    // lists, since a stop does not turn the level over.
    EXPECT_EQ(open_edges(file, true), (Edges{Edge{100, 0}}));
}

// The second loop start comes while the first loop is still open. The file is refused with the id
// of the loop start block, whereas loops one after the other are accepted.
TEST(TapeImage, TzxNestedLoopIsRefused) {
    const Bytes file = tzx({{0x24, 2, 0}, PULSE_100, {0x24, 2, 0}, PULSE_100, {0x25}, {0x25}});
    const auto tape = open_tape(file, false);
    ASSERT_FALSE(tape);
    EXPECT_EQ(tape.error(), CoreError::unsupported("tzx", 0x24));
}

TEST(TapeImage, TapesBeyondTheEdgeLimitAreRefused) {
    Bytes empty_blocks;
    for (int i = 0; i < 5000; ++i) {
        // A length field of 0 is a whole block, so 10,000 bytes ask for 5000 * 8066 = 40,330,000
        // edges.
        empty_blocks.insert(empty_blocks.end(), {0x00, 0x00});  // 8066 edges each
    }
    // A 19-byte file asking for 65535 * 65535 = 4,294,836,225 pulses, which is just below 2^32.
    // The limit has to act before such a list is built up in memory.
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
        // The range takes in both the empty prefix and the whole file. A prefix that ends inside a
        // block must be refused with its own length in the error, even though the blocks before
        // the cut are complete.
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
    // The fixed seed repeats the same damage on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    for (const Sample& s : {sample_tap(), sample_tzx(), sample_pzx()}) {
        // The upper bound is the last index, which requires a sample that is not empty.
        std::uniform_int_distribution<std::size_t> position(0, s.file.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> flips(1, 4);
        for (int round = 0; round < 1500; ++round) {
            Bytes file = s.file;
            for (int n = flips(random); n > 0; --n) {
                // Positions can repeat and a byte may be replaced by its own value, so a round can
                // leave the file as it was. The check therefore accepts an opened tape as well as
                // a refusal.
                file[position(random)] = static_cast<std::uint8_t>(byte(random));
            }
            // A copy of exactly the file's size, so a read past it is caught.
            const std::vector<std::uint8_t> exact(file.begin(), file.end());
            // Odd rounds open the file in 128K mode and even rounds in 48K mode, so both take 750
            // of the 1500 rounds for a sample.
            expect_sound(open_tape(exact, round % 2 == 1), exact.size());
        }
    }
}

}  // namespace
}  // namespace tovrel::spectrum::tape
