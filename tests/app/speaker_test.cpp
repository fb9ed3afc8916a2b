/*
 * Checks the audio queue from both ends: samples go in through push_back or Speaker::push and come
 * out through fill_f32 and fill_i16. Until enough samples are waiting, a fill repeats the oldest
 * one and takes none; after that it plays, and once dry it repeats the last value. The Pending
 * tests work on a bare queue, while the Speaker tests lock the shared one to look at gain and
 * length.
 */
#include "app/speaker.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace tovrel::speaker {
namespace {

// Values climb by one, so a sample's value tells its place in the stream: ramp(3, 1000) gives
// 1000, 1001, 1002.
std::vector<float> ramp(std::size_t count, float start = 0.0f) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

TEST(Pending, PrimingHoldsTheOldestSampleWithoutConsuming) {
    Pending pending;
    float out[4] = {9, 9, 9, 9};
    fill_f32(out, 4, pending, 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f));
    pending.push_back(0.5f);
    pending.push_back(0.25f);
    fill_f32(out, 4, pending, 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.5f));
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_FALSE(pending.started);
}

TEST(Pending, PlaysOncePrimedThenHoldsOnUnderrun) {
    Pending pending;
    for (float sample : ramp(PRIME_SAMPLES)) {
        pending.push_back(sample);
    }
    std::vector<float> out(PRIME_SAMPLES + 3);
    fill_f32(out.data(), out.size(), pending, 1);
    EXPECT_TRUE(pending.started);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[PRIME_SAMPLES - 1], float(PRIME_SAMPLES - 1));
    EXPECT_EQ(out[PRIME_SAMPLES], float(PRIME_SAMPLES - 1));
    EXPECT_EQ(out[PRIME_SAMPLES + 2], float(PRIME_SAMPLES - 1));
    // Started stays set: one new sample plays at once.
    pending.push_back(-0.5f);
    float one[2];
    fill_f32(one, 2, pending, 1);
    EXPECT_EQ(one[0], -0.5f);
    EXPECT_EQ(one[1], -0.5f);
}

TEST(Pending, StereoDuplicatesAndOddLengthEndsWithHalfFrame) {
    Pending pending;
    pending.started = true;
    for (float sample : {0.1f, 0.2f, 0.3f}) {
        pending.push_back(sample);
    }
    float out[5];
    // Five slots are two whole frames and a left half, yet the third sample is still consumed, so
    // the queue ends empty.
    fill_f32(out, 5, pending, 2);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f}));
    EXPECT_EQ(pending.size(), 0u);
}

TEST(Pending, SixteenBitConversion) {
    // Scaling is by 32767 and cuts towards zero: 0.5 gives 16383.5, stored as 16383. Only
    // out-of-range input reaches -32768, since -2 scales to -65534 and is clamped.
    const std::pair<float, std::int16_t> cases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {0.99999f, 32766}, {0.0f, 0},
        {2.0f, 32767}, {-2.0f, -32768}, {0.5f, 16383},     {-0.5f, -16383},
    };
    for (const auto& [value, want] : cases) {
        Pending pending;
        pending.started = true;
        pending.push_back(value);
        std::int16_t out = 1;
        fill_i16(&out, 1, pending, 1);
        EXPECT_EQ(out, want) << value;
    }
}

TEST(Pending, RingBufferKeepsOrderAcrossGrowth) {
    Pending pending;
    for (int round = 0; round < 3; ++round) {
        for (float sample : ramp(100, float(round * 1000))) {
            pending.push_back(sample);
        }
        // Each round leaves 40 more samples behind (40, 80, 120), so later pushes arrive while the
        // front has already moved on.
        for (int i = 0; i < 60; ++i) {
            pending.pop_front();
        }
    }
    EXPECT_EQ(pending.size(), 120u);
    EXPECT_EQ(pending.front(), 1080.0f);  // 180 popped: 40 of round 0, then 1000…1079
}

TEST(Speaker, PushScalesByTheGain) {
    Speaker speaker = Speaker::silent();
    speaker.gain = 0.25f;
    speaker.push(ramp(8));
    std::lock_guard guard(speaker.pending->lock);
    for (float expected = 0.0f; expected < 8.0f; ++expected) {
        EXPECT_EQ(speaker.pending->pending.front(), expected * 0.25f);
        speaker.pending->pending.pop_front();
    }
}

TEST(Speaker, PushKeepsTheNewestMaxQueued) {
    Speaker speaker = Speaker::silent();
    speaker.push(ramp(50000));
    std::lock_guard guard(speaker.pending->lock);
    EXPECT_EQ(speaker.pending->pending.size(), MAX_QUEUED);
    // The ramp starts at 0, so a front of 2000 means the 2000 oldest samples went and 48000
    // stayed.
    EXPECT_EQ(speaker.pending->pending.front(), 2000.0f);
}

}  // namespace
}  // namespace tovrel::speaker
