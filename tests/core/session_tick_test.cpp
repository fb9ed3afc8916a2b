#include "core/session.hpp"

#include <gtest/gtest.h>

#include "tests/core/tape_blocks.hpp"

namespace tovrel::session {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A "ROM" that does nothing but follow the tape's edges, as a loader does: the
// tape's motor runs and the tape plays, with no load command to type.
session::Session polling_a_tape() {
    Bytes rom(16384, 0x00);
    const std::uint8_t loop[] = {
        0xDB, 0xFE, 0xE6, 0x40, 0x4F,  // IN A,(0xFE); AND 0x40; LD C,A
        0xDB, 0xFE, 0xE6, 0x40, 0xB9,  // wait: IN A,(0xFE); AND 0x40; CP C
        0x28, 0xF9,                    // JR Z,wait
        0x4F, 0x00, 0x18, 0xF5,        // LD C,A; NOP; JR wait
    };
    std::copy(std::begin(loop), std::end(loop), rom.begin());
    session::Session session = session::Session::create(false);
    EXPECT_TRUE(session.load_rom(rom, false));
    EXPECT_TRUE(session.load_tape(spectrum::tape::samples::sample_tap().file));
    session.scripts.clear();
    session.script_cursor.reset();
    return session;
}

struct Taken {
    std::size_t samples = 0;
    bool silent = false;
};

TEST(Drive, FastLoadingRunsForTheBudgetThenUntilTheTapeStops) {
    session::Session session = polling_a_tape();
    Taken taken;
    const Take take = [&](const frame::Frame&, std::vector<float>& samples, bool silent) {
        taken = {samples.size(), silent};
    };

    // Heard: no fast loading.
    session.spectrum()->loading_sound = true;
    auto ticked = display_tick(session, {}, take);
    ASSERT_TRUE(ticked) << to_string(ticked.error());
    EXPECT_EQ(ticked->rushed, 0u);
    EXPECT_FALSE(taken.silent);
    EXPECT_EQ(taken.samples, 960u);
    EXPECT_TRUE(session.samples().empty());  // handed over, then cleared

    // Silent: a clock that moves 1 ns a reading stops the rush after 5 frames.
    session.spectrum()->loading_sound = false;
    std::int64_t clock = 0;
    const std::uint64_t frame_before = *session.frame_number;
    ticked = display_tick(session, {5, [&] { return clock++; }}, take);
    ASSERT_TRUE(ticked);
    EXPECT_TRUE(taken.silent);
    EXPECT_EQ(ticked->rushed, 5u);
    EXPECT_EQ(*session.frame_number, frame_before + 1);  // rushed frames are not display frames
    EXPECT_EQ(ticked->shown, &*session.latest);

    // No clock: until the tape has played out.
    ticked = display_tick(session, {}, take);
    ASSERT_TRUE(ticked);
    EXPECT_GT(ticked->rushed, 50u);
    EXPECT_FALSE(spectrum::tape::playing(session.spectrum()->tape));
    ticked = display_tick(session, {}, take);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(ticked->rushed, 0u);
    EXPECT_FALSE(taken.silent);
}

}  // namespace
}  // namespace tovrel::session
