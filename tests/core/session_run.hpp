// A session driven as the window and tovrel-run drive it (display ticks,
// the temporal history, the samples taken after every tick, extra
// fast-loading frames), reduced to XXH3 digests: one over the whole run and
// one entry a tick, so that two runs can be compared tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/digest.hpp"
#include "core/session.hpp"
#include "tests/core/spectrum_keys.hpp"

namespace tovrel::session {

// What one tick showed and played.
struct TickDigest {
    std::uint64_t frame = 0;     // the session's frame number after the tick
    std::uint64_t machine = 0;   // the planes the machine decides, the size, palette and samples
    std::uint64_t temporal = 0;  // the planes the temporal history decides

    friend bool operator==(const TickDigest&, const TickDigest&) = default;
};

struct Ticking {
    Session session;
    digest::Xxh3 frames;
    digest::Xxh3 samples;
    int rushed = 0;
    std::vector<TickDigest> log;

    // One display tick as the window serves it.
    void tick() {
        digest::Xxh3 machine;
        digest::Xxh3 temporal;
        auto ticked = session::display_tick(
            session, {}, [&](const frame::Frame& shown, std::vector<float>& taken, bool) {
                add_frame(shown, machine, temporal);
                samples.samples(taken);
                machine.samples(taken);
            });
        ASSERT_TRUE(ticked) << to_string(ticked.error());
        rushed += static_cast<int>(ticked->rushed);
        if (ticked->rushed > 0) {
            add_frame(*ticked->shown, machine, temporal);
        }
        log.push_back({session.frame_number.value_or(0), machine.value(), temporal.value()});
    }

    void ticks(int count) {
        for (int i = 0; i < count && !testing::Test::HasFatalFailure(); ++i) {
            tick();
        }
    }

    void add_frame(const frame::Frame& f, digest::Xxh3& machine, digest::Xxh3& temporal) {
        for (const auto* plane :
             {&f.index, &f.luma, &f.sprite, &f.sprite_on, &f.sprite_luma, &f.blend, &f.previous}) {
            frames.plane(*plane);
            (plane == &f.blend || plane == &f.previous ? temporal : machine).plane(*plane);
        }
        for (const std::uint64_t n :
             {std::uint64_t{f.width}, std::uint64_t{f.height}, std::uint64_t{f.palette_id}}) {
            frames.number(n);
            machine.number(n);
        }
    }

    // Each character held for 3 frames and released for 6 (a tick is 5/6 of a
    // frame at sixty hertz).
    void type(std::string_view text) {
        for (const char c : text) {
            const auto keys = testing_keys::keys_for(c);
            ASSERT_FALSE(keys.empty()) << c;
            auto& rows = session.spectrum()->ports.rows;
            for (const auto& key : keys) {
                rows[key.row] |= key.mask;
            }
            ticks(session.sixty_hertz ? 4 : 3);
            for (const auto& key : keys) {
                rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
            }
            ticks(session.sixty_hertz ? 8 : 6);
        }
    }
};

}  // namespace tovrel::session
