// Real firmware on tape: the OpenSE BASIC ROM loads zmakebas tapes through the
// session (with the loading sound and with silent fast loading), and what it
// saves comes out of the recorder as TAP and TZX files that tzxlist reads and
// that load back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/session.hpp"
#include "spectrum_keys.hpp"
#include "spectrum_screen.hpp"

namespace tovrel::session {
namespace {

using testing_keys::run_frames;
using testing_keys::type;
using testing_screen::read_file;
using testing_screen::screen_text;
using testing_screen::shows;

constexpr int BOOT_FRAMES = 150;
constexpr int REAL_TIME_LOAD_LIMIT = 1000;  // the fixtures play for about 10 s
constexpr int RUSHES_PER_TICK = 50;         // about what fits the window's 48 ms
const std::size_t PROMPT_STEPS =
    spectrum::tape::load_prompt(false, spectrum::tape::Entry::Letters).size();

std::string screen_dump(const Session& session) {
    std::string text;
    for (const auto& line : screen_text(session.spectrum()->memory)) {
        text += line + "\n";
    }
    return text;
}

struct Loaded {
    Session session;
    int ticks = 0;
    int rushed = 0;
    bool loud_samples = false;  // a sample carried the tape signal on top of the beeper
};

// OpenSE booted and the tape inserted; the session types LOAD "" by itself,
// spelt letter by letter as OpenSE reads BASIC words. Then ticked as the window
// does until the tape is ejected (after each tick the silent fast loading runs
// extra frames while rush_cpu allows), and half a second more.
Loaded load_with_opense(const std::vector<std::uint8_t>& tap, bool loading_sound) {
    Loaded loaded{Session::create(false)};  // one frame per tick
    Session& session = loaded.session;
    EXPECT_TRUE(session.load_rom(read_file(TOVREL_OPENSE_ROM), false));
    EXPECT_TRUE(run_frames(session, BOOT_FRAMES));
    session.spectrum()->loading_sound = loading_sound;
    EXPECT_TRUE(session.load_tape(tap));
    EXPECT_EQ(session.script_cursor, 0u);
    EXPECT_EQ(session.scripts,
              spectrum::tape::load_prompt(false, spectrum::tape::Entry::Letters));
    while (spectrum::tape::playing(session.spectrum()->tape) &&
           loaded.ticks < REAL_TIME_LOAD_LIMIT) {
        EXPECT_TRUE(session.on_display_tick());
        ++loaded.ticks;
        const auto& samples = session.spectrum()->samples;
        loaded.loud_samples |= std::any_of(samples.begin(), samples.end(),
                                           [](float s) { return s * s > 0.45f * 0.45f; });
        for (int rush = 0; rush < RUSHES_PER_TICK; ++rush) {
            auto rushed = session.rush_cpu();
            EXPECT_TRUE(rushed);
            if (!rushed || !*rushed) {
                break;
            }
            ++loaded.rushed;
        }
    }
    EXPECT_TRUE(run_frames(session, 25));
    return loaded;
}

TEST(TapeFirmware, ZmakebasProgramLoadsAndRunsWithAndWithoutTheLoadingSound) {
    const auto tap = read_file(TOVREL_FIXTURES "/border.tap");
    ASSERT_FALSE(tap.empty());
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "loading sound" : "fast loading");
        const Loaded loaded = load_with_opense(tap, sound);
        const Session& session = loaded.session;
        const spectrum::machine::Machine& spectrum = *session.spectrum();
        ASSERT_TRUE(spectrum.tape);  // at its end, in the deck
        EXPECT_EQ(spectrum.tape->index, spectrum.tape->edges.size());
        EXPECT_TRUE(spectrum.tape_motor);
        if (sound) {
            // Real time: about 9 s of tape, heard, never rushed.
            EXPECT_GT(loaded.ticks, 400);
            EXPECT_EQ(loaded.rushed, 0);
            EXPECT_TRUE(loaded.loud_samples);
        } else {
            // Standard blocks are served to the ROM's loader at once; only the
            // pauses after them play, fast: the last one's second at the most.
            EXPECT_LT(loaded.ticks, static_cast<int>(PROMPT_STEPS) + 50);
            EXPECT_LE(loaded.rushed, 50);
            EXPECT_FALSE(loaded.loud_samples);
        }
        // The program ran by itself: a red border and its greeting.
        EXPECT_TRUE(shows(spectrum.memory, "HELLO TAPE")) << screen_dump(session);
        EXPECT_TRUE(shows(spectrum.memory, "OK, 10:2")) << screen_dump(session);
        EXPECT_EQ(spectrum.ports.border, 2);
        ASSERT_TRUE(session.latest);
        const frame::Frame& shown = *session.latest;
        ASSERT_EQ(shown.index.size(), std::size_t{288} * 224);
        for (std::size_t i = 0; i < shown.index.size(); ++i) {
            const std::size_t x = i % 288;
            const std::size_t y = i / 288;
            const bool border = x < 16 || x >= 272 || y < 16 || y >= 208;
            ASSERT_TRUE(!border || shown.index[i] == 2) << x << "," << y;
        }
        EXPECT_EQ(session.latest->index.front(), 2);
        EXPECT_EQ(session.latest->index.back(), 2);
    }
}

