/*
 * Feeds MIC levels to a recorder and checks that saved tape signals come back as blocks of bytes,
 * and that those blocks are written correctly as TAP and TZX files. Blocks become pulses through
 * the tape builder, are played in small time slots, and are stored once a long enough silence
 * follows them. The written files are compared with literal bytes, opened again as tapes, and
 * listed by the external tzxlist tool, which has to be installed.
 */
#include "core/spectrum/recorder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/spectrum/tape.hpp"
#include "core/tape_blocks.hpp"

namespace tovrel::spectrum::tape {
namespace {

using samples::Bytes;
using samples::header_block;

// Plays MIC levels into the recorder in instruction-sized slots.
void play(Recorder& recorder, const std::vector<Edge>& edges, std::uint32_t slot = 11) {
    for (const Edge& edge : edges) {
        // An edge is fed as whole slots and then the remainder: a duration of 100 in slots of 11
        // makes nine calls of 11 and one of 1. A duration of 0 makes no call, and a slot of 0
        // would loop forever.
        for (std::uint32_t left = edge.duration; left > 0;) {
            const std::uint32_t t = std::min(slot, left);
            recorder.advance(t, edge.level);
            left -= t;
        }
    }
}

// What the ROM's SA-BYTES puts on MIC for a block, with `bits` data bits.
std::vector<Edge> rom_save(const Bytes& block, std::size_t bits) {
    Builder builder;
    // The flag byte picks the pilot length, so the block must not be empty.
    append_tone(builder, PILOT_PULSE, block[0] < 0x80 ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES);
    push_pulse(builder, SYNC1_PULSE);
    push_pulse(builder, SYNC2_PULSE);
    // Rounds up to the bytes that hold the bits: 12 bits take two bytes, and 12 % 8 = 4 tells how
    // much of the last one is sent. Whole bytes give 0, which stands for a full last byte. The
    // block must hold at least that many bytes, as first() requires.
    const auto used = std::span(block).first((bits + 7) / 8);
    append_bits(builder, used, static_cast<std::uint8_t>(bits % 8), ZERO_PULSE, ONE_PULSE);
    return builder.edges;
}

const Edge SILENCE{BLOCK_END_SILENCE, 0};

Recorder record(std::initializer_list<Bytes> blocks) {
    Recorder recorder;
    play(recorder, {Edge{100000, 0}});  // idle before the first save
    for (const Bytes& block : blocks) {
        play(recorder, rom_save(block, block.size() * 8));
        play(recorder, {SILENCE});
    }
    return recorder;
}

TEST(Recorder, RomSaveOfAHeaderGivesOneBlock) {
    const Bytes block = header_block("hello");
    Recorder recorder;
    play(recorder, rom_save(block, 19 * 8));
    // Stops 2000 short of the silence that ends a block, so nothing may be stored yet. The 2000
    // played after the checks bring it to exactly BLOCK_END_SILENCE, which must be enough.
    play(recorder, {Edge{BLOCK_END_SILENCE - 2000, 0}});
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_FALSE(recorder.finished);
    play(recorder, {Edge{2000, 0}});
    ASSERT_EQ(recorder.blocks.size(), 1u);
    EXPECT_EQ(recorder.blocks[0], block);
    EXPECT_TRUE(recorder.finished);
    EXPECT_TRUE(recorder.pulses.empty());
    EXPECT_EQ(recorder.run, 0u);
}

TEST(Recorder, BlocksFollowEachOtherAndAnIncompleteByteIsDropped) {
    const Bytes data = {0xFF, 0x01, 0x80, 0x7E};
    Recorder recorder = record({header_block("a"), data});
    play(recorder, rom_save({0xFF, 0xC3, 0xFF}, 12));  // a byte and a half
    play(recorder, {SILENCE});
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[0], header_block("a"));
    EXPECT_EQ(recorder.blocks[1], data);
    EXPECT_EQ(recorder.blocks[2], Bytes{0xFF});
}

TEST(Recorder, SignalsThatAreNotSavesRecordNothing) {
    const struct {
        const char* name;
        std::vector<Edge> edges;
    } cases[] = {
        {"MIC held high", {Edge{100, 0}, Edge{4000000, 1}}},
        {"MIC high for good after a pilot", {Edge{2168, 1}, Edge{2168, 0}, Edge{90000000, 1}}},
        {"slow pulses", {Edge{5000, 1}, Edge{5000, 0}, Edge{5000, 1}, Edge{5000, 0}, SILENCE}},
        {"pilot alone", {Edge{2168, 1}, Edge{2168, 0}, Edge{2168, 1}, Edge{2168, 0}, SILENCE}},
        {"silence only", {SILENCE, SILENCE}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        play(recorder, c.edges);
        EXPECT_TRUE(recorder.blocks.empty()) << c.name;
        EXPECT_FALSE(recorder.finished) << c.name;
        EXPECT_FALSE(recorder.tap_bytes()) << c.name;
        EXPECT_FALSE(recorder.tzx_bytes()) << c.name;
    }
}

// Sinclair's ROM clicks as the key that starts the tape is pressed, and the
// click may leave MIC high until the header's pilot starts: the header is still
// the first block, whatever came before its pilot.
TEST(Recorder, AHeaderAfterAKeyClickIsKept) {
    const Bytes header = header_block("clicked");
    const Bytes data = {0xFF, 0x10, 0x20};
    const struct {
        const char* name;
        std::vector<Edge> before;
    } cases[] = {
        {"click, MIC high into the pilot",
         {Edge{100000, 0}, Edge{600, 1}, Edge{900, 0}, Edge{120000, 1}}},
        {"click, MIC high for a second",
         {Edge{100000, 0}, Edge{600, 1}, Edge{900, 0}, Edge{3500000, 1}}},
        {"noise", {Edge{100000, 0}, Edge{40, 1}, Edge{13, 0}, Edge{7000, 1}, Edge{250, 0}}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        play(recorder, c.before);
        play(recorder, rom_save(header, header.size() * 8));
        // The extra 700000 of low MIC comes after the block has been closed, and must not add an
        // empty block between the two saves.
        play(recorder, {SILENCE, Edge{700000, 0}});
        play(recorder, rom_save(data, data.size() * 8));
        play(recorder, {SILENCE});
        ASSERT_EQ(recorder.blocks.size(), 2u) << c.name;
        EXPECT_EQ(recorder.blocks[0], header) << c.name;
        EXPECT_EQ(recorder.blocks[1], data) << c.name;
    }
}

// A saver of its own with a short pilot: the block still starts there, even
// though its data holds a longer run of pilot-length pulses (0xFF bytes).
TEST(Recorder, AShortPilotStillStartsTheBlock) {
    const Bytes block = [] {
        Bytes b = {0xFF};
        // With the first byte this makes 41 bytes of 0xFF, or 41 * 8 * 2 = 656 equal pulses
        // against 100 in the pilot. Taking the longest run as the pilot would start the block in
        // the wrong place.
        b.insert(b.end(), 40, 0xFF);
        b.push_back(0x42);
        return b;
    }();
    Builder builder;
    append_tone(builder, PILOT_PULSE, 100);
    push_pulse(builder, SYNC1_PULSE);
    push_pulse(builder, SYNC2_PULSE);
    append_bits(builder, block, 0, ZERO_PULSE, ONE_PULSE);
    Recorder recorder;
    play(recorder, {Edge{100000, 0}});
    play(recorder, builder.edges);
    play(recorder, {SILENCE});
    ASSERT_EQ(recorder.blocks.size(), 1u);
    EXPECT_EQ(recorder.blocks[0], block);
}

TEST(Recorder, TapAndTzxFiles) {
    const Bytes block = header_block("hello");
    const Recorder recorder = record({block});
    const auto tap = recorder.tap_bytes();
    const auto tzx = recorder.tzx_bytes();
    ASSERT_TRUE(tap);
    ASSERT_TRUE(tzx);
    // 21 is a two-byte length plus the 19 bytes of the block; 34 is a 10-byte file header, a
    // 5-byte block header and the same 19 bytes.
    ASSERT_EQ(tap->size(), 21u);
    ASSERT_EQ(tzx->size(), 34u);
    EXPECT_EQ(Bytes(tap->begin(), tap->begin() + 2), (Bytes{19, 0}));
    EXPECT_EQ(Bytes(tap->begin() + 2, tap->end()), block);
    // Signature and version 1.20, then block type 0x10 with its pause and length, low byte first:
    // 0xE8, 0x03 is 1000 ms and 19, 0 is 19 bytes.
    EXPECT_EQ(Bytes(tzx->begin(), tzx->begin() + 15),
              (Bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x10, 0xE8, 0x03, 19, 0}));
    EXPECT_EQ(Bytes(tzx->begin() + 15, tzx->end()), block);
    EXPECT_TRUE(recorder.finished);  // taking the bytes leaves the recorder as it was
}

TEST(Recorder, WrittenFilesOpenAsTapesAgain) {
    const Recorder recorder = record({header_block("again"), {0xFF, 1, 2, 3}});
    const auto from_tap = open_tape(*recorder.tap_bytes(), false);
    const auto from_tzx = open_tape(*recorder.tzx_bytes(), false);
    ASSERT_TRUE(from_tap);
    ASSERT_TRUE(from_tzx);
    EXPECT_EQ(from_tap->edges, from_tzx->edges);
    // The header takes 8063 pilot pulses, 2 sync pulses, 19 * 16 = 304 for its bits and one
    // closing edge, 8370 in all. The four data bytes add 3223 + 2 + 64 + 1 in the same way.
    EXPECT_EQ(from_tap->edges.size(), 8370u + 3223 + 2 + 4 * 16 + 1);
}

// A block longer than 65535 bytes (a saver of its own can make one): no TAP
// length holds it, so there is no TAP; the TZX holds it whole and opens again.
TEST(Recorder, ABlockTooLongForATapGoesIntoTheTzxWhole) {
    Bytes big(70000, 0x5A);
    big[0] = 0xFF;
    Recorder recorder;
    recorder.blocks = {header_block("long"), big};
    EXPECT_FALSE(recorder.fits_tap());
    EXPECT_FALSE(recorder.tap_bytes());
    const auto tzx = recorder.tzx_bytes();
    ASSERT_TRUE(tzx);
    const auto opened = open_tape(*tzx, false);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->blocks.size(), 2u);
    EXPECT_EQ(opened->blocks[1].bytes, big);
    EXPECT_EQ(opened->blocks[0].bytes, header_block("long"));
    // Only the 19-byte header is left, so the answer has to follow the current blocks.
    recorder.blocks.pop_back();
    EXPECT_TRUE(recorder.fits_tap());
}

std::string run_tzxlist(const Bytes& file, const char* extension) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tovrel_recorder_" + std::to_string(::getpid()) + extension);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before tzxlist opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::string output;
    // Error output is joined to the listing so that a failure shows its reason. If tzxlist cannot
    // be run, the shell exits with a nonzero status and the pclose check fails.
    if (FILE* pipe = ::popen(("tzxlist '" + path.string() + "' 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    std::filesystem::remove(path);
    return output;
}

TEST(Recorder, TzxlistReadsTheWrittenFiles) {
    // 0x55 is 0xFF XOR 0xAA, so the data block ends in a matching parity byte.
    const Recorder recorder = record({header_block("tovrel"), {0xFF, 0xAA, 0x55}});
    for (const auto& [file, extension] :
         {std::pair{*recorder.tap_bytes(), ".tap"}, std::pair{*recorder.tzx_bytes(), ".tzx"}}) {
        const std::string listing = run_tzxlist(file, extension);
        // The name is padded with spaces to the ten characters of the header's name field.
        EXPECT_NE(listing.find("Program: \"tovrel    \""), std::string::npos) << listing;
        EXPECT_NE(listing.find("--= Block #1 =--"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
    }
}

}  // namespace
}  // namespace tovrel::spectrum::tape
