// The ROM loader served from a standard block, checked against OpenSE BASIC
// loading the same block edge by edge: a small program of ours calls LD-BYTES
// and stops; registers (all but R), memory and the border must come out the
// same both ways. Blocks the routine would not read as asked are left to it.
#include "core/spectrum/ld_bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/session.hpp"
#include "spectrum_keys.hpp"
#include "spectrum_screen.hpp"

namespace tovrel::spectrum::ld_bytes {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t CALLER = 0x8000;
constexpr std::uint16_t TARGET = 0x9000;

// A TAP of one block: flag and data, then the checksum (spoilt on request).
Bytes tap_of(const Bytes& block, bool good_checksum = true) {
    const std::size_t length = block.size() + 1;
    Bytes tap = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    tap.insert(tap.end(), block.begin(), block.end());
    std::uint8_t checksum = 0;
    for (const std::uint8_t b : block) {
        checksum ^= b;
    }
    tap.push_back(good_checksum ? checksum : static_cast<std::uint8_t>(checksum ^ 0x55));
    return tap;
}

Bytes block_of(std::uint8_t flag, std::size_t length) {
    Bytes block = {flag};
    for (std::size_t i = 0; i < length; ++i) {
        block.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    return block;
}

struct Call {
    std::uint8_t flag;     // A
    bool load;             // carry: load, or verify
    std::uint16_t length;  // DE
    bool preloaded;        // TARGET holds the block's data before, for verifying
};

// OpenSE booted, the tape inserted, and our caller about to run:
// LD IX,TARGET; LD DE,length; LD A,flag; SCF or AND A; CALL 0x0556; DI; JR $.
session::Session prepared(const Bytes& tap, const Call& call, bool loading_sound) {
    const Bytes data(tap.begin() + 3, tap.end() - 1);  // one block: after its flag
    session::Session session = session::Session::create(false);
    EXPECT_TRUE(session.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), false));
    EXPECT_TRUE(testing_keys::run_frames(session, 150));
    EXPECT_TRUE(session.load_tape(tap));
    session.script_cursor.reset();
    session.scripts.clear();
    spectrum::machine::Machine& spectrum = *session.spectrum();
    spectrum.loading_sound = loading_sound;
    const Bytes code = {0xDD,
                        0x21,
                        static_cast<std::uint8_t>(TARGET),
                        static_cast<std::uint8_t>(TARGET >> 8),
                        0x11,
                        static_cast<std::uint8_t>(call.length),
                        static_cast<std::uint8_t>(call.length >> 8),
                        0x3E,
                        call.flag,
                        static_cast<std::uint8_t>(call.load ? 0x37 : 0xA7),
                        0xCD,
                        0x56,
                        0x05,
                        0xF3,
                        0x18,
                        0xFE};
    for (std::size_t i = 0; i < code.size(); ++i) {
        spectrum.memory.write(static_cast<std::uint16_t>(CALLER + i), code[i]);
    }
    for (std::size_t i = 0; call.preloaded && i < data.size(); ++i) {
        spectrum.memory.write(static_cast<std::uint16_t>(TARGET + i), data[i]);
    }
    spectrum.cpu.pc = CALLER;
    spectrum.cpu.sp = 0xFE00;
    return session;
}

constexpr std::uint16_t STOPPED = CALLER + 14;  // the JR $ after the call

// Runs frames until the caller has come back from the routine; how many.
int run_to_return(spectrum::machine::Machine& spectrum) {
    int frames = 0;
    for (; frames < 1500 && spectrum.cpu.pc != STOPPED; ++frames) {
        EXPECT_TRUE(spectrum.run_cpu_frame());
    }
    EXPECT_EQ(spectrum.cpu.pc, STOPPED);
    return frames;
}

void expect_same_outcome(const Bytes& tap, const Call& call) {
    session::Session edges = prepared(tap, call, true);
    session::Session served = prepared(tap, call, false);
    spectrum::machine::Machine& slow = *edges.spectrum();
    spectrum::machine::Machine& fast = *served.spectrum();
    EXPECT_GT(run_to_return(slow), 50);  // seconds of tape
    EXPECT_EQ(run_to_return(fast), 1);
    z80::Z80 slow_cpu = slow.cpu;
    z80::Z80 fast_cpu = fast.cpu;
    slow_cpu.r = fast_cpu.r = 0;  // counts the instructions run
    EXPECT_EQ(fast_cpu, slow_cpu);
    EXPECT_EQ(fast.cpu.a, slow.cpu.a);
    EXPECT_EQ(fast.cpu.f, slow.cpu.f);
    EXPECT_EQ(fast.cpu.c, slow.cpu.c);
    EXPECT_EQ(fast.cpu.a_alt, slow.cpu.a_alt);
    EXPECT_EQ(fast.cpu.f_alt, slow.cpu.f_alt);
    EXPECT_TRUE(fast.memory.ram128 == slow.memory.ram128);
    for (std::size_t i = 0; i < fast.memory.ram128.size(); ++i) {
        if (fast.memory.ram128[i] != slow.memory.ram128[i]) {
            ADD_FAILURE() << "first difference at bank offset " << i;
            break;
        }
    }
    EXPECT_EQ(fast.ports.border, slow.ports.border);
    EXPECT_EQ(fast.ports.mic, slow.ports.mic);
}

