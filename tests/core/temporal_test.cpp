/*
 * Runs planes of colour indices through a TemporalHistory and checks which pixels get marked for
 * blending. Each plane accepted by decide becomes last and the former last becomes before_last, so
 * a mark can appear on the third call at the earliest. A pixel that matches two frames ago but not
 * the frame between is BLEND_PREVIOUS; one that matches both and opens an a, b, a run in its row
 * is BLEND_NEIGHBOUR. The ApplyHistory tests take the same path through a frame: its index plane
 * goes in, its blend and previous planes come out.
 */
#include "core/temporal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrel::temporal {
namespace {

// Feeds the planes in order and returns the last decision.
TemporalDecision decide_all(TemporalHistory& history, const std::vector<Bytes>& planes,
                            std::size_t width) {
    // EXPECT is used below because a gtest ASSERT cannot return from a function that yields a
    // value. If a plane is refused, the loop goes on and the last good decision is returned.
    TemporalDecision decision;
    for (const Bytes& plane : planes) {
        auto result = history.decide(plane, width);
        EXPECT_TRUE(result) << (result ? "" : to_string(result.error()));
        if (result) {
            decision = std::move(*result);
        }
    }
    return decision;
}

// The first frame has no predecessor and gets itself as previous. The second gets the first, yet
// still no blend, because before_last is filled only by that second call.
TEST(Temporal, FirstTwoFramesNeverBlend) {
    TemporalHistory history;
    const Bytes first{1, 4, 1, 4};
    const Bytes second{2, 4, 2, 4};
    auto one = history.decide(first, 4);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->blend, Bytes(4, 0));
    EXPECT_EQ(one->previous, first);
    EXPECT_EQ(history.last, first);
    EXPECT_FALSE(history.before_last);
    auto two = history.decide(second, 4);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->blend, Bytes(4, 0));
    EXPECT_EQ(two->previous, first);
    EXPECT_EQ(history.last, second);
    EXPECT_EQ(history.before_last, first);
}

// One pixel's colours, oldest first. 2, 5, 2 comes back to its old value and is blended; 2, 5, 5
// and 5, 2, 2 are plain changes, and 2, 2, 2 stands still. previous is the middle frame in all
// four.
TEST(Temporal, PixelOverThreeFrames) {
    struct Case {
        std::uint8_t a, b, c, blend;
    };
    for (const Case& c :
         std::vector<Case>{{2, 5, 2, 1}, {2, 5, 5, 0}, {2, 2, 2, 0}, {5, 2, 2, 0}}) {
        TemporalHistory history;
        const auto decision = decide_all(history, {{c.a}, {c.b}, {c.c}}, 1);
        EXPECT_EQ(decision.blend, Bytes{c.blend}) << int(c.a) << int(c.b) << int(c.c);
        EXPECT_EQ(decision.previous, Bytes{c.b});
    }
}

