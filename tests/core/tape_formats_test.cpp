// TZX's recorded, generalized and flow blocks, PZX and CSW files: their edges,
// the order they play in, and the files they refuse.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/spectrum/deck.hpp"
#include "core/spectrum/recorder.hpp"
#include "core/spectrum/ula.hpp"
#include "core/tape_blocks.hpp"

namespace tovrel::spectrum::tape {
namespace {

using namespace samples;
using Edges = std::vector<Edge>;

// The marker takes no time and sits at level 0 with its stop flag set. Expected lists compare
// whole edges, so a marker with another duration or level fails the test.
const Edge STOP{0, 0, true};
const Bytes PULSE_100 = {0x12, 100, 0, 1, 0};  // one pulse of 100 T-states
// The pulse lengths differ so that an expected list shows which block played and in what order.
// One pulse is an odd number, so whatever pulse comes next starts at the opposite level.
const Bytes PULSE_50 = {0x12, 50, 0, 1, 0};
const Bytes PULSE_20 = {0x12, 20, 0, 1, 0};
const Bytes PULSE_10 = {0x12, 10, 0, 1, 0};
// Used as a CSW sample rate, this makes the sample count of a pulse its duration in T-states, so
// the expected edges can be read straight off the RLE values.
constexpr std::uint32_t CLOCK_48 = ula::TIMING_48K.clock;

// The offset counts blocks from the jump itself, so 1 is the next block and 0 the jump. The cast
// keeps the two's complement bits of a negative offset: -3 becomes 0xFFFD and is written as FD FF.
Bytes jump(std::int16_t offset) {
    return cat({{0x23}, le(static_cast<std::uint16_t>(offset), 2)});
}

// The body is a two-byte count and then that many offsets, each counted from the call block and
// not from the previous target. In a call at block 0, {3, 5} plays from block 3 up to a return,
// then from block 5 up to a return, and then goes on at block 1.
Bytes call(std::initializer_list<std::int16_t> offsets) {
    Bytes out = cat({{0x26}, le(static_cast<std::uint32_t>(offsets.size()), 2)});
    for (const std::int16_t offset : offsets) {
        out = cat({out, le(static_cast<std::uint16_t>(offset), 2)});
    }
    return out;
}

// The block is its id alone. It ends a called run and hands control back to the call block, which
// takes its next offset or, after the last one, lets the tape go on.
const Bytes RETURN = {0x27};

// A refused file is reported with its error and yields an empty list. The check does not end the
// test, so the cases after it in a table still run.
Edges open_edges(const Bytes& file, bool is_128 = false) {
    auto tape = open_tape(file, is_128);
    EXPECT_TRUE(tape) << (tape ? "" : to_string(tape.error()));
    return tape ? tape->edges : Edges{};
}

// An expected edge is {duration, level}, and a tape starts low. A pause is an edge of 3500
// T-states a millisecond, so 2 ms give 7000. Generalized symbols are read from the top bit down,
// in as many bits as number the alphabet: three symbols need two bits, so 10'01'00 plays symbols
// 2, 1, 0 as 30, 20, 10. A symbol's first number sets its starting level: 0 turns it over, 1 keeps
// it, 2 is low, 3 is high.
TEST(TapeFormats, BlocksAndFilesPlayTheirEdges) {
    // Flow cases are traced by block index. In the loop of jumps, block 0 goes to 3 (20), block 4
    // goes back to 1 (10), and block 2 goes to 5, the end. All the pulses have then played, so
    // nothing follows. Where a jump leaves a block unplayed, a stop marker is added and the tape
    // runs on from that block: with jump(2), 100, 50 the list is 50, stop, 100, 50, the last block
    // playing a second time.
    const struct {
        const char* name;
        Bytes file;
        // Neighbouring stretches at one level are a single edge. A pulse of no length turns the
        // level twice in a row, so 10, 0, 20 samples become one low edge of 30. In PZX a word
        // above 0x8000 is a repeat count, and a duration word with its top bit set carries the
        // high half of a longer one: 0x8001, 0x0000 is 65536, and the zero pulse after it joins
        // the 40 on, giving 65536 + 40.
        Edges edges;
    } cases[] = {
        // ---- TZX CSW recording: at the 48K's clock a sample is a T-state
        {"CSW block, RLE, a long pulse escaped",
         tzx({tzx_csw(0, CLOCK_48, 1, rle({10, 300, 5}))}),
         {{10, 0}, {300, 1}, {5, 0}}},
        {"CSW block, Z-RLE",
         tzx({tzx_csw(0, CLOCK_48, 2, deflated(rle({10, 300, 5})))}),
         {{10, 0}, {300, 1}, {5, 0}}},
        {"CSW block goes on from the running level, then its pause",
         tzx({PULSE_100, tzx_csw(2, CLOCK_48, 1, rle({10, 20}))}),
         {{100, 0}, {10, 1}, {20, 0}, {7000, 1}}},
        {"CSW block: a pulse of no samples turns the level over",
         tzx({tzx_csw(0, CLOCK_48, 1, rle({10, 0, 20}))}),
         {{30, 0}}},
        // ---- TZX generalized data
        {"generalized data: pilot symbols repeated, then two-pulse bits",
         tzx({tzx_generalized(0, {{0, {500}}, {0, {200, 300}}}, 2, {{0, 3}, {1, 1}},
                              {{0, {50, 50}}, {0, {100, 100}}}, 2, 4, {0xA0})}),
         {{500, 0},
          {500, 1},
          {500, 0},
          {200, 1},
          {300, 0},
          {100, 1},
          {100, 0},
          {50, 1},
          {50, 0},
          {100, 1},
          {100, 0},
          {50, 1},
          {50, 0}}},
        {"generalized data: same level, high, low, edge",
         tzx({PULSE_100, tzx_generalized(0, {{1, {20}}, {3, {30}}, {2, {40}}, {0, {10}}}, 1,
                                         {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {}, 0, 0, {})}),
         {{120, 0}, {30, 1}, {40, 0}, {10, 1}}},
        {"generalized data: three symbols take two bits each, then the pause",
         tzx({tzx_generalized(1, {}, 0, {}, {{0, {10}}, {0, {20}}, {0, {30}}}, 1, 3,
                              {0b10'01'00'00})}),
         {{30, 0}, {20, 1}, {10, 0}, {3500, 1}}},
        {"generalized data: one symbol needs no stream",
         tzx({tzx_generalized(0, {}, 0, {}, {{0, {70}}}, 1, 3, {})}),
         {{70, 0}, {70, 1}, {70, 0}}},
        {"generalized data: a symbol of no pulses sets its level",
         tzx({tzx_generalized(0, {{3, {}}, {0, {25}}}, 1, {{0, 1}, {1, 1}}, {}, 0, 0, {})}),
         {{25, 0}}},
        // ---- TZX flow
        {"jump over a block, which plays after a stop marker",
         tzx({jump(2), PULSE_100, PULSE_50}),
         {{50, 0}, STOP, {100, 1}, {50, 0}}},
        {"jump to the end", tzx({PULSE_100, jump(2), PULSE_50}), {{100, 0}, STOP, {50, 1}}},
        {"jump back, once round a loop of jumps",
         tzx({jump(3), PULSE_10, jump(3), PULSE_20, jump(-3)}),
         {{20, 0}, {10, 1}}},
        {"calls in order, then on after the call block",
         tzx({call({3, 5}), PULSE_50, jump(5), PULSE_10, RETURN, PULSE_20, RETURN}),
         {{10, 0}, {20, 1}, {50, 0}}},
        {"the same block called twice",
         tzx({call({2, 2}), jump(3), PULSE_10, RETURN}),
         {{10, 0}, {10, 1}}},
        {"a return without a call goes on", tzx({RETURN, PULSE_10}), {{10, 0}}},
        {"a call of no blocks goes on", tzx({call({}), PULSE_10}), {{10, 0}}},
        {"a loop around a call",
         tzx({{0x24, 2, 0}, call({3}), {0x25}, jump(3), PULSE_10, RETURN}),
         {{10, 0}, {10, 0}}},
        {"select block plays nothing",
         tzx({{0x28, 9, 0, 2, 1, 0, 1, 'a', 2, 0, 1, 'b'}, PULSE_10, PULSE_20}),
         {{10, 0}, {20, 1}}},
        {"emulation info and snapshot blocks are skipped",
         tzx({{0x34, 0, 0, 0, 0, 0, 0, 0, 0}, {0x40, 0, 1, 0, 0, 9}, PULSE_10}),
         {{10, 0}}},
        // ---- PZX
        {"PZX pulses: runs, a 32-bit duration, a zero pulse turns the level",
         pzx({pzx_block("PULS", cat({le(100, 2), le(0x8003, 2), le(20, 2), le(0x8001, 2),
                                     le(0x8001, 2), le(0x0000, 2), le(0, 2), le(40, 2)}))}),
         {{100, 0}, {20, 1}, {20, 0}, {20, 1}, {65536 + 40, 0}}},
        {"PZX pulses start low in every block",
         pzx({pzx_block("PULS", le(100, 2)), pzx_block("PULS", le(50, 2))}),
         {{150, 0}}},
        {"PZX data: sequences per bit from its level, then the tail",
         pzx({pzx_block("DATA", cat({le(0x80000000u | 3, 4),
                                     le(90, 2),
                                     {1, 2},
                                     le(30, 2),
                                     le(10, 2),
                                     le(20, 2),
                                     {0b101'00000}}))}),
         {{10, 1}, {20, 0}, {30, 1}, {10, 0}, {20, 1}, {90, 0}}},
        {"PZX pause at its level, browse point, unknown block",
         pzx({pzx_block("PAUS", le(0x80000000u | 700, 4)), pzx_block("BRWS", {'x', 0}),
              pzx_block("ABCD", {1, 2}), pzx_block("PAUS", le(300, 4))}),
         {{700, 1}, {300, 0}}},
        {"PZX stop, and stop in 48K mode",
         pzx({pzx_block("STOP", le(0, 2)), pzx_block("PULS", le(9, 2)),
              pzx_block("STOP", le(1, 2))}),
         {STOP, {9, 0}, STOP}},
        // ---- CSW files
        {"CSW v1 at 44.1 kHz", csw_v1(44100, 0, rle({10, 20})), {{792, 0}, {1585, 1}}},
        {"CSW v2 RLE starting high", csw_v2(CLOCK_48, 1, 1, rle({10, 300})), {{10, 1}, {300, 0}}},
        {"CSW v2 Z-RLE with a header extension",
         csw_v2(CLOCK_48, 2, 0, deflated(rle({10, 300})), {7, 7, 7}),
         {{10, 0}, {300, 1}}},
    };
    for (const auto& c : cases) {
        // The cases share one check below, so without the name a failure would not tell which file
        // it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_edges(c.file), c.edges);
    }
}

// The same file is opened for both machines. With flag 1 the marker is in the 48K list and absent
// from the 128K one, and in both the pulses after it start low.
TEST(TapeFormats, PzxStopIn48KModeOnly) {
    const Bytes file = pzx({pzx_block("STOP", le(1, 2)), pzx_block("PULS", le(9, 2))});
    EXPECT_EQ(open_edges(file, false), (Edges{STOP, {9, 0}}));
    EXPECT_EQ(open_edges(file, true), (Edges{{9, 0}}));
}

// Samples become T-states with the remainder carried: after any number of
// pulses the tape has lasted exactly samples * clock / rate, rounded down,
// and no pulse is more than a T-state off its share.
TEST(TapeFormats, CswTimingCarriesTheRemainder) {
    // At this rate a sample is not a whole number of T-states: in the table above 10 samples last
    // 792. Rounding each pulse by itself would therefore drift over a long tape.
    constexpr std::uint32_t rate = 44100;
    constexpr std::size_t count = 20000;
    // A non-zero byte is one RLE pulse of that many samples, so the vector serves both as the
    // file's data and as the expected sample counts, with byte i matching edge i.
    Bytes data(count, 3);
    // The first pulse puts the running total at 7, 10, 13 and so on, off the multiples of 3.
    data[0] = 7;
    for (const bool is_128 : {false, true}) {
        const std::uint64_t clock = is_128 ? ula::TIMING_128K.clock : ula::TIMING_48K.clock;
        // The same pulses go in as plain RLE, as Z-RLE and inside a TZX block, and all three must
        // be timed alike.
        for (const Bytes& file : {csw_v2(rate, 1, 0, data), csw_v2(rate, 2, 0, deflated(data)),
                                  tzx({tzx_csw(0, rate, 1, data)})}) {
            const auto tape = open_tape(file, is_128);
            ASSERT_TRUE(tape) << to_string(tape.error());
            // The loop below indexes the edges by pulse, so a different count has to end the test
            // here. An exact match also shows that no pause edge was added.
            ASSERT_EQ(tape->edges.size(), count);
            std::uint64_t samples = 0;
            std::uint64_t elapsed = 0;
            for (std::size_t i = 0; i < count; ++i) {
                samples += data[i];
                elapsed += tape->edges[i].duration;
                // The whole running total is converted, not the single pulse. In the table's v1
                // file 10 samples end at 792 and 30 at 2377, so the second edge is 2377 - 792 =
                // 1585. The product needs 64 bits: the total reaches 60004 samples, times a clock
                // of some 3.5 million.
                ASSERT_EQ(elapsed, samples * clock / rate) << i;
            }
        }
    }
}

// The listing keeps file order while its starts follow playing order, so the starts need not rise
// from one entry to the next. The jump at block 2 with offset 3 lands on block 5, the CSW
// recording.
TEST(TapeFormats, ListingShowsEveryBlockWhereItFirstPlays) {
    const auto tape =
        open_tape(tzx({{0x28, 9, 0, 2, 1, 0, 1, 'a', 3, 0, 1, 'b'},
                       PULSE_10,
                       jump(3),
                       PULSE_20,
                       {0x32, 12, 0, 2, 0x00, 4, 'G', 'a', 'm', 'e', 0x02, 3, 'M', 'e', '!'},
                       tzx_csw(0, CLOCK_48, 1, rle({5})),
                       tzx_generalized(0, {}, 0, {}, {{0, {70}}}, 1, 1, {})}),
                  false);
    ASSERT_TRUE(tape) << to_string(tape.error());
    // Played: select, 10, jump to the archive info, CSW, generalized; then after
    // a stop marker the block jumped over and what follows it again.
    EXPECT_EQ(tape->edges, (Edges{{10, 0}, {5, 1}, {70, 0}, STOP, {20, 1}, {5, 0}, {70, 1}}));
    // The last two numbers of an entry are its data length and the index of the edge where it
    // first plays. The generalized block is 14 bytes of fixed fields and 3 for its one symbol, 17
    // in all. It starts at 2, although it plays again at 6. A choice is listed with the index of
    // the block it leads to.
    const std::vector<Listed> expected = {
        {"Select block", "", 0, 0, {{"a", 1}, {"b", 3}}},
        {"Pure tone", "", 0, 0},
        {"Jump", "", 0, 1},
        {"Pure tone", "", 0, 4},
        {"Archive info", "Title: Game, Author: Me!", 0, 5},
        {"CSW recording", "", 1, 1},
        {"Generalized data", "", 17, 2},
    };
    EXPECT_EQ(tape->listing, expected);
    // The block playing: the listed block with the latest start at or before it.
    for (const auto& [edge, block] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 1}, {1, 5}, {2, 6}, {4, 3}, {5, 4}, {6, 4}}) {
        // The position is set on a copy because the opened tape is const. On equal starts the
        // later entry wins: edge 0 gives block 1, not 0. Edge 6 replays the generalized data but
        // gives 4, since that block's recorded start is still 2.
        Playback p = *tape;
        p.index = edge;
        EXPECT_EQ(current_block(p), block) << edge;
    }

    const auto pzx_tape = open_tape(sample_pzx().file, false);
    ASSERT_TRUE(pzx_tape) << to_string(pzx_tape.error());
    std::vector<std::string> kinds;
    for (const Listed& l : pzx_tape->listing) {
        // Kind and name are joined so that one list of strings checks both. A block without a name
        // adds no trailing space.
        kinds.push_back(l.kind + (l.name.empty() ? "" : " " + l.name));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Archive info", "Pulses", "Data", "Pause",
                                               "Browse point side", "Stop the tape if in 48K mode",
                                               "Pulses", "Unknown block XTRA"}));
}

// A PZX written from recorded blocks plays what the TZX written from them
// plays, and its ROM blocks are known to the loader as the TZX's are.
TEST(TapeFormats, PzxWrittenFromARecordingPlaysAsItsTzx) {
    Recorder recorder;
    // A recorder that holds no blocks has no file to give, so the result is empty rather than a
    // PZX without data.
    EXPECT_FALSE(recorder.pzx_bytes());
    // The blocks are a header, a data block with flag 0xFF, and a two-byte block whose flag is
    // 0x00 though it is no header.
    recorder.blocks = {header_block("saved"), {0xFF, 1, 2, 3, 4}, {0x00, 0x42}};
    const auto pzx_file = recorder.pzx_bytes();
    const auto tzx_file = recorder.tzx_bytes();
    ASSERT_TRUE(pzx_file && tzx_file);
    const auto from_pzx = open_tape(*pzx_file, false);
    const auto from_tzx = open_tape(*tzx_file, false);
    ASSERT_TRUE(from_pzx && from_tzx);
    EXPECT_EQ(from_pzx->edges, from_tzx->edges);
    // Blocks are indexed below, so their number is settled first.
    ASSERT_EQ(from_pzx->blocks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const StandardBlock& a = from_pzx->blocks[i];
        const StandardBlock& b = from_tzx->blocks[i];
        EXPECT_EQ(a.bytes, b.bytes);
        // These are edge positions and closing state within the tape. Comparing them as one tuple
        // shows that the blocks lie at the same places in both edge lists, not just that their
        // bytes agree.
        EXPECT_EQ(std::tie(a.start, a.data_end, a.after, a.gap_start, a.closing_level, a.closes),
                  std::tie(b.start, b.data_end, b.after, b.gap_start, b.closing_level, b.closes))
            << i;
    }
    EXPECT_EQ(from_pzx->listing[2].name, "Program: saved");
}

// Errors are compared whole. A block number counts from 0, so a bad jump behind one pulse block is
// number 1. The number given with an unsupported tape image is the size of the whole file, not the
// place of the fault: the short choice is 10 header bytes plus 8, hence 18.
TEST(TapeFormats, BadFilesAreRefused) {
    const auto tzx_damaged = [](std::string_view reason, std::uint16_t number = 0) {
        return CoreError::damaged("tzx", reason, number);
    };
    // A pulse of 5, then the 0 that announces a four-byte length, of which two bytes are there.
    const Bytes cut_escape = {5, 0, 1, 0};
    // The two-byte zlib header is valid, but the first bits after it name a block type that
    // deflate reserves, so unpacking fails at once.
    const Bytes broken_zlib = {0x78, 0x9C, 0xFF, 0xFF, 0xFF};
    Bytes cut_zlib = deflated(rle({10, 20, 30, 40}));
    // A zlib stream ends in a four-byte checksum, so this cut leaves the packed pulses whole. The
    // refusal depends on requiring the stream to reach its end, not on running out of pulses.
    cut_zlib.resize(cut_zlib.size() - 3);
    const struct {
        const char* name;
        Bytes file;
        CoreError error;
    } cases[] = {
        {"jump before the first block", tzx({PULSE_10, jump(-2)}),
         tzx_damaged("block # jumps outside the tape or to itself", 1)},
        {"jump past the end", tzx({jump(2)}),
         tzx_damaged("block # jumps outside the tape or to itself", 0)},
        {"jump to itself", tzx({PULSE_10, jump(0)}),
         tzx_damaged("block # jumps outside the tape or to itself", 1)},
        {"jumps round without end", tzx({PULSE_10, jump(1), jump(-1)}),
         tzx_damaged("its blocks lead round without end")},
        {"call outside the tape", tzx({call({1, 5})}),
         tzx_damaged("block # calls a block outside the tape", 0)},
        {"a call within a call", tzx({call({1}), call({1}), RETURN}),
         CoreError::unsupported("tzx", 0x26)},
        {"calls that call themselves round", tzx({call({1}), jump(-1)}),
         CoreError::unsupported("tzx", 0x26)},
        {"a choice outside the tape", tzx({{0x28, 5, 0, 1, 9, 0, 1, 'x'}}),
         tzx_damaged("a choice of block # lies outside the tape", 0)},
        {"a choice cut short", tzx({{0x28, 5, 0, 1, 1, 0, 3, 'x'}}),
         CoreError::unsupported_image("tape", 18)},
        {"a generalized symbol not in the alphabet",
         tzx({tzx_generalized(0, {{0, {5}}}, 1, {{1, 1}}, {}, 0, 0, {})}),
         tzx_damaged("a generalized data block uses a symbol it does not define")},
        {"a generalized data symbol not in the alphabet",
         tzx({tzx_generalized(0, {}, 0, {}, {{0, {10}}, {0, {20}}, {0, {30}}}, 1, 1,
                              {0b11'000000})}),
         tzx_damaged("a generalized data block uses a symbol it does not define")},
        {"a generalized block repeating a pulse for hours",
         [] {
             // 600 runs of 65535 make 39,321,000 one-T-state pulses. The symbol keeps the level,
             // so they would merge into a single edge, and a limit on the number of edges alone
             // would let them through.
             std::vector<std::pair<std::uint8_t, std::uint16_t>> pilot(600, {0, 0xFFFF});
             return tzx({tzx_generalized(0, {{1, {1}}}, 1, pilot, {}, 0, 0, {})});
         }(),
         CoreError::unsupported_image("tape", 10 + 5 + 14 + 3 + 600 * 3)},
        {"a generalized symbol of many pulses, repeated for hours",
         tzx({tzx_generalized(0, {{0, std::vector<std::uint16_t>(200, 5)}}, 200,
                              {{0, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}}, {}, 0, 0, {})}),
         CoreError::unsupported_image("tape", 10 + 5 + 14 + 401 + 9)},
        {"a CSW block with no sample rate", tzx({tzx_csw(0, 0, 1, rle({5}))}),
         tzx_damaged("a CSW block has a sample rate of 0")},
        {"a CSW block of another compression", tzx({tzx_csw(0, 100, 3, rle({5}))}),
         CoreError::unsupported("csw", 3)},
        {"a CSW block shorter than its fields", tzx({{0x18, 2, 0, 0, 0, 0, 0}}),
         CoreError::unsupported_image("tape", 17)},
        {"CSW pulse count cut short", tzx({tzx_csw(0, 100, 1, cut_escape)}),
         CoreError::damaged("csw", "the last pulse's length is cut short")},
        {"CSW broken zlib", csw_v2(100, 2, 0, broken_zlib),
         CoreError::damaged("csw", "the compressed pulses do not unpack")},
        {"CSW zlib cut short", csw_v2(100, 2, 0, cut_zlib),
         CoreError::damaged("csw", "the compressed pulses do not unpack")},
        {"CSW v1 with Z-RLE", cat({csw_signature(), {1, 1, 0x44, 0xAC, 2, 0, 0, 0, 0}}),
         CoreError::unsupported("csw", 2)},
        {"CSW v3", cat({csw_signature(), {3, 0}}), CoreError::unsupported("csw", 3)},
        {"CSW header cut short", cat({csw_signature(), {2, 0, 1}}),
         CoreError::unsupported_image("tape", 26)},
        {"CSW rate 0", csw_v2(0, 1, 0, rle({1})), CoreError::unsupported_image("tape", 53)},
        {"PZX version 2", pzx_block("PZXT", {2, 0}), CoreError::unsupported("pzx", 2)},
        {"PZX data longer than its block",
         pzx({pzx_block("DATA", cat({le(17, 4), le(0, 2), {0, 0}, {1, 2}}))}),
         CoreError::unsupported_image("tape", 10 + 8 + 10)},
        {"PZX block cut short", cat({PZX_HEADER, Bytes{'P', 'A', 'U', 'S', 4, 0, 0, 0, 1}}),
         CoreError::unsupported_image("tape", 19)},
        {"PZX pulses for hours",
         pzx({pzx_block("PULS",
                        [] {
                            Bytes words;
                            for (int i = 0; i < 1200; ++i) {
                                // 0xFFFF is the repeat flag with a count of 32767, and the next
                                // word is a duration of 1. The 1200 pairs ask for 39,320,400
                                // pulses from 4800 bytes.
                                words = cat({words, le(0xFFFF, 2), le(1, 2)});
                            }
                            return words;
                        }())}),
         CoreError::unsupported_image("tape", 10 + 8 + 4800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tape = open_tape(c.file, false);
        // The error may be read only when there is no tape, so a file that opens by mistake ends
        // the test here.
        ASSERT_FALSE(tape);
        EXPECT_EQ(tape.error(), c.error) << to_string(tape.error());
    }
}

}  // namespace
}  // namespace tovrel::spectrum::tape
