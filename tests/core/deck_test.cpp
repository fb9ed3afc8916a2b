// The deck: what EAR shows, how the tape moves, its stop markers, and what
// reset, insert, eject and the browser's controls do to the tape and the motor.
#include "core/spectrum/deck.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/tape_blocks.hpp"
#include "core/tape_edges.hpp"

namespace tovrel::spectrum::tape {
namespace {

using edges::Edges;
using edges::pulses;
using edges::STOP;
using samples::tap_block;

Playback playback(Edges edges, std::size_t index = 0, std::uint32_t elapsed = 0,
                  bool paused = false) {
    Playback p;
    p.edges = std::move(edges);
    p.index = index;
    p.elapsed = elapsed;
    p.paused = paused;
    return p;
}

TEST(TapeDeck, EarFeed) {
    const struct {
        const char* name;
        std::optional<Playback> tape;
        bool active;
        std::uint8_t level;
    } cases[] = {
        {"no tape keeps the level", std::nullopt, false, 0},
        {"untouched tape shows its first edge", playback(pulses({5, 5})), true, 0},
        {"second edge", playback(pulses({5, 5}), 1), true, 1},
        {"paused: the idle level", playback(pulses({5, 5}), 1, 0, true), true, 1},
        {"past the end: the idle level", playback(pulses({5, 5}), 2), true, 1},
    };
    for (const auto& c : cases) {
        spectrum::io::Ports ports;
        ports.ear_active = true;
        ports.ear_level = 0;
        feed_ear(c.tape, ports);
        EXPECT_EQ(ports.ear_active, c.active) << c.name;
        EXPECT_EQ(ports.ear_level, c.level) << c.name;
    }
}

TEST(TapeDeck, Advance) {
    const struct {
        const char* name;
        Playback start;
        bool motor;
        std::uint32_t t;
        std::size_t index;
        std::uint32_t elapsed;
        bool paused;
    } cases[] = {
        {"within an edge", playback(pulses({100, 5}), 0, 10), true, 20, 0, 30, false},
        {"into the next edge", playback(pulses({2168, 2168}), 0, 2158), true, 20, 1, 10, false},
        {"exactly to the end of an edge", playback(pulses({30, 5}), 0, 10), true, 20, 1, 0, false},
        {"across several edges", playback(pulses({5, 5, 5, 5})), true, 12, 2, 2, false},
        {"onto a stop marker", playback(Edges{STOP, Edge{5, 1}}), true, 4, 1, 0, true},
        {"through to a stop marker", playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}}), true, 8, 2, 0,
         true},
        {"zero-length edges take no time", playback(pulses({0, 0, 7}), 0), true, 3, 2, 3, false},
        {"elapsed beyond the duration", playback(pulses({5, 5}), 0, 9), true, 1, 1, 1, false},
        {"to the very end", playback(pulses({5, 5})), true, 50, 2, 0, false},
        {"motor off", playback(pulses({100})), false, 20, 0, 0, false},
        {"paused", playback(pulses({100, 5}), 1, 0, true), true, 20, 1, 0, true},
        {"no time", playback(pulses({100})), true, 0, 0, 0, false},
        {"already at the end", playback(pulses({100}), 1), true, 20, 1, 0, false},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = c.start;
        advance(tape, c.motor, c.t);
        ASSERT_TRUE(tape);
        EXPECT_EQ(tape->index, c.index) << c.name;
        EXPECT_EQ(tape->elapsed, c.elapsed) << c.name;
        EXPECT_EQ(tape->paused, c.paused) << c.name;
    }
    std::optional<Playback> none;
    advance(none, true, 10);
    EXPECT_FALSE(none);
}

TEST(TapeDeck, EndOfFrameClearsTheReadCount) {
    std::optional<Playback> none;
    std::uint8_t stop_frames = 2;
    std::uint32_t fe_reads = 5000;
    end_frame(none, stop_frames, fe_reads);
    EXPECT_EQ(fe_reads, 0u);
    EXPECT_EQ(stop_frames, 0);
}

// A tape stays in the deck until it is ejected or replaced; at its end it
// stops there.
TEST(TapeDeck, EndOfFrameKeepsEveryTape) {
    const struct {
        const char* name;
        Playback tape;
        bool playing;
    } cases[] = {
        {"played to its end", playback(pulses({5, 5}), 2), false},
        {"in its last edge", playback(pulses({5, 5}), 1, 3), true},
        {"untouched", playback(pulses({5, 5})), true},
        {"empty and untouched", playback({}), false},
        {"paused after its last edge", playback(Edges{Edge{5, 0}, STOP}, 2, 0, true), false},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = c.tape;
        std::uint8_t stop_frames = 0;
        std::uint32_t fe_reads = 0;
        end_frame(tape, stop_frames, fe_reads);
        ASSERT_TRUE(tape) << c.name;
        EXPECT_EQ(tape->index, c.tape.index) << c.name;
        EXPECT_EQ(playing(tape), c.playing) << c.name;
    }
}

