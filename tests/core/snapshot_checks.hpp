// What the snapshot formats' tests check alike: a refused file leaves the
// running machine as it was, and two sessions play on alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/media.hpp"
#include "core/session.hpp"
#include "spectrum_keys.hpp"

namespace tovrel::test {

// A damaged copy of a file: one byte changed, or cut to `size` bytes.
inline std::vector<std::uint8_t> with(std::vector<std::uint8_t> file, std::size_t at,
                                      std::uint8_t value) {
    file[at] = value;
    return file;
}
inline std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t size) {
    file.resize(size);
    return file;
}

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> file;
    CoreError error;
};

// Each file opened as `kind` and put into a running 48K on `rom` as the window
// does: refused with its error before the machine changes.
inline void expect_refused_unchanged(media::Kind kind, std::span<const Refusal> cases,
                                     const std::vector<std::uint8_t>& rom) {
    session::Session running = session::Session::create(false);
    ASSERT_TRUE(running.load_rom(rom, false));
    ASSERT_TRUE(testing_keys::run_frames(running, 20));
    const spectrum::machine::Machine before = *running.spectrum();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = media::open(kind, c.file);
        const auto refused = opened
                                 ? media::load(running, std::move(*opened))
                                 : std::expected<void, CoreError>(std::unexpected(opened.error()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error) << to_string(refused.error());
        EXPECT_EQ(running.spectrum()->cpu, before.cpu);
        EXPECT_EQ(running.spectrum()->memory.ram128, before.memory.ram128);
        EXPECT_EQ(running.spectrum()->tstate, before.tstate);
        EXPECT_EQ(running.spectrum()->ports.border, before.ports.border);
    }
}

// A session on the 48K `rom`, started.
inline session::Session started_on(const std::vector<std::uint8_t>& rom) {
    session::Session running = session::Session::create(false);
    EXPECT_TRUE(running.load_rom(rom, false));
    return running;
}

// The BASIC of `rom` having printed 6*7, as an SNA (empty if that fails).
inline std::vector<std::uint8_t> typed_program_sna(const std::vector<std::uint8_t>& rom) {
    session::Session original = started_on(rom);
    const bool typed =
        testing_keys::run_frames(original, 150) && testing_keys::type(original, "print 6*7\n");
    EXPECT_TRUE(typed);
    auto sna = original.snapshot();
    return typed && sna ? *sna : std::vector<std::uint8_t>{};
}

// Both run `frames` frames from where they stand: the same last picture, the
// same processor and the same 48 KB of RAM.
inline void expect_play_alike(session::Session& a, session::Session& b, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_TRUE(a.on_display_tick());
        ASSERT_TRUE(b.on_display_tick());
    }
    ASSERT_TRUE(a.latest && b.latest);
    EXPECT_EQ(b.latest->index, a.latest->index);
    EXPECT_EQ(b.spectrum()->cpu, a.spectrum()->cpu);
    for (unsigned address = 0x4000; address < 0x10000; ++address) {
        const auto at = static_cast<std::uint16_t>(address);
        ASSERT_EQ(b.spectrum()->memory.read(at), a.spectrum()->memory.read(at)) << address;
    }
}

}  // namespace tovrel::test
