#include "core/drive.hpp"

#include <gtest/gtest.h>

#include "tests/core/tape_blocks.hpp"

namespace tovrel::drive {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A "ROM" that does nothing but follow the tape's edges, as a loader does: the
// tape's motor runs and the tape plays, with no load command to type.
presenter::Presenter polling_a_tape() {
    Bytes rom(16384, 0x00);
    const std::uint8_t loop[] = {
        0xDB, 0xFE, 0xE6, 0x40, 0x4F,  // IN A,(0xFE); AND 0x40; LD C,A
        0xDB, 0xFE, 0xE6, 0x40, 0xB9,  // wait: IN A,(0xFE); AND 0x40; CP C
        0x28, 0xF9,                    // JR Z,wait
        0x4F, 0x00, 0x18, 0xF5,        // LD C,A; NOP; JR wait
    };
    std::copy(std::begin(loop), std::end(loop), rom.begin());
    presenter::Presenter presenter = presenter::Presenter::create(false);
    EXPECT_TRUE(presenter.load_rom(rom, false));
    EXPECT_TRUE(presenter.load_tape(spectrum::tape::samples::sample_tap().file));
    presenter.scripts.clear();
    presenter.script_cursor.reset();
    return presenter;
}

struct Taken {
    std::size_t samples = 0;
    bool silent = false;
};

TEST(Drive, FastLoadingRunsForTheBudgetThenUntilTheTapeStops) {
    presenter::Presenter presenter = polling_a_tape();
    Taken taken;
    const Take take = [&](const frame::Frame&, std::vector<float>& samples, bool silent) {
        taken = {samples.size(), silent};
    };

    // Heard: no fast loading.
    presenter.spectrum()->loading_sound = true;
    auto ticked = display_tick(presenter, {}, take);
    ASSERT_TRUE(ticked) << to_string(ticked.error());
    EXPECT_EQ(ticked->rushed, 0u);
    EXPECT_FALSE(taken.silent);
    EXPECT_EQ(taken.samples, 960u);
    EXPECT_TRUE(presenter.samples().empty());  // handed over, then cleared

    // Silent: a clock that moves 1 ns a reading stops the rush after 5 frames.
    presenter.spectrum()->loading_sound = false;
    std::int64_t clock = 0;
    const std::uint64_t frame_before = *presenter.frame_number;
    ticked = display_tick(presenter, {5, [&] { return clock++; }}, take);
    ASSERT_TRUE(ticked);
    EXPECT_TRUE(taken.silent);
    EXPECT_EQ(ticked->rushed, 5u);
    EXPECT_EQ(*presenter.frame_number, frame_before + 1);  // rushed frames are not display frames
    EXPECT_EQ(ticked->shown, &*presenter.latest);

    // No clock: until the tape has played out.
    ticked = display_tick(presenter, {}, take);
    ASSERT_TRUE(ticked);
    EXPECT_GT(ticked->rushed, 50u);
    EXPECT_FALSE(spectrum::tape::playing(presenter.spectrum()->tape));
    ticked = display_tick(presenter, {}, take);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(ticked->rushed, 0u);
    EXPECT_FALSE(taken.silent);
}

}  // namespace
}  // namespace tovrel::drive
