// The test ROM set (our own KERNAL, BASIC and character ROM, assembled from
// tests/fixtures) booted on a C64 machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/c64/machine.hpp"
#include "tests/core/c64_flat_ram.hpp"

namespace tovrel::test {

inline constexpr std::uint16_t SCREEN = 0x0400;
inline constexpr std::uint16_t PROBE = 0x0340;
inline constexpr std::uint16_t RASTER_COUNT = 0x02;
inline constexpr std::uint16_t JIFFIES = 0xA0;

inline void run_frames(c64::machine::Machine& machine, int frames) {
    for (int i = 0; i < frames; ++i) {
        const auto result = machine.run_frame();
        ASSERT_TRUE(result) << to_string(result.error());
    }
}

// Runs whole instructions until the raster reaches `line`.
inline void run_to_line(c64::machine::Machine& machine, std::uint16_t line) {
    for (int steps = 0; steps < 20000 && machine.board.beam.line != line; ++steps) {
        ASSERT_TRUE(machine.step());
    }
    ASSERT_EQ(machine.board.beam.line, line);
}

// A machine with the test ROMs, run for `frames` frames after the reset.
inline std::unique_ptr<c64::machine::Machine> boot(int frames = 5) {
    auto machine = std::make_unique<c64::machine::Machine>();
    const auto loaded =
        machine->load_roms(fixture("kernal.bin"), fixture("basic.bin"), fixture("chargen.bin"));
    EXPECT_TRUE(loaded);
    run_frames(*machine, frames);
    return machine;
}

// Boots, loads a PRG fixture and runs `frames` frames more.
inline std::unique_ptr<c64::machine::Machine> boot_with(const std::string& prg, int frames) {
    auto machine = boot();
    const auto loaded = machine->load_prg(fixture(prg));
    EXPECT_TRUE(loaded) << prg;
    run_frames(*machine, frames);
    return machine;
}

// Screen codes of `text` (letters, digits, punctuation) as the KERNAL prints them.
inline std::string screen_codes(const std::string& text) {
    std::string codes;
    for (char c : text) {
        codes += static_cast<char>(c >= 0x40 ? c & 0x3F : c);
    }
    return codes;
}

inline std::string screen_line(const c64::machine::Machine& machine, int line, int length) {
    const auto* start = machine.board.ram.data() + SCREEN + 40 * line;
    return {start, start + length};
}

}  // namespace tovrel::test
