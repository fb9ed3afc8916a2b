/*
 * Drives a Presenter whose host is a C64: loading a ROM set replaces the Spectrum, ticks produce
 * frames and sound, and loading a tape brings a Spectrum back. Spectrum-only requests give an
 * error or an empty result instead of failing hard. Tests that depend on the machine having
 * started call warm_c64 first, which runs it without counting display ticks.
 */
#include <gtest/gtest.h>

#include "core/presenter.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::presenter {
namespace {

using test::fixture;

Presenter with_c64() {
    Presenter presenter = Presenter::create(true);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(presenter.load_c64_roms(fixture("kernal.bin"), fixture("basic.bin"),
                                        fixture("chargen.bin")));
    return presenter;
}

TEST(PresenterC64, FramesAndTheC64Branches) {
    Presenter presenter = with_c64();
    ASSERT_NE(presenter.c64(), nullptr);
    auto frame = presenter.on_display_tick();
    ASSERT_TRUE(frame) << to_string(frame.error());
    EXPECT_EQ((*frame)->width, 384);
    EXPECT_EQ((*frame)->height, 264);
    EXPECT_EQ((*frame)->palette_id, 1);
    EXPECT_FALSE(presenter.samples().empty());
    EXPECT_EQ(presenter.snapshot().error(), CoreError::unsupported("snapshot", 0x00));
    EXPECT_FALSE(presenter.take_tap());
    EXPECT_FALSE(presenter.tzx_bytes());
    EXPECT_FALSE(presenter.rush_cpu().value());
    ASSERT_TRUE(presenter.warm_c64(5));
    EXPECT_EQ(presenter.ticks, 1u);  // warming touches no tick state
    EXPECT_TRUE(presenter.paint_latest());
}

TEST(PresenterC64, RefusedRomsKeepTheHost) {
    Presenter spectrum = Presenter::create(true);
    // Too short for either ROM; it is passed as the KERNAL first and as BASIC later.
    const std::vector<std::uint8_t> short_kernal(100, 0);
    EXPECT_EQ(spectrum.load_c64_roms(short_kernal, fixture("basic.bin"), fixture("chargen.bin"))
                  .error()
                  .what,
              "kernal");
    EXPECT_NE(spectrum.spectrum(), nullptr);

    Presenter c64 = with_c64();
    // A mark in RAM: a machine rebuilt during the refused load would lose it.
    c64.c64()->map.ram[0x1234] = 0x5A;
    EXPECT_FALSE(c64.load_c64_roms(fixture("kernal.bin"), short_kernal, fixture("chargen.bin")));
    ASSERT_NE(c64.c64(), nullptr);
    EXPECT_EQ(c64.c64()->map.ram[0x1234], 0x5A);
}

TEST(PresenterC64, BadTapeLeavesAFreshSpectrum) {
    Presenter presenter = with_c64();
    // A TZX signature followed by major version 9, the number the error reports. Unlike a refused
    // ROM set, the failed tape has already replaced the C64.
    const std::vector<std::uint8_t> bad = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 9, 0};
    EXPECT_EQ(presenter.load_tape(bad).error(), CoreError::unsupported("tzx", 9));
    ASSERT_NE(presenter.spectrum(), nullptr);
    EXPECT_FALSE(presenter.spectrum()->has_rom);
    EXPECT_FALSE(presenter.spectrum()->tape);
    EXPECT_TRUE(presenter.on_display_tick());  // the start program runs
}

TEST(PresenterC64, ResetTakesTheVectorThroughTheBankingInForce) {
    Presenter presenter = with_c64();
    ASSERT_TRUE(presenter.warm_c64(5));
    // The reference is used after both resets, so reset must keep the same machine object.
    c64::machine::Machine& c64 = *presenter.c64();
    const std::uint16_t rom_vector =
        static_cast<std::uint16_t>(c64.map.read(0xFFFC) | (c64.map.read(0xFFFD) << 8));
    // Written straight into RAM, underneath the KERNAL ROM. The first reset still reads the ROM's
    // vector; once the ROM is banked out, the same two bytes give 0xC000.
    c64.map.ram[0xFFFC] = 0x00;
    c64.map.ram[0xFFFD] = 0xC0;
    presenter.reset();
    EXPECT_EQ(c64.cpu.pc, rom_vector);
    EXPECT_EQ(c64.cpu.sp, 0xFD);

    c64.map.write(0x0001, 0x35);  // KERNAL out: RAM at 0xE000-0xFFFF
    presenter.reset();
    EXPECT_EQ(c64.cpu.pc, 0xC000);
    EXPECT_FALSE(presenter.frame_number);
}

TEST(PresenterC64, ProgramsNeedTheC64) {
    Presenter presenter = with_c64();
    // One byte cannot hold the two-byte load address.
    EXPECT_EQ(presenter.load_prg(std::vector<std::uint8_t>{0x01}).error(),
              CoreError::unsupported_image("prg", 1));
    // Lets the machine get through its start-up before the program goes in.
    ASSERT_TRUE(presenter.warm_c64(250));
    std::vector<std::uint8_t> prg = {0x00, 0xC0, 0xEE, 0x20,
                                     0xD0, 0x4C, 0x00, 0xC0};  // INC $D020; JMP
    ASSERT_TRUE(presenter.load_prg(prg));
    EXPECT_EQ(presenter.c64()->cpu.pc, 0xC000);
    ASSERT_TRUE(presenter.on_display_tick());
}

}  // namespace
}  // namespace tovrel::presenter