// tzxlist, an independent reader, lists the file.
std::string tzxlist(const std::vector<std::uint8_t>& bytes, const std::string& extension) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tovrel_firmware_" + std::to_string(::getpid()) + extension);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::string listing;
    if (FILE* pipe = ::popen(("tzxlist '" + path.string() + "' 2>&1").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            listing.append(chunk, n);
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return listing;
}

// The blocks of a TAP file: length-prefixed.
std::vector<std::vector<std::uint8_t>> tap_blocks(const std::vector<std::uint8_t>& tap) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at + 2 <= tap.size();) {
        const std::size_t length = tap[at] | (tap[at + 1] << 8);
        const auto begin = tap.begin() + static_cast<std::ptrdiff_t>(at + 2);
        blocks.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(length));
        at += 2 + length;
    }
    return blocks;
}

TEST(TapeFirmware, ProgramSavesItselfIntoTheRecorderAndLoadsBack) {
    const auto saver = read_file(TOVREL_FIXTURES "/saver.tap");
    ASSERT_FALSE(saver.empty());
    Session session = load_with_opense(saver, false).session;
    // SAVE waits for a key before it starts the tape.
    ASSERT_TRUE(shows(session.spectrum()->memory, "press a key")) << screen_dump(session);
    EXPECT_FALSE(session.take_tap());
    ASSERT_TRUE(type(session, "\n"));

    // Taken after every tick as the window does: once per finished block.
    std::vector<std::vector<std::uint8_t>> handed_out;
    for (int tick = 0; tick < 1000; ++tick) {
        ASSERT_TRUE(session.on_display_tick());
        if (auto taken = session.take_tap()) {
            ASSERT_TRUE(*taken);
            handed_out.push_back(std::move(**taken));
        }
    }
    EXPECT_TRUE(shows(session.spectrum()->memory, "OK, 20:1")) << screen_dump(session);
    ASSERT_EQ(handed_out.size(), 2u);
    EXPECT_FALSE(session.take_tap());
    const auto tap = handed_out.back();
    EXPECT_EQ(session.tap_bytes(), tap);
    const auto blocks = tap_blocks(tap);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(tap_blocks(handed_out.front()), std::vector(blocks.begin(), blocks.begin() + 1));
    // The ROM saved exactly what it had loaded: zmakebas's program, under the new name.
    const auto original = tap_blocks(saver);
    ASSERT_EQ(original.size(), 2u);
    EXPECT_EQ(blocks[1], original[1]);
    ASSERT_EQ(blocks[0].size(), 19u);
    EXPECT_EQ(std::string(blocks[0].begin() + 2, blocks[0].begin() + 12), "keeper    ");

    const auto tzx = session.tzx_bytes();
    ASSERT_TRUE(tzx);
    for (const auto& [bytes, extension] : {std::pair{tap, ".tap"}, std::pair{*tzx, ".tzx"}}) {
        const std::string listing = tzxlist(bytes, extension);
        EXPECT_NE(listing.find("Program: \"keeper    \""), std::string::npos) << listing;
        std::size_t passed = 0;
        for (auto at = listing.find("(PASS)"); at != std::string::npos;
             at = listing.find("(PASS)", at + 1)) {
            ++passed;
        }
        EXPECT_EQ(passed, 2u) << listing;  // both checksums
    }

    // Our recording into a fresh machine: the program is back, and not run.
    Session again = load_with_opense(tap, false).session;
    EXPECT_TRUE(shows(again.spectrum()->memory, "keeper")) << screen_dump(again);
    EXPECT_FALSE(again.tap_bytes());
    ASSERT_TRUE(type(again, "list\n"));
    ASSERT_TRUE(run_frames(again, 25));
    EXPECT_TRUE(shows(again.spectrum()->memory, "10 REM keeper")) << screen_dump(again);
    EXPECT_TRUE(shows(again.spectrum()->memory, "20 SAVE \"keeper\"")) << screen_dump(again);
}