TEST(TapeDeck, StopMarkerPausesUntilTheProgramPollsAgain) {
    // Each string is one run of frames after the marker was reached: 'p' a
    // frame that polled port 0xFE 64 times, '.' one that did not.
    const struct {
        const char* frames;
        std::vector<std::uint8_t> stop_frames;
        std::vector<bool> paused;
    } cases[] = {
        {"pp", {1, 0}, {true, false}},
        {"p..p", {1, 2, 2, 0}, {true, true, true, false}},
        {".p", {1, 0}, {true, false}},
        {"...", {1, 2, 2}, {true, true, true}},
    };
    for (const auto& c : cases) {
        std::optional<Playback> tape = playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}});
        bool motor = true;
        advance(tape, motor, 10);
        ASSERT_TRUE(tape->paused);
        std::uint8_t stop_frames = 0;
        for (std::size_t f = 0; c.frames[f] != 0; ++f) {
            std::uint32_t fe_reads = c.frames[f] == 'p' ? 64 : 8;
            end_frame(tape, stop_frames, fe_reads);
            ASSERT_TRUE(tape) << c.frames;
            EXPECT_EQ(stop_frames, c.stop_frames[f]) << c.frames << " frame " << f;
            EXPECT_EQ(tape->paused, c.paused[f]) << c.frames << " frame " << f;
        }
        EXPECT_EQ(tape->index, 2u);
    }
}

TEST(TapeDeck, ResumeKeyPlaysOnAfterTheMarker) {
    std::optional<Playback> tape = playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}});
    bool motor = true;
    advance(tape, motor, 10);
    spectrum::io::Ports ports;
    feed_ear(tape, ports);
    EXPECT_TRUE(ports.ear_active);  // held at its idle level
    EXPECT_EQ(ports.ear_level, 1);
    EXPECT_FALSE(playing(tape));

    resume(tape);
    feed_ear(tape, ports);
    EXPECT_TRUE(ports.ear_active);
    EXPECT_EQ(ports.ear_level, 1);
    EXPECT_TRUE(playing(tape));
    advance(tape, motor, 30);
    EXPECT_EQ(tape->elapsed, 30u);
}

TEST(TapeDeck, PlayingAndReset) {
    const struct {
        const char* name;
        std::optional<Playback> tape;
        bool playing;
    } cases[] = {
        {"absent", std::nullopt, false},
        {"untouched", playback(pulses({5})), true},
        {"moved", playback(pulses({5, 5}), 1), true},
        {"partway into the first edge", playback(pulses({5}), 0, 2), true},
        {"paused", playback(pulses({5}), 0, 0, true), false},
        {"at its end", playback(pulses({5}), 1), false},
        {"empty", playback({}), false},
    };
    // A reset keeps every tape in the deck, rewound, paused no more, not held.
    for (const auto& c : cases) {
        EXPECT_EQ(playing(c.tape), c.playing) << c.name;
        Deck deck{c.tape};
        if (deck.tape) {
            deck.tape->held = true;
        }
        reset(deck);
        const std::optional<Playback>& tape = deck.tape;
        ASSERT_EQ(tape.has_value(), c.tape.has_value()) << c.name;
        if (tape) {
            EXPECT_EQ(tape->index, 0u) << c.name;
            EXPECT_EQ(tape->elapsed, 0u) << c.name;
            EXPECT_FALSE(tape->paused) << c.name;
            EXPECT_FALSE(tape->held) << c.name;
            EXPECT_EQ(playing(tape), !tape->edges.empty()) << c.name;
        }
    }
}

TEST(TapeDeck, PlaysATapeAcrossFramesAndStopsAtItsEnd) {
    auto opened = open_tape(tap_block({0xFF, 0xA5}), false);
    ASSERT_TRUE(opened);
    const Edges edges = opened->edges;
    std::optional<Playback> tape = std::move(*opened);
    spectrum::io::Ports ports;
    bool motor = false;
    std::uint8_t stop_frames = 0;
    const std::uint32_t slot = 23;  // odd, so slots straddle every edge boundary

    // What the program sees: the level at the start of each slot.
    std::vector<std::uint8_t> seen;
    int frames = 0;
    for (; playing(tape) && frames < 1000; ++frames) {
        for (std::uint32_t t = 0; t < 69888; t += slot) {
            feed_ear(tape, ports);
            ASSERT_TRUE(ports.ear_active);  // a tape in the deck always drives EAR
            seen.push_back(playing(tape) ? ports.ear_level : 2);
            if (frames == 0 && t < 64 * slot) {
                ports.input(0x7FFE);  // the loader polls during the first frame only
            }
            advance(tape, motor, slot);
        }
        motor = motor || ports.fe_reads >= motor::LOADING_READS;  // as a loader starts it
        end_frame(tape, stop_frames, ports.fe_reads);
    }
    // It stays in the deck, at its end.
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->index, edges.size());
    std::uint64_t total = 0;
    for (const Edge& edge : edges) {
        total += edge.duration;
    }
    // The first frame only starts the motor; the tape then takes its whole
    // length and has stopped at its end when the frame that used it up ends.
    EXPECT_EQ(frames, 1 + static_cast<int>((total + 69888 - 1) / 69888));
    std::size_t changes = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] != seen[i - 1] && seen[i] != 2 && seen[i - 1] != 2) {
            ++changes;
        }
    }
    EXPECT_EQ(changes, edges.size() - 1);
    EXPECT_EQ(seen.back(), 2);
}

