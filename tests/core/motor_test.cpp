#include "core/spectrum/motor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/spectrum/deck.hpp"

namespace tovrel::spectrum::motor {
namespace {

using tape::Edge;
using tape::Playback;

// A long tape of short edges, 40 a frame.
constexpr std::uint32_t EDGE = 1750;
constexpr std::uint32_t FRAME = 69888;

std::optional<Playback> long_tape() {
    Playback tape;
    for (int i = 0; i < 20000; ++i) {
        tape.edges.push_back(Edge{EDGE, static_cast<std::uint8_t>(i & 1)});
    }
    return tape;
}

// One frame of a program reading the port from `pc` every `gap` T-states;
// `react` adds 20 T-states to the gap after each read that saw a new level.
// 'q' frames do not read at all.
struct Program {
    std::optional<Playback> tape = long_tape();
    Watch watch;
    bool motor = false;

    void frame(char kind, std::uint16_t pc = 0x8000) {
        std::uint32_t reads = 0;
        std::uint32_t t = 0;
        std::uint8_t seen = 2;
        while (t < FRAME) {
            std::uint32_t gap = 40;
            if (kind != 'q') {
                io::Ports ports;
                tape::feed_ear(tape, ports);
                on_read(watch, pc, ports.ear_level, gap);
                ++reads;
                if (kind == 'l' && ports.ear_level != seen && seen != 2) {
                    gap += 20;  // a loader leaves its loop
                }
                seen = ports.ear_level;
            }
            watch.clock += gap;
            tape::advance(tape, motor, gap);
            t += gap;
        }
        end_frame(watch, motor, kind == 's' ? 8 : reads, tape);
    }
};

TEST(Motor, StartsWhenPolledAndStopsWhenTheProgramIgnoresTheEdges) {
    // 'l' loader, 'k' keyboard loop reading densely, 's' sparse reads (8 a
    // frame), 'q' no reads. One letter per frame; the motor after each frame.
    const struct {
        const char* frames;
        const char* motor;
    } cases[] = {
        {"lll", "111"},
        {"lkkkl", "11100"},  // read from the same place: no restart yet
        {"lkkl", "1111"},    // two frames do not stop it
        {"kkkk", "1110"},    // started by polling, stopped as a keyboard scan
    };
    for (const auto& c : cases) {
        Program run;
        std::string motor;
        for (const char* f = c.frames; *f != 0; ++f) {
            run.frame(*f);
            motor += run.motor ? '1' : '0';
        }
        EXPECT_EQ(motor, c.motor) << c.frames;
    }
}

TEST(Motor, StoppingPutsTheTapeBackWhereTheProgramStoppedListening) {
    Program run;
    run.frame('l');
    run.frame('l');
    const std::size_t listened_to = run.tape->index;
    for (int i = 0; i < 3; ++i) {
        run.frame('k');
    }
    EXPECT_FALSE(run.motor);
    EXPECT_EQ(run.tape->index, listened_to);

    // A quiet spell: the tape runs on for QUIET_FRAMES - 1 frames, a loader may
    // pause that long; then it too goes back.
    Program quiet;
    quiet.frame('l');
    const std::size_t before = quiet.tape->index;
    for (int i = 0; i + 1 < QUIET_FRAMES; ++i) {
        quiet.frame('q');
    }
    EXPECT_TRUE(quiet.motor);
    EXPECT_GT(quiet.tape->index, before + 1000);
    quiet.frame('q');
    EXPECT_FALSE(quiet.motor);
    EXPECT_EQ(quiet.tape->index, before);
    quiet.frame('s');  // sparse reads do not start it
    EXPECT_FALSE(quiet.motor);
    quiet.frame('k');  // polling after a quiet stop does
    EXPECT_TRUE(quiet.motor);
}

TEST(Motor, AFreshWatchStartsWhereTheTapeStands) {
    // A tape part played (a snapshot loaded over it, the browser's go-to): a
    // stop puts it back no further than where the watch began.
    Program run;
    run.tape->index = 5000;
    run.tape->elapsed = 7;
    run.watch = watching(run.tape);
    EXPECT_EQ(run.watch.frame_start, (Place{5000, 7, false}));
    run.motor = true;
    for (int i = 0; i < STOP_FRAMES; ++i) {
        run.frame('k');
    }
    EXPECT_FALSE(run.motor);
    EXPECT_EQ(run.tape->index, 5000u);
    EXPECT_EQ(run.tape->elapsed, 7u);
    EXPECT_EQ(watching(std::nullopt), Watch{});
}

TEST(Motor, RestartsFromANewPlaceOrTheLoaderOrForATrial) {
    Program run;
    run.frame('l');
    for (int i = 0; i < 3; ++i) {
        run.frame('k', 0x9000);
    }
    ASSERT_FALSE(run.motor);
    run.frame('k', 0x9000);
    EXPECT_FALSE(run.motor);
    run.frame('l', 0x0560);  // another place: a loader's code
    EXPECT_TRUE(run.motor);

    for (int i = 0; i < 3; ++i) {
        run.frame('k', 0x0560);
    }
    ASSERT_FALSE(run.motor);
    run.watch.loader_called = true;
    run.frame('q');
    EXPECT_TRUE(run.motor);

    // Trials: after FIRST_TRIAL polling frames, a frame with the motor on; one
    // ignored frame stops it again, and the next trial waits twice as long.
    Program trial;
    trial.frame('l');
    for (int i = 0; i < 3; ++i) {
        trial.frame('k');
    }
    std::string motor;
    for (int i = 0; i < FIRST_TRIAL * 3 + 2; ++i) {
        trial.frame('k');
        motor += trial.motor ? '1' : '0';
    }
    std::string expected(motor.size(), '0');
    expected[FIRST_TRIAL - 1] = '1';
    expected[FIRST_TRIAL + 2 * FIRST_TRIAL] = '1';
    EXPECT_EQ(motor, expected);
}

}  // namespace
}  // namespace tovrel::spectrum::motor
