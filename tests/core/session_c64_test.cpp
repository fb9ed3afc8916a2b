/*
 * Drives a session that hosts a C64 and checks where it differs from one that hosts a Spectrum:
 * frames, refused calls, ROM and program loading, and reset. The cases start from a session with
 * the fixture ROMs loaded, and several also check which machine the session holds after a load is
 * refused.
 */
#include <gtest/gtest.h>

#include "core/session.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::session {
namespace {

using test::fixture;

Session with_c64() {
    Session session = Session::create(true);
    EXPECT_TRUE(session.load_c64_roms(fixture("kernal.bin"), fixture("basic.bin"),
                                        fixture("chargen.bin")));
    return session;
}

TEST(SessionC64, FramesAndTheC64Branches) {
    Session session = with_c64();
    ASSERT_NE(session.c64(), nullptr);
    auto frame = session.on_display_tick();
    ASSERT_TRUE(frame) << to_string(frame.error());
    EXPECT_EQ((*frame)->width, 384);
    EXPECT_EQ((*frame)->height, 264);
    EXPECT_EQ((*frame)->palette_id, 1);
    EXPECT_FALSE(session.samples().empty());
    EXPECT_EQ(session.snapshot().error(), CoreError::unsupported("snapshot", 0x00));
    EXPECT_FALSE(session.take_tap());
    EXPECT_FALSE(session.tzx_bytes());
    EXPECT_FALSE(session.rush_cpu().value());
    // Only the one display tick above may count, so the tick number must still be 1 after this.
    ASSERT_TRUE(session.warm_c64(5));
    EXPECT_EQ(session.ticks, 1u);  // warming touches no tick state
    EXPECT_TRUE(session.paint_latest());
}

TEST(SessionC64, RefusedRomsKeepTheHost) {
    Session spectrum = Session::create(true);
    const std::vector<std::uint8_t> short_kernal(100, 0);
    EXPECT_EQ(spectrum.load_c64_roms(short_kernal, fixture("basic.bin"), fixture("chargen.bin"))
                  .error()
                  .what,
              "kernal");
    EXPECT_NE(spectrum.spectrum(), nullptr);

    Session c64 = with_c64();
    // A marker in RAM: if the refused load had rebuilt the machine, the byte would be lost.
    c64.c64()->map.ram[0x1234] = 0x5A;
    EXPECT_FALSE(c64.load_c64_roms(fixture("kernal.bin"), short_kernal, fixture("chargen.bin")));
    ASSERT_NE(c64.c64(), nullptr);
    EXPECT_EQ(c64.c64()->map.ram[0x1234], 0x5A);
}

TEST(SessionC64, BadTapeLeavesAFreshSpectrum) {
    Session session = with_c64();
    // The signature is right but the major version is 9, and the error carries that number. The
    // C64 is gone all the same, replaced by a Spectrum without a ROM or a tape.
    const std::vector<std::uint8_t> bad = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 9, 0};
    EXPECT_EQ(session.load_tape(bad).error(), CoreError::unsupported("tzx", 9));
    ASSERT_NE(session.spectrum(), nullptr);
    EXPECT_FALSE(session.spectrum()->has_rom);
    EXPECT_FALSE(session.spectrum()->tape);
    EXPECT_TRUE(session.on_display_tick());  // the start program runs
}

TEST(SessionC64, ResetTakesTheVectorThroughTheBankingInForce) {
    Session session = with_c64();
    ASSERT_TRUE(session.warm_c64(5));
    c64::machine::Machine& c64 = *session.c64();
    const std::uint16_t rom_vector =
        static_cast<std::uint16_t>(c64.map.read(0xFFFC) | (c64.map.read(0xFFFD) << 8));
    // Puts 0xC000, low byte first, in the RAM beneath the KERNAL. While the ROM is banked in, the
    // first reset must not see it.
    c64.map.ram[0xFFFC] = 0x00;
    c64.map.ram[0xFFFD] = 0xC0;
    session.reset();
    EXPECT_EQ(c64.cpu.pc, rom_vector);
    EXPECT_EQ(c64.cpu.sp, 0xFD);

    c64.map.write(0x0001, 0x35);  // KERNAL out: RAM at 0xE000-0xFFFF
    session.reset();
    EXPECT_EQ(c64.cpu.pc, 0xC000);
    EXPECT_FALSE(session.frame_number);
}

TEST(SessionC64, ProgramsNeedTheC64) {
    Session session = with_c64();
    // One byte is too short for the two-byte load address, and the error reports that size.
    EXPECT_EQ(session.load_prg(std::vector<std::uint8_t>{0x01}).error(),
              CoreError::unsupported_image("prg", 1));
    ASSERT_TRUE(session.warm_c64(250));
    // The first two bytes are the load address 0xC000, and the program counter must start there.
    std::vector<std::uint8_t> prg = {0x00, 0xC0, 0xEE, 0x20,
                                     0xD0, 0x4C, 0x00, 0xC0};  // INC $D020; JMP
    ASSERT_TRUE(session.load_prg(prg));
    EXPECT_EQ(session.c64()->cpu.pc, 0xC000);
    ASSERT_TRUE(session.on_display_tick());
}

}  // namespace
}  // namespace tovrel::session