// What is done to the deck from outside: the tape as each control leaves it,
// the motor, the stop-marker count, and a watch started afresh where the tape
// then stands (its frame_start).
TEST(TapeDeck, ControlsSetTheTapeTheMotorAndAFreshWatch) {
    const Playback under_way = playback(Edges{Edge{5, 0}, STOP, Edge{100, 1}, Edge{50, 0}}, 2, 30);
    const struct {
        const char* name;
        void (*control)(Deck&);
        bool has_tape;
        std::size_t index;
        std::uint32_t elapsed;
        bool held;
        bool paused;
        bool motor;
        std::uint8_t stop_frames;
    } cases[] = {
        {"reset: rewound, off hold", [](Deck& d) { reset(d); }, true, 0, 0, false, false, false, 0},
        {"insert: the new tape at its start",
         [](Deck& d) {
             insert(d, playback(pulses({7, 7})));
         },
         true, 0, 0, false, false, false, 0},
        {"eject: no tape", [](Deck& d) { eject(d); }, false, 0, 0, false, false, false, 0},
        {"a new program: the tape where it was", [](Deck& d) { stop_motor(d); }, true, 2, 30, true,
         true, false, 0},
        {"play: off hold, the motor on", [](Deck& d) { play(d); }, true, 2, 30, false, false, true,
         2},
        {"stop: held", [](Deck& d) { hold(d); }, true, 2, 30, true, true, true, 2},
        {"rewind", [](Deck& d) { go_to(d, 0); }, true, 0, 0, true, false, true, 2},
        {"go to an edge", [](Deck& d) { go_to(d, 3); }, true, 3, 0, true, false, true, 2},
        {"go to past the end: its end", [](Deck& d) { go_to(d, 9); }, true, 4, 0, true, false, true,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck deck{under_way, true, 2, motor::Watch{}};
        deck.tape->held = true;
        deck.tape->paused = true;
        deck.motor_watch.reactions = 9;
        deck.motor_watch.frame_start = {1, 1, false};
        c.control(deck);
        ASSERT_EQ(deck.tape.has_value(), c.has_tape);
        EXPECT_EQ(deck.tape_motor, c.motor);
        EXPECT_EQ(deck.stop_frames, c.stop_frames);
        if (deck.tape) {
            EXPECT_EQ(deck.tape->index, c.index);
            EXPECT_EQ(deck.tape->elapsed, c.elapsed);
            EXPECT_EQ(deck.tape->held, c.held);
            EXPECT_EQ(deck.tape->paused, c.paused);
        }
        EXPECT_EQ(deck.motor_watch, motor::watching(deck.tape));
        EXPECT_EQ(deck.motor_watch.frame_start.index, c.index);
    }
}

// Without a tape the browser's controls do nothing: the motor stays as it was.
TEST(TapeDeck, ControlsWithoutATapeLeaveTheDeck) {
    for (void (*control)(Deck&) :
         {+[](Deck& d) { play(d); }, +[](Deck& d) { hold(d); }, +[](Deck& d) { go_to(d, 0); }}) {
        Deck deck{std::nullopt, true, 1, motor::Watch{}};
        deck.motor_watch.reactions = 9;
        control(deck);
        EXPECT_FALSE(deck.tape);
        EXPECT_TRUE(deck.tape_motor);
        EXPECT_EQ(deck.motor_watch.reactions, 9u);
    }
}

// The deck's end of frame is the motor's, then the tape's: a frame that
// polled starts the motor and is counted once, and the count is cleared.
TEST(TapeDeck, EndOfFrameRunsTheMotorThenTheTape) {
    Deck deck;
    insert(deck, playback(pulses({5, 5})));
    std::uint32_t fe_reads = motor::LOADING_READS;
    end_frame(deck, fe_reads);
    EXPECT_TRUE(deck.tape_motor);
    EXPECT_EQ(fe_reads, 0u);
    EXPECT_EQ(deck.stop_frames, 0);
}

}  // namespace
}  // namespace tovrel::spectrum::tape
