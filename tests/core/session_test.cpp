/*
 * Drives a Session through display ticks and then looks at the emulated machine: which ticks
 * produce a frame, what an error leaves as it was, what is refused, and how typed commands and the
 * tape deck behave. The tests reach the machine through session.spectrum() and change its memory
 * or key rows between ticks. Where a ROM and a tape are both used, the ROM goes in first, since
 * loading the tape then queues the typed load command that later ticks play.
 */
#include "core/session.hpp"

#include <gtest/gtest.h>

#include "core/spectrum/load_command.hpp"
#include "spectrum_screen.hpp"

namespace tovrel::session {
namespace {

using testing_screen::read_file;
using testing_screen::shows;

// With sixty ticks to fifty frames, tick t belongs to frame t * 5 / 6 rounded down; a tick whose
// frame has already run leaves the memory alone.
TEST(Session, SixtyTicksRunFiftyFrames) {
    Session session = Session::create(true);
    // The start program moves the top-left ink once per produced frame.
    std::string ran;
    std::uint8_t ink = session.spectrum()->memory.read(0x5800);
    for (int tick = 0; tick < 12; ++tick) {
        ASSERT_TRUE(session.on_display_tick());
        const std::uint8_t now = session.spectrum()->memory.read(0x5800);
        ran += now != ink ? 'x' : '-';
        ink = now;
    }
    // Ticks 0 and 1 both give frame 0, and ticks 6 and 7 both give frame 5, so the second of each
    // pair shows a dash. Tick 11 gives 55 / 6, which is frame 9, the tenth frame counted from 0.
    EXPECT_EQ(ran, "x-xxxxx-xxxx");
    EXPECT_EQ(session.frame_number, 9u);
    EXPECT_EQ(session.ticks, 12u);

    Session every = Session::create(false);
    for (int tick = 0; tick < 6; ++tick) {
        ASSERT_TRUE(every.on_display_tick());
    }
    EXPECT_EQ(every.spectrum()->memory.read(0x5800), 6);
}

TEST(Session, ResetForcesAFrameAndErrorsKeepTicks) {
    Session session = Session::create(true);
    ASSERT_TRUE(session.on_display_tick());
    session.reset();
    const std::uint64_t before = session.ticks;
    ASSERT_TRUE(session.on_display_tick());  // tick 1 maps to frame 0 again, but runs
    // The value 1 needs both effects: 0 would mean the tick was skipped, 2 that the reset had kept
    // the memory of the first frame.
    EXPECT_EQ(session.spectrum()->memory.read(0x5800), 1);
    EXPECT_EQ(session.ticks, before + 1);

    spectrum::machine::Machine& spectrum = *session.spectrum();
    // 0x18 0xFE is JR -2, a jump to itself, so the processor spins at 0x8037 and the frame runs
    // into the step limit. The halted flag and pc are set by hand to start it right there.
    spectrum.memory.write(0x8037, 0x18);  // the loop loses its HALT
    spectrum.memory.write(0x8038, 0xFE);
    spectrum.cpu.halted = false;
    spectrum.cpu.pc = 0x8037;
    // Without a frame number the next tick can't pass for a repeat of the last frame and has to
    // run the machine.
    session.frame_number.reset();
    const auto latest = session.latest;
    EXPECT_EQ(session.on_display_tick().error(), CoreError::step_limit());
    // The failed tick isn't counted, and the last good picture stays.
    EXPECT_EQ(session.ticks, before + 1);
    EXPECT_EQ(session.latest, latest);

    Session fresh = Session::create(true);
    // The same self-jump at 0x8000 makes the very first frame of a session fail.
    fresh.spectrum()->memory.write(0x8000, 0x18);
    fresh.spectrum()->memory.write(0x8001, 0xFE);
    EXPECT_EQ(fresh.on_display_tick().error(), CoreError::step_limit());
}

TEST(Session, RefusalsAndHostRules) {
    Session session = Session::create(true);
    const std::vector<std::uint8_t> small(4000, 0);
    EXPECT_EQ(to_string(session.load_rom(small, false).error()),
              "rom length 4000 is not a supported image");
    EXPECT_FALSE(session.spectrum()->has_rom);
    EXPECT_EQ(session.load_rom(std::vector<std::uint8_t>(32768, 0), false).error(),
              CoreError::unsupported_image("rom", 32768));
    EXPECT_EQ(session.load_prg(std::vector<std::uint8_t>{1, 8, 0}).error(),
              CoreError::not_running("C64"));
    EXPECT_EQ(session.warm_c64(1).error(), CoreError::not_running("C64"));
    EXPECT_EQ(session.load_tape(std::vector<std::uint8_t>{1}).error().what, "tape");
    EXPECT_FALSE(session.take_tap());
    EXPECT_FALSE(session.tap_bytes());
    EXPECT_FALSE(session.rush_cpu().value());
    // Program mode: a snapshot of the flat layout is a 48K file.
    ASSERT_TRUE(session.on_display_tick());
    // Saving pushes PC below SP in the file, so SP must have two bytes of RAM under it. The size
    // is then 27 header bytes and 49152 bytes of RAM.
    session.spectrum()->cpu.sp = 0xFF00;
    EXPECT_EQ(session.snapshot()->size(), 49179u);
}

// Holds each key for 3 frames, then releases for 3, as a typist would.
void type(Session& session, const std::vector<script::Step>& keys) {
    for (const auto& step : keys) {
        auto& rows = session.spectrum()->ports.rows;
        for (int frame = 0; frame < 6; ++frame) {
            for (const auto& key : step) {
                // A set bit means pressed. The keys of one step go down together, which is how a
                // shifted key is typed.
                if (frame < 3) {
                    rows[key.row] |= key.mask;
                } else {
                    // Only this key's bit is cleared, so other keys held in the same row stay
                    // down.
                    rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
                }
            }
            ASSERT_TRUE(session.on_display_tick());
        }
    }
}

TEST(Session, OpenSeBasicBootsAndRunsATypedCommand) {
    const auto rom = read_file(TOVREL_OPENSE_ROM);
    ASSERT_EQ(rom.size(), 16384u);
    Session session = Session::create(false);
    ASSERT_TRUE(session.load_rom(rom, false));
    EXPECT_FALSE(session.script_cursor);  // no tape: nothing is typed
    for (int tick = 0; tick < 150; ++tick) {
        ASSERT_TRUE(session.on_display_tick());
    }
    const spectrum::memory::Memory& memory = session.spectrum()->memory;
    EXPECT_TRUE(shows(memory, "1981 Nine Tiles")) << testing_screen::screen_text(memory)[23];
    // One frame of sound: 960 samples at fifty frames a second make 48000 a second.
    EXPECT_EQ(session.spectrum()->samples.size(), 960u);

    // PRINT 6*7 — the words letter by letter; * is SYMBOL SHIFT + B.
    const script::KeyHold P{5, 0x01}, R{2, 0x08}, I{5, 0x04}, N{7, 0x08}, T{2, 0x10};
    const script::KeyHold space{7, 0x01}, six{4, 0x10}, seven{4, 0x08}, B{7, 0x10};
    type(session, {{P},
                     {R},
                     {I},
                     {N},
                     {T},
                     {space},
                     {six},
                     {spectrum::tape::KEY_SYMBOL_SHIFT, B},
                     {seven},
                     {spectrum::tape::KEY_ENTER}});
    // ENTER has only just been released; the ROM needs some frames to run the line and print the
    // result.
    for (int tick = 0; tick < 20; ++tick) {
        ASSERT_TRUE(session.on_display_tick());
    }
    EXPECT_EQ(testing_screen::screen_text(memory)[0].substr(0, 3), "42 ");
}

TEST(Session, TapeArmsTheTypedLoadCommandAndReleasesIt) {
    Session session = Session::create(false);
    ASSERT_TRUE(session.load_rom(read_file(TOVREL_OPENSE_ROM), false));
    // A one-block TAP holding a tiny header.
    std::vector<std::uint8_t> tap = {19,  0,   0x00, 0x00, 'x', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ',  1,    0,   0,   0,   0,   0,   0};
    std::uint8_t parity = 0;
    // XOR of the flag and the 17 header bytes, without the two length bytes and the parity slot
    // itself: 0x78 for the x, 0x20 left from nine spaces, and the 1 give 0x59.
    for (std::size_t i = 2; i + 1 < tap.size(); ++i)
        parity ^= tap[i];
    tap.back() = parity;
    ASSERT_TRUE(session.load_tape(tap));
    ASSERT_EQ(session.script_cursor, 0u);
    EXPECT_FALSE(session.rush_cpu().value());  // still typing
    const std::size_t steps = session.scripts.size();
    // One tick more than there are steps, so that the last step's keys are let go too.
    for (std::size_t tick = 0; tick <= steps; ++tick) {
        ASSERT_TRUE(session.on_display_tick());
    }
    EXPECT_FALSE(session.script_cursor);
    EXPECT_TRUE(session.held.empty());
    EXPECT_EQ(session.spectrum()->ports.rows, (std::array<std::uint8_t, 8>{}));
    session.spectrum()->ports.rows[1] = 0x01;  // a user's key stays put
    ASSERT_TRUE(session.on_display_tick());
    EXPECT_EQ(session.spectrum()->ports.rows[1], 0x01);
}

TEST(Session, TheBrowsersDeckPlaysStopsMovesAndEjects) {
    Session session = Session::create(false);
    session.deck(Session::Deck::Play);  // no tape: nothing happens
    const std::vector<std::uint8_t> block = {0xFF, 1, 2};
    std::vector<std::uint8_t> tap;
    for (int i = 0; i < 3; ++i) {
        // Each block's length of 4 covers the flag, two data bytes and the parity, 0xFC.
        tap.insert(tap.end(), {4, 0});
        tap.insert(tap.end(), block.begin(), block.end());
        tap.push_back(0xFF ^ 1 ^ 2);
    }
    ASSERT_TRUE(session.load_tape(tap));
    spectrum::machine::Machine& spectrum = *session.spectrum();
    // A reference into the loaded tape, to be read only until Eject.
    const auto& listing = spectrum.tape->listing;
    ASSERT_EQ(listing.size(), 3u);

    session.go_to_block(2);
    EXPECT_EQ(spectrum.tape->index, listing[2].start);
    EXPECT_EQ(spectrum::tape::current_block(*spectrum.tape), 2u);
    session.go_to_block(3);  // no such block: stays
    EXPECT_EQ(spectrum.tape->index, listing[2].start);

    session.deck(Session::Deck::Play);
    EXPECT_TRUE(spectrum.tape_motor);
    // A copy, because advance moves the tape's index in place.
    const spectrum::tape::Playback before = *spectrum.tape;
    spectrum::tape::advance(spectrum.tape, spectrum.tape_motor, 5000);
    EXPECT_GT(spectrum.tape->index, before.index);

    session.deck(Session::Deck::Stop);
    EXPECT_FALSE(spectrum::tape::playing(spectrum.tape));
    const std::size_t held_at = spectrum.tape->index;
    spectrum::tape::advance(spectrum.tape, spectrum.tape_motor, 5000);
    EXPECT_EQ(spectrum.tape->index, held_at);
    spectrum::io::Ports ports;
    spectrum::tape::feed_ear(spectrum.tape, ports);
    EXPECT_TRUE(ports.ear_active);  // at its idle level
    EXPECT_EQ(ports.ear_level, 1);

    session.deck(Session::Deck::Rewind);
    EXPECT_EQ(spectrum.tape->index, 0u);
    EXPECT_TRUE(spectrum.tape->held);  // rewinding does not play
    session.deck(Session::Deck::Play);
    EXPECT_TRUE(spectrum::tape::playing(spectrum.tape));

    session.deck(Session::Deck::Eject);
    EXPECT_FALSE(spectrum.tape);
    EXPECT_FALSE(spectrum.tape_motor);
}

}  // namespace
}  // namespace tovrel::session