TEST(LdBytes, ServedAsTheRoutineLoadsEdgeByEdge) {
    const Bytes code = block_of(0xFF, 300);
    const Bytes header = block_of(0x00, 17);
    const struct {
        const char* what;
        Bytes tap;
        Call call;
    } cases[] = {
        {"code block", tap_of(code), {0xFF, true, 300, false}},
        {"header", tap_of(header), {0x00, true, 17, false}},
        {"header flag mismatch", tap_of(header), {0xFF, true, 17, false}},
        {"bad checksum", tap_of(code, false), {0xFF, true, 300, false}},
        {"verified", tap_of(code), {0xFF, false, 300, true}},
        {"verify finds a difference", tap_of(code), {0xFF, false, 300, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_same_outcome(c.tap, c.call);
    }
}

TEST(LdBytes, AServedBlockLeavesTheTapeAtItsPause) {
    const Bytes code = block_of(0xFF, 300);
    session::Session session = prepared(tap_of(code), {0xFF, true, 300, false}, false);
    spectrum::machine::Machine& spectrum = *session.spectrum();
    const std::size_t edges = spectrum.tape->edges.size();
    EXPECT_EQ(edges, 3223u + 2 + 302 * 16 + 1);
    run_to_return(spectrum);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(spectrum.memory.read(static_cast<std::uint16_t>(TARGET + i)), code[i + 1]);
    }
    // The last edge, the second of the TAP block's pause, plays on; then the tape ends.
    ASSERT_TRUE(spectrum.tape);
    EXPECT_EQ(spectrum.tape->index, edges - 1);
    for (int frame = 0; frame < 60 && tape::playing(spectrum.tape); ++frame) {
        ASSERT_TRUE(spectrum.run_cpu_frame());
    }
    ASSERT_TRUE(spectrum.tape);  // stopped at its end, in the deck
    EXPECT_EQ(spectrum.tape->index, edges);
}

// A loader that, once a block is in, watches EAR until the next block's pilot
// (as loaders that unpack or draw between blocks do) sees the pause go by.
TEST(LdBytes, ALoaderWaitingAfterAServedBlockSeesThePause) {
    Bytes tape = tap_of(block_of(0xFF, 300));
    const Bytes second = tap_of(block_of(0xFF, 10));
    tape.insert(tape.end(), second.begin(), second.end());
    session::Session session = prepared(tape, {0xFF, true, 300, false}, false);
    spectrum::machine::Machine& spectrum = *session.spectrum();
    // After the call: IN A,(0xFE); AND 0x40; LD B,A; then IN, AND, CP B; JR Z
    // back until EAR changes; DI; JR $.
    const Bytes watch = {0xDB, 0xFE, 0xE6, 0x40, 0x47, 0xDB, 0xFE, 0xE6,
                         0x40, 0xB8, 0x28, 0xF9, 0xF3, 0x18, 0xFE};
    for (std::size_t i = 0; i < watch.size(); ++i) {
        spectrum.memory.write(static_cast<std::uint16_t>(STOPPED - 1 + i), watch[i]);
    }
    constexpr std::uint16_t EDGE_SEEN = STOPPED - 1 + 13;
    int frames = 0;
    for (; frames < 200 && spectrum.cpu.pc != EDGE_SEEN; ++frames) {
        ASSERT_TRUE(spectrum.run_cpu_frame());
    }
    // The TAP block's pause is a second: 50 frames, give or take the one the call ran in.
    EXPECT_GE(frames, 49);
    EXPECT_LE(frames, 52);
}

// A TZX holding one block 0x11 of the given pulse lengths.
Bytes turbo_tzx(const Bytes& block, std::uint16_t pilot, std::uint16_t zero, std::uint16_t one) {
    Bytes tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x11};
    const std::uint16_t words[] = {pilot, 667, 735, zero, one, 3223};
    for (const std::uint16_t w : words) {
        tzx.push_back(static_cast<std::uint8_t>(w));
        tzx.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    const Bytes tap = tap_of(block);
    const std::size_t length = tap.size() - 2;
    tzx.insert(tzx.end(), {8, 0xE8, 0x03, static_cast<std::uint8_t>(length),
                           static_cast<std::uint8_t>(length >> 8), 0});
    tzx.insert(tzx.end(), tap.begin() + 2, tap.end());
    return tzx;
}

TEST(LdBytes, OtherBlocksAreLeftToTheRoutine) {
    const Bytes code = block_of(0xFF, 100);
    const struct {
        const char* what;
        Bytes tape;
        std::uint16_t length;
        bool served;
    } cases[] = {
        {"exact", tap_of(code), 100, true},
        {"block shorter than asked", tap_of(code), 120, false},
        {"block longer than asked", tap_of(code), 60, false},
        {"0x11 with the ROM's timings", turbo_tzx(code, 2168, 855, 1710), 100, true},
        {"turbo block", turbo_tzx(code, 1500, 570, 1140), 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session::Session session = prepared(c.tape, {0xFF, true, c.length, false}, false);
        spectrum::machine::Machine& spectrum = *session.spectrum();
        spectrum.cpu.pc = ENTRY;
        spectrum.cpu.ix = TARGET;
        spectrum.cpu.d = static_cast<std::uint8_t>(c.length >> 8);
        spectrum.cpu.e = static_cast<std::uint8_t>(c.length);
        spectrum.cpu.a = 0xFF;
        spectrum.cpu.f = z80::flag::C;
        const z80::Z80 before = spectrum.cpu;
        EXPECT_EQ(serve(spectrum.cpu, spectrum.memory, spectrum.ports, spectrum.tape,
                        spectrum.tape_motor),
                  c.served);
        if (!c.served) {
            EXPECT_EQ(spectrum.cpu, before);
            EXPECT_EQ(spectrum.tape->index, 0u);
        }
    }
}

}  // namespace
}  // namespace tovrel::spectrum::ld_bytes
