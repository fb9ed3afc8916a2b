/*
 * Drives a Presenter one display tick at a time and checks what reaches the machine behind it. A
 * tick may run a frame, replay a step of typed keys or fail, and the tests read the outcome from
 * the Spectrum's memory, key rows and tape, and from the presenter's own counters. Some tests stay
 * with the built-in start program, whose ink at 0x5800 serves as a frame counter; others boot a
 * real ROM first. Loading a tape after a ROM arms a typed command, so the order of those two calls
 * matters.
 */
#include "core/presenter.hpp"

#include <gtest/gtest.h>

#include "core/spectrum/load_command.hpp"
#include "spectrum_screen.hpp"

namespace tovrel::presenter {
namespace {

using testing_screen::read_file;
using testing_screen::shows;

TEST(Presenter, SixtyTicksRunFiftyFrames) {
    Presenter presenter = Presenter::create(true);
    // The start program moves the top-left ink once per produced frame.
    std::string ran;
    std::uint8_t ink = presenter.spectrum()->memory.read(0x5800);
    // Tick t belongs to frame t * 5 / 6, rounded down, and a tick whose frame was already produced
    // runs nothing. Ticks 0 and 1 both give 0, ticks 6 and 7 both give 5, hence the two dashes;
    // tick 11 gives 9, the frame_number expected below. Twelve ticks thus run ten frames.
    for (int tick = 0; tick < 12; ++tick) {
        ASSERT_TRUE(presenter.on_display_tick());
        const std::uint8_t now = presenter.spectrum()->memory.read(0x5800);
        ran += now != ink ? 'x' : '-';
        ink = now;
    }
    EXPECT_EQ(ran, "x-xxxxx-xxxx");
    EXPECT_EQ(presenter.frame_number, 9u);
    EXPECT_EQ(presenter.ticks, 12u);

    // Without the pacing each tick runs a frame: six ticks bring the ink to 6, where paced ones
    // would run only five frames.
    Presenter every = Presenter::create(false);
    for (int tick = 0; tick < 6; ++tick) {
        ASSERT_TRUE(every.on_display_tick());
    }
    EXPECT_EQ(every.spectrum()->memory.read(0x5800), 6);
}

TEST(Presenter, ResetForcesAFrameAndErrorsKeepTicks) {
    Presenter presenter = Presenter::create(true);
    ASSERT_TRUE(presenter.on_display_tick());
    presenter.reset();
    const std::uint64_t before = presenter.ticks;
    ASSERT_TRUE(presenter.on_display_tick());  // tick 1 maps to frame 0 again, but runs
    // The reset starts the program anew, so ink 1 proves that exactly one frame ran after it.
    EXPECT_EQ(presenter.spectrum()->memory.read(0x5800), 1);
    EXPECT_EQ(presenter.ticks, before + 1);

    spectrum::machine::Machine& spectrum = *presenter.spectrum();
    // 0x18 0xFE is JR $, a jump to itself. A program mode frame ends at a HALT, so this one can
    // end only at the step limit. The CPU also has to be taken out of its halted state and pointed
    // at the patch.
    spectrum.memory.write(0x8037, 0x18);  // the loop loses its HALT
    spectrum.memory.write(0x8038, 0xFE);
    spectrum.cpu.halted = false;
    spectrum.cpu.pc = 0x8037;
    presenter.frame_number.reset();
    const auto latest = presenter.latest;
    EXPECT_EQ(presenter.on_display_tick().error(), CoreError::step_limit());
    // A failed tick is not counted, and the last good picture stays in place.
    EXPECT_EQ(presenter.ticks, before + 1);
    EXPECT_EQ(presenter.latest, latest);

    Presenter fresh = Presenter::create(true);
    fresh.spectrum()->memory.write(0x8000, 0x18);
    fresh.spectrum()->memory.write(0x8001, 0xFE);
    EXPECT_EQ(fresh.on_display_tick().error(), CoreError::step_limit());
}

TEST(Presenter, RefusalsAndHostRules) {
    Presenter presenter = Presenter::create(true);
    const std::vector<std::uint8_t> small(4000, 0);
    EXPECT_EQ(to_string(presenter.load_rom(small, false).error()),
              "rom length 4000 is not a supported image");
    EXPECT_FALSE(presenter.spectrum()->has_rom);
    // 32768 bytes is the length of a 128K ROM; the false asks for a 48K, which takes 16384.
    EXPECT_EQ(presenter.load_rom(std::vector<std::uint8_t>(32768, 0), false).error(),
              CoreError::unsupported_image("rom", 32768));
    // The bytes are a well-formed PRG, load address 0x0801 and one byte of code, so the refusal is
    // about the machine: a Spectrum is running.
    EXPECT_EQ(presenter.load_prg(std::vector<std::uint8_t>{1, 8, 0}).error(),
              CoreError::unsupported("prg", 0x00));
    EXPECT_EQ(presenter.warm_c64(1).error(), CoreError::unsupported("prg", 0x00));
    EXPECT_EQ(presenter.load_tape(std::vector<std::uint8_t>{1}).error().what, "tape");
    EXPECT_FALSE(presenter.take_tap());
    EXPECT_FALSE(presenter.tap_bytes());
    EXPECT_FALSE(presenter.rush_cpu().value());
    // Program mode: a snapshot of the flat layout is a 48K file.
    ASSERT_TRUE(presenter.on_display_tick());
    // A 48K SNA has no field for PC, which goes on the stack instead, so SP must have RAM below
    // it. The size is 27 bytes of registers and 49152 of RAM.
    presenter.spectrum()->cpu.sp = 0xFF00;
    EXPECT_EQ(presenter.snapshot()->size(), 49179u);
}

// Holds each key for 3 frames, then releases for 3, as a typist would.
void type(Presenter& presenter, const std::vector<script::Step>& keys) {
    for (const auto& step : keys) {
        auto& rows = presenter.spectrum()->ports.rows;
        for (int frame = 0; frame < 6; ++frame) {
            for (const auto& key : step) {
                if (frame < 3) {
                    rows[key.row] |= key.mask;
                } else {
                    // Clears only this key's bit, so other keys held in the same row stay down.
                    rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
                }
            }
            ASSERT_TRUE(presenter.on_display_tick());
        }
    }
}

TEST(Presenter, OpenSeBasicBootsAndRunsATypedCommand) {
    const auto rom = read_file(TOVREL_OPENSE_ROM);
    ASSERT_EQ(rom.size(), 16384u);
    Presenter presenter = Presenter::create(false);
    ASSERT_TRUE(presenter.load_rom(rom, false));
    EXPECT_FALSE(presenter.script_cursor);  // no tape: nothing is typed
    for (int tick = 0; tick < 150; ++tick) {
        ASSERT_TRUE(presenter.on_display_tick());
    }
    const spectrum::memory::Memory& memory = presenter.spectrum()->memory;
    EXPECT_TRUE(shows(memory, "1981 Nine Tiles")) << testing_screen::screen_text(memory)[23];
    // Samples are those of the last frame alone: 960 at 50 frames a second make 48000.
    EXPECT_EQ(presenter.spectrum()->samples.size(), 960u);

    // PRINT 6*7 — the words letter by letter; * is SYMBOL SHIFT + B.
    const script::KeyHold P{5, 0x01}, R{2, 0x08}, I{5, 0x04}, N{7, 0x08}, T{2, 0x10};
    // A hold is a matrix row and a bit in it: 6 and 7 share row 4, as bits 4 and 3.
    const script::KeyHold space{7, 0x01}, six{4, 0x10}, seven{4, 0x08}, B{7, 0x10};
    type(presenter, {{P},
                     {R},
                     {I},
                     {N},
                     {T},
                     {space},
                     {six},
                     {spectrum::tape::KEY_SYMBOL_SHIFT, B},
                     {seven},
                     {spectrum::tape::KEY_ENTER}});
    for (int tick = 0; tick < 20; ++tick) {
        ASSERT_TRUE(presenter.on_display_tick());
    }
    // The space after 42 rules out a longer number.
    EXPECT_EQ(testing_screen::screen_text(memory)[0].substr(0, 3), "42 ");
}

TEST(Presenter, TapeArmsTheTypedLoadCommandAndReleasesIt) {
    Presenter presenter = Presenter::create(false);
    ASSERT_TRUE(presenter.load_rom(read_file(TOVREL_OPENSE_ROM), false));
    // A one-block TAP holding a tiny header.
    std::vector<std::uint8_t> tap = {19,  0,   0x00, 0x00, 'x', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ',  1,    0,   0,   0,   0,   0,   0};
    std::uint8_t parity = 0;
    // The parity covers the flag and the header but not the two length bytes, so it starts at
    // index 2. Here 0x78 ('x'), nine spaces and the 1 give 0x78 ^ 0x20 ^ 0x01 = 0x59.
    for (std::size_t i = 2; i + 1 < tap.size(); ++i)
        parity ^= tap[i];
    tap.back() = parity;
    ASSERT_TRUE(presenter.load_tape(tap));
    ASSERT_EQ(presenter.script_cursor, 0u);
    EXPECT_FALSE(presenter.rush_cpu().value());  // still typing
    const std::size_t steps = presenter.scripts.size();
    // One tick more than there are steps, by which time the last keys must be up again.
    for (std::size_t tick = 0; tick <= steps; ++tick) {
        ASSERT_TRUE(presenter.on_display_tick());
    }
    EXPECT_FALSE(presenter.script_cursor);
    EXPECT_TRUE(presenter.held.empty());
    EXPECT_EQ(presenter.spectrum()->ports.rows, (std::array<std::uint8_t, 8>{}));
    presenter.spectrum()->ports.rows[1] = 0x01;  // a user's key stays put
    ASSERT_TRUE(presenter.on_display_tick());
    EXPECT_EQ(presenter.spectrum()->ports.rows[1], 0x01);
}

TEST(Presenter, TheBrowsersDeckPlaysStopsMovesAndEjects) {
    Presenter presenter = Presenter::create(false);
    presenter.deck(Presenter::Deck::Play);  // no tape: nothing happens
    const std::vector<std::uint8_t> block = {0xFF, 1, 2};
    std::vector<std::uint8_t> tap;
    for (int i = 0; i < 3; ++i) {
        tap.insert(tap.end(), {4, 0});
        tap.insert(tap.end(), block.begin(), block.end());
        tap.push_back(0xFF ^ 1 ^ 2);
    }
    ASSERT_TRUE(presenter.load_tape(tap));
    spectrum::machine::Machine& spectrum = *presenter.spectrum();
    // This refers into the tape itself, so it must not be read once Eject has emptied the tape.
    const auto& listing = spectrum.tape->listing;
    ASSERT_EQ(listing.size(), 3u);

    presenter.go_to_block(2);
    EXPECT_EQ(spectrum.tape->index, listing[2].start);
    EXPECT_EQ(spectrum::tape::current_block(*spectrum.tape), 2u);
    presenter.go_to_block(3);  // no such block: stays
    EXPECT_EQ(spectrum.tape->index, listing[2].start);

    presenter.deck(Presenter::Deck::Play);
    EXPECT_TRUE(spectrum.tape_motor);
    // A copy, since advance changes the tape in place.
    const spectrum::tape::Playback before = *spectrum.tape;
    spectrum::tape::advance(spectrum.tape, spectrum.tape_motor, 5000);
    EXPECT_GT(spectrum.tape->index, before.index);

    presenter.deck(Presenter::Deck::Stop);
    EXPECT_FALSE(spectrum::tape::playing(spectrum.tape));
    const std::size_t held_at = spectrum.tape->index;
    // No tick runs in this test; the tape moves only by these direct calls, so a changed index
    // comes from the deck or from advance.
    spectrum::tape::advance(spectrum.tape, spectrum.tape_motor, 5000);
    EXPECT_EQ(spectrum.tape->index, held_at);
    spectrum::io::Ports ports;
    spectrum::tape::feed_ear(spectrum.tape, ports);
    EXPECT_TRUE(ports.ear_active);  // at its idle level
    EXPECT_EQ(ports.ear_level, 1);

    presenter.deck(Presenter::Deck::Rewind);
    EXPECT_EQ(spectrum.tape->index, 0u);
    EXPECT_TRUE(spectrum.tape->held);  // rewinding does not play
    presenter.deck(Presenter::Deck::Play);
    EXPECT_TRUE(spectrum::tape::playing(spectrum.tape));

    presenter.deck(Presenter::Deck::Eject);
    EXPECT_FALSE(spectrum.tape);
    EXPECT_FALSE(spectrum.tape_motor);
}

}  // namespace
}  // namespace tovrel::presenter