// Repeating one plane three times rules out flicker, so only the row rule can act. At width 6
// pixels 0 to 3 find their own value two places on, while 4 and 5 have no such neighbour. At width
// 4 pixel 2 would match 1, 7, 1 only by reading into the next row.
TEST(Temporal, RowPatternInStableFrames) {
    struct Case {
        Bytes plane;
        std::size_t width;
        Bytes blend;
    };
    const std::vector<Case> cases{
        {{1, 4, 1, 4, 1, 4}, 6, {2, 2, 2, 2, 0, 0}},
        // The run may not cross the end of a row.
        {{1, 4, 1, 7, 1, 4, 1, 7}, 4, {2, 0, 0, 0, 2, 0, 0, 0}},
        {{3, 3, 3}, 3, {0, 0, 0}},
        // Width 0: only the previous-frame mix can occur.
        {{1, 4, 1}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TemporalHistory history;
        EXPECT_EQ(decide_all(history, {c.plane, c.plane, c.plane}, c.width).blend, c.blend);
    }
}

// Pixel 0 meets both rules, and the result must be 1 for the previous frame, not 2 for the
// neighbour.
TEST(Temporal, FlickerTakesPrecedenceOverRowPattern) {
    TemporalHistory history;
    // Pixel 0 flickers 1, 9, 1 while the current row reads 1, 4, 1.
    const auto decision = decide_all(history, {{1, 4, 1}, {9, 4, 1}, {1, 4, 1}}, 3);
    EXPECT_EQ(decision.blend, (Bytes{1, 0, 0}));
    EXPECT_EQ(decision.previous, (Bytes{9, 4, 1}));
}

// Wide rows are decided eight pixels at a time: each pixel must still get
// what the rules give it alone. Three colours at random make every pattern;
// width 0 (one stretch) has no row patterns.
TEST(Temporal, WideRowsDecideAsEachPixelAlone) {
    // The fixed seed gives the same planes on each run, so a failing pixel can be found again.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits as the generator needs. The value is taken from bit
        // 16 up because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>((seed >> 16) % 3);
    };
    for (const std::size_t width : {std::size_t{0}, std::size_t{9}, std::size_t{37}}) {
        std::vector<Bytes> planes(3, Bytes(37 * 5));
        for (Bytes& plane : planes) {
            for (std::uint8_t& pixel : plane) {
                pixel = next();
            }
        }
        TemporalHistory history;
        const TemporalDecision decision = decide_all(history, planes, width);
        const Bytes& c = planes[2];
        const Bytes& l = planes[1];
        const Bytes& b = planes[0];
        // With width 0 the whole plane counts as one row, which also keeps the modulo below from
        // dividing by zero.
        const std::size_t row = width == 0 ? c.size() : width;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const std::size_t x = i % row;
            std::uint8_t expected = BLEND_NONE;
            // The flicker test must come first: a pixel that flickers may also open a row pattern,
            // and then BLEND_PREVIOUS wins.
            if (c[i] == b[i] && c[i] != l[i]) {
                expected = BLEND_PREVIOUS;
            } else if (c[i] == b[i] && width != 0 && x + 2 < row && c[i + 1] != c[i] &&
                       c[i + 2] == c[i]) {
                expected = BLEND_NEIGHBOUR;
            }
            ASSERT_EQ(decision.blend[i], expected) << "width " << width << " pixel " << i;
        }
    }
}

// The history holds 288 x 224 = 64512 pixels and the new plane has 384 x 264 = 101376. The refusal
// must come before either stored plane is replaced.
TEST(Temporal, OtherSizeIsRefusedAndChangesNothing) {
    TemporalHistory history;
    const Bytes spectrum(288 * 224, 0);
    decide_all(history, {spectrum, spectrum}, 288);
    const TemporalHistory before = history;
    const Bytes c64(384 * 264, 0);
    const auto result = history.decide(c64, 384);
    ASSERT_FALSE(result);
    EXPECT_EQ(to_string(result.error()), "history length 64512, expected 101376");
    EXPECT_EQ(history.last, before.last);
    EXPECT_EQ(history.before_last, before.before_last);
}

// last has the right length here, so the 2 in the message can only come from before_last.
TEST(Temporal, BeforeLastIsCheckedToo) {
    TemporalHistory history;
    history.last = Bytes(3, 0);
    history.before_last = Bytes(2, 0);
    const auto result = history.decide(Bytes(3, 0), 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(to_string(result.error()), "history length 2, expected 3");
}

TEST(ApplyHistory, WritesBlendAndPrevious) {
    TemporalHistory history;
    frame::Frame frame = frame::empty_frame(3, 1, 0);
    const std::vector<Bytes> planes{{2, 4, 2}, {5, 4, 2}, {2, 4, 2}};
    for (const Bytes& plane : planes) {
        frame.index = plane;
        ASSERT_TRUE(apply_history(frame, history));
    }
    EXPECT_EQ(frame.blend, (Bytes{1, 0, 0}));
    EXPECT_EQ(frame.previous, (Bytes{5, 4, 2}));
}

// The two-pixel frame fills the history, then a three-pixel frame is refused: 3 is the length
// expected, 2 the length remembered.
TEST(ApplyHistory, FailureLeavesFrameUnchanged) {
    TemporalHistory history;
    frame::Frame small = frame::empty_frame(2, 1, 0);
    ASSERT_TRUE(apply_history(small, history));
    frame::Frame frame = frame::empty_frame(3, 1, 0);
    // Nonzero planes, so that a failure which cleared or overwrote them would show in the
    // comparison.
    frame.blend = {1, 1, 1};
    frame.previous = {7, 7, 7};
    const frame::Frame before = frame;
    const auto result = apply_history(frame, history);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::history_length(3, 2));
    EXPECT_EQ(frame, before);
}

}  // namespace
}  // namespace tovrel::temporal
