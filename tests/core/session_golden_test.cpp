// Whole runs through the session, as the window and tovrel-run drive it
// (display ticks, the temporal history, the samples taken after every tick,
// extra fast-loading frames), reduced to XXH3 digests and compared with the
// values this emulator produced when they were recorded. Any change to a
// frame's seven planes, size or palette, to a sample, or to the final
// registers and memory shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/digest.hpp"
#include "core/session.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/session_run.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace tovrel::session {
namespace {

using testing_screen::read_file;

using Digest = digest::Xxh3;

// Reduces the registers, memory, sound chip and beam to one number. The digest depends on the
// order of the calls, so moving, adding or dropping a field changes the result for an identical
// machine and means recording the state values again.
std::uint64_t spectrum_state(const spectrum::machine::Machine& m) {
    Digest d;
    const z80::Z80& c = m.cpu;
    // The list's element type turns the fields into 16-bit values before they are hashed, whatever
    // they are declared as.
    for (const std::uint16_t w : {c.pc, c.sp, c.ix, c.iy, c.index_address}) {
        d.number(w);
    }
    for (const std::uint8_t b :
         {c.a,     c.f,     c.b,     c.c,     c.d,     c.e,     c.h, c.l, c.a_alt, c.f_alt,
          c.b_alt, c.c_alt, c.d_alt, c.e_alt, c.h_alt, c.l_alt, c.i, c.r, c.im,    c.index_mode}) {
        d.byte(b);
    }
    for (const bool b : {c.iff1, c.iff2, c.halted, c.ei_pending, c.taken}) {
        d.byte(b ? 1 : 0);
    }
    d.bytes(m.memory.ram48);
    d.bytes(m.memory.ram128);
    for (const std::uint8_t b : {m.memory.rom_select, m.memory.bank, m.memory.screen_bank,
                                 m.ports.border, m.ports.speaker, m.ports.mic}) {
        d.byte(b);
    }
    const spectrum::ay::Ay& ay = m.ports.ay;
    d.bytes(ay.regs);
    // The counters say where each sound generator is within its period, so two chips with equal
    // registers but different phase give different digests.
    for (const std::uint32_t w : {ay.tone_counter[0], ay.tone_counter[1], ay.tone_counter[2],
                                  ay.noise_counter, ay.noise_shift, ay.envelope_counter}) {
        d.number(w);
    }
    for (const bool b : {ay.tone_out[0], ay.tone_out[1], ay.tone_out[2], ay.envelope_holding,
                         ay.envelope_rising}) {
        d.byte(b ? 1 : 0);
    }
    d.byte(ay.envelope_step);
    d.bytes(m.beam.bitmap);
    d.bytes(m.beam.colours);
    d.number(m.beam.cells);
    d.byte(m.beam.complete ? 1 : 0);
    return d.value();
}

// The C64 counterpart of spectrum_state, with the same dependence on order. It takes the CPU, RAM,
// colour RAM, video and sound registers, the beam position, one timer and the state of the voices.
std::uint64_t c64_state(const c64::machine::Machine& m) {
    Digest d;
    for (const std::uint8_t b : {m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.sp, m.cpu.p}) {
        d.byte(b);
    }
    d.number(m.cpu.pc);
    d.bytes(m.board.ram);
    d.bytes(m.board.colour_ram);
    d.bytes(m.board.vic);
    d.bytes(m.board.sid);
    d.number(m.board.beam.line);
    d.number(m.board.beam.cycle);
    // The board lets the chip fall behind by cia_lag and catches up later. Hashing the stored
    // counter would make the digest depend on when that last happened, so a copy is advanced and
    // the const machine stays as it is.
    c64::cia::Cia cia1 = m.board.cia1;  // as the CPU would read it now
    c64::cia::advance(cia1, m.board.cia_lag);
    d.number(cia1.a.counter);
    for (const auto& voice : m.board.voices) {
        d.number(voice.accumulator);
        d.number(voice.noise);
        d.number(voice.level);
    }
    return d.value();
}

struct Expected {
    std::uint64_t frames;
    std::uint64_t samples;
    std::uint64_t state;
};

// Uses EXPECT so that one failing run reports all three digests, printed in hex like the recorded
// values. Which of them differ narrows the search: equal frames with different samples, for
// example, point to the sound.
void expect_digests(const Ticking& run, std::uint64_t state, const Expected& expected) {
    EXPECT_EQ(run.frames.value(), expected.frames) << std::hex << run.frames.value();
    EXPECT_EQ(run.samples.value(), expected.samples) << std::hex << run.samples.value();
    EXPECT_EQ(state, expected.state) << std::hex << state;
}

Ticking opense(bool sixty_hertz) {
    Ticking run{Session::create(sixty_hertz)};
    EXPECT_TRUE(run.session.start(spectrum::roms(read_file(TOVREL_OPENSE_ROM), false)));
    // Both counts are three seconds of display time: 180 / 60 = 150 / 50 = 3.
    run.ticks(sixty_hertz ? 180 : 150);  // 150 frames: OpenSE has booted
    return run;
}

TEST(SessionGolden, BasicProgram) {
    Ticking run = opense(false);
    for (const char* line : {"10 paper 6: border 1\n", "20 print \"tovrel\"\n",
                             "30 for i=0 to 7: border i\n", "40 beep .01,i*4: next i\n", "run\n"}) {
        run.type(line);
        // The wait belongs to the input: each line must be taken in before the next is typed, and
        // a different count would also shift every later frame and sample in the digests.
        run.ticks(30);  // the listing is redrawn
    }
    run.ticks(300);
    // Checks the text on the screen apart from the digests, so that a program that never ran is
    // told apart from a small change in output.
    EXPECT_TRUE(testing_screen::shows(run.session.spectrum()->memory, "tovrel"));
    expect_digests(run, spectrum_state(*run.session.spectrum()),
                   {0x446BCFDFD7259DCFull, 0x51AFD66E99FACFEBull, 0xE026E9F344522312ull});
}

TEST(SessionGolden, TapeLoadedWithTheLoadingSound) {
    Ticking run = opense(false);
    spectrum::machine::Machine& spectrum = *run.session.spectrum();
    // Set before the tape goes in, so that the whole load is played with its sound; the check
    // below that no frames were rushed relies on it.
    spectrum.loading_sound = true;
    ASSERT_TRUE(run.session.load(
        media::unchecked(media::Kind::Tape, read_file(TOVREL_FIXTURES "/border.tap"))));
    // Loading a tape queues a typed command of its own. Both the cursor and the scripts are
    // dropped so that it does not mix with the keys typed below.
    run.session.script_cursor.reset();  // LOAD is typed here, letter by letter
    run.session.scripts.clear();
    run.type("load \"\"\n");
    // The limit of 1000 ticks, 20 seconds at 50 Hz, keeps a tape that never stops from hanging the
    // test; the check on playing after the loop then fails.
    for (int i = 0; i < 1000 && spectrum::tape::playing(spectrum.tape); ++i) {
        run.tick();
    }
    ASSERT_TRUE(spectrum.tape);  // stopped at its end, still in the deck
    ASSERT_FALSE(spectrum::tape::playing(spectrum.tape));
    run.ticks(50);
    EXPECT_EQ(run.rushed, 0);
    EXPECT_TRUE(testing_screen::shows(spectrum.memory, "HELLO TAPE"));
    expect_digests(run, spectrum_state(spectrum),
                   {0x010CF67A78C5F350ull, 0x1284D7AE2BBDC060ull, 0xE9929D3EC8E80B9Dull});
}

TEST(SessionGolden, PagingAndAyMusicOnA128AtSixtyHertz) {
    Ticking run{Session::create(true)};
    // The fixture takes the place of the machine's ROM, so its code runs from reset with no BASIC
    // to boot.
    ASSERT_TRUE(run.session.start(spectrum::roms(test::fixture("paging_music.bin"), true)));
    run.ticks(300);
    const spectrum::machine::Machine& spectrum = *run.session.spectrum();
    EXPECT_EQ(spectrum.memory.read(0x8002), 0x5A);  // the byte read from ROM 1
    expect_digests(run, spectrum_state(spectrum),
                   {0x00B2DE6DF1C4853Aull, 0x2E4AA8BEB7EB3F47ull, 0xBF053DD2143DC87Bull});
}

TEST(SessionGolden, SpritesAndSidOnTheC64) {
    Ticking run{Session::create(true)};
    ASSERT_TRUE(run.session.start(c64::roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                            test::fixture("chargen.bin"))));
    // Gives the machine half a second at 60 Hz to start before the program is loaded into it.
    run.ticks(30);
    ASSERT_TRUE(
        run.session.load(media::unchecked(media::Kind::Prg, test::fixture("sprites_sound.bin"))));
    run.ticks(300);
    // The latest frame is optional and must be present before its pixels are counted.
    ASSERT_TRUE(run.session.latest);
    EXPECT_GT(std::ranges::count(run.session.latest->index, 2), 50);  // sprite 0's colour
    expect_digests(run, c64_state(*run.session.c64()),
                   {0x439D5E0804F6FB0Eull, 0x728EAF5D02AD34B0ull, 0x7C64248BD5108D44ull});
}

}  // namespace
}  // namespace tovrel::session