// Two data blocks of 300 bytes, each its own pattern.
std::vector<std::uint8_t> two_block_tap() {
    std::vector<std::uint8_t> tap;
    for (const std::uint8_t seed : {3, 11}) {
        std::vector<std::uint8_t> block = {0xFF};
        for (int i = 0; i < 300; ++i) {
            block.push_back(static_cast<std::uint8_t>(i * seed + seed));
        }
        std::uint8_t sum = 0;
        for (const auto b : block) {
            sum ^= b;
        }
        block.push_back(sum);
        tap.push_back(static_cast<std::uint8_t>(block.size()));
        tap.push_back(static_cast<std::uint8_t>(block.size() >> 8));
        tap.insert(tap.end(), block.begin(), block.end());
    }
    return tap;
}

// The multi-load fixture: the ROM's loader takes a block, the program waits
// about 300 frames without listening to the tape, then loads the next block,
// which must still be there: the motor stopped while the program waited.
TEST(TapeFirmware, AMultiLoadFindsItsNextBlockAfterWaiting) {
    constexpr std::uint16_t MODE = 0x8100;
    constexpr std::uint16_t RESULT = 0x8101;
    constexpr std::uint16_t DONE = 0x803E;  // DI; JR DONE
    const auto program = read_file(TOVREL_FIXTURES "/multiload.bin");
    ASSERT_FALSE(program.empty());
    const auto tap = two_block_tap();
    const struct {
        const char* what;
        bool sound;
        std::uint8_t mode;
    } cases[] = {
        {"keyboard loop, loading sound", true, 0},
        {"keyboard loop, fast loading", false, 0},
        {"halt loop, loading sound", true, 1},
        {"halt loop, fast loading", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session = Session::create(false);
        ASSERT_TRUE(session.load_rom(read_file(TOVREL_OPENSE_ROM), false));
        ASSERT_TRUE(run_frames(session, BOOT_FRAMES));
        ASSERT_TRUE(session.load_tape(tap));
        session.scripts.clear();
        session.script_cursor.reset();
        spectrum::machine::Machine& spectrum = *session.spectrum();
        spectrum.loading_sound = c.sound;
        for (std::size_t i = 0; i < program.size(); ++i) {
            spectrum.memory.write(static_cast<std::uint16_t>(0x8000 + i), program[i]);
        }
        spectrum.memory.write(MODE, c.mode);
        spectrum.cpu.pc = 0x8000;
        spectrum.cpu.sp = 0xFE00;
        const auto done = [&] { return spectrum.cpu.pc == DONE || spectrum.cpu.pc == DONE + 1; };
        int ticks = 0;
        for (; ticks < 2000 && !done(); ++ticks) {
            ASSERT_TRUE(session.on_display_tick());
            for (int rush = 0; rush < RUSHES_PER_TICK; ++rush) {
                auto rushed = session.rush_cpu();
                ASSERT_TRUE(rushed);
                if (!*rushed) {
                    break;
                }
            }
        }
        ASSERT_TRUE(done()) << "after " << ticks << " ticks";
        EXPECT_EQ(spectrum.memory.read(RESULT), 1);
        EXPECT_EQ(spectrum.memory.read(RESULT + 1), 1);
        const auto blocks = tap_blocks(tap);
        for (std::size_t i = 0; i < 300; ++i) {
            ASSERT_EQ(spectrum.memory.read(static_cast<std::uint16_t>(0x9000 + i)),
                      blocks[0][1 + i])
                << i;
            ASSERT_EQ(spectrum.memory.read(static_cast<std::uint16_t>(0xA000 + i)),
                      blocks[1][1 + i])
                << i;
        }
    }
}

}  // namespace
}  // namespace tovrel::session
