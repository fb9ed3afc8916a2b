#include "core/media.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/session.hpp"
#include "core/spectrum/sna.hpp"
#include "tests/core/c64_rom_set.hpp"
#include "tests/core/spectrum_screen.hpp"
#include "tests/core/tape_blocks.hpp"

namespace tovrel::media {
namespace {

// Copies the view's full length and adds no terminator. A plain literal ends at its first NUL when
// it becomes a view, so text with a NUL inside needs the sv suffix.
Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(Media, KindBySignatureThenByExtension) {
    using namespace std::string_view_literals;
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<Kind> kind;
    } cases[] = {
        {"x/MANIC.TZX", {}, Kind::Tape},
        {"a.rom", {}, Kind::Rom},
        {"b.prg", {}, Kind::Prg},
        {"s.Sna", {}, Kind::Sna},
        {"t.tap", {}, Kind::Tape},
        {"c.Z80", {}, Kind::Z80},
        {"e.t64", {}, Kind::T64},
        {"f.P00", {}, Kind::Prg},
        {"g.p17", {}, Kind::Prg},
        {"i.D64", {}, Kind::D64},
        {"j.pzx", {}, Kind::Tape},
        {"k.CSW", {}, Kind::Tape},
        {"d.snap", {}, std::nullopt},
        {"nodot", {}, std::nullopt},
        {"dir.rom/file", {}, std::nullopt},
        {"h.pa0", {}, std::nullopt},
        // The signature wins over the name.
        {"game.sna", text("ZXTape!\x1A\x01\x14"sv), Kind::Tape},
        {"game.bin", text("PZXT\x02\0\0\0\x01\0"sv), Kind::Tape},
        {"game", text("Compressed Square Wave\x1A\x02"sv), Kind::Tape},
        {"game", text("C64File\0BORDER"sv), Kind::Prg},
        {"game.prg", text("C64 tape image file"), Kind::T64},
        {"game.bin", text("C64S tape file"), Kind::T64},
        // A signature cut short is no signature.
        {"game.sna", text("ZXTape!"), Kind::Sna},
        {"notes.txt", text("C64File"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kind_of(c.name, c.bytes), c.kind) << c.name;
    }
    EXPECT_EQ(unknown_kind("x/notes.txt"),
              "x/notes.txt is not a rom, sna, z80, szx, tap, tzx, pzx, csw, prg, p00, t64, or d64");
}

TEST(Media, OpenChecksAndUnpacksOnce) {
    // Forty zero bytes read as a Z80 file with PC 0, which announces a second header, whose length
    // word is then 0 too.
    EXPECT_EQ(to_string(open(Kind::Z80, Bytes(40, 0)).error()),
              "z80 snapshot: a second header of 0 bytes is neither version 2 nor 3");
    EXPECT_EQ(to_string(open(Kind::D64, Bytes(100, 0)).error()),
              "d64 image length 100 is not a supported image");
    EXPECT_EQ(to_string(open(Kind::T64, text("C64 tape image file")).error()),
              "t64 archive length 19 is not a supported image");

    // A T64's first program comes out as a PRG: load address, then the code.
    Bytes t64(64 + 32, 0);
    const std::string_view magic = "C64 tape image file";
    std::copy(magic.begin(), magic.end(), t64.begin());
    t64[0x22] = 1, t64[0x24] = 1;
    // Little-endian fields: start 0xC000, end 0xC003, data offset 96. The end is exclusive, so
    // 0xC003 - 0xC000 gives the 3 bytes appended below.
    const std::uint8_t entry[] = {1, 0x82, 0x00, 0xC0, 0x03, 0xC0, 0, 0, 96, 0, 0, 0};
    std::copy(std::begin(entry), std::end(entry), t64.begin() + 64);
    t64.insert(t64.end(), {0xEE, 0x20, 0xD0});
    auto medium = open(Kind::T64, t64);
    ASSERT_TRUE(medium) << to_string(medium.error());
    EXPECT_EQ(medium->bytes, (Bytes{0x00, 0xC0, 0xEE, 0x20, 0xD0}));

    // What has nothing to unpack is kept as it came.
    EXPECT_EQ(open(Kind::Tape, {1, 2, 3})->bytes, (Bytes{1, 2, 3}));
}

TEST(Media, TheMachineAndModelAFileNeeds) {
    constexpr Needs spectrum48{MachineKind::Spectrum, SpectrumModel::Model48};
    constexpr Needs spectrum128{MachineKind::Spectrum, SpectrumModel::Model128};
    constexpr Needs c64_128{MachineKind::C64, SpectrumModel::Model128};
    // Leaves the bytes empty: the model has to come from the unpacked z80 part, not from a length
    // as with ROM and SNA.
    const auto z80 = [](bool is_128) {
        Medium m{Kind::Z80};
        m.z80.emplace().is_128 = is_128;
        return m;
    };
    const struct {
        const char* name;
        Medium medium;
        Needs from;
        Needs needs;
        // Not the same as needs being equal to from: a 48K SNA goes into a 128K in place though it
        // needs a 48K, while a disk on a C64 does not fit even though the machine is right.
        bool fits;  // the running `from` takes it in place
    } cases[] = {
        {"16K ROM", {Kind::Rom, Bytes(16384)}, c64_128, spectrum48, false},
        {"32K ROM", {Kind::Rom, Bytes(32768)}, spectrum48, spectrum128, true},
        {"128K SNA", {Kind::Sna, Bytes(spectrum::sna::SIZE_128)}, spectrum48, spectrum128, true},
        {"48K SNA", {Kind::Sna, Bytes(spectrum::sna::SIZE_48)}, spectrum128, spectrum48, true},
        {"48K z80 on a 128K", z80(false), spectrum128, spectrum48, false},
        {"128K z80 on a 128K", z80(true), spectrum128, spectrum128, true},
        {"tape on a 128K", {Kind::Tape}, spectrum128, spectrum128, true},
        {"tape on a C64", {Kind::Tape}, c64_128, spectrum48, false},
        {"PRG on a Spectrum", {Kind::Prg}, spectrum128, c64_128, false},
        {"T64 on a C64", {Kind::T64}, c64_128, c64_128, true},
        {"disk on a C64", {Kind::D64}, c64_128, c64_128, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needs(c.medium, c.from), c.needs);
        EXPECT_EQ(fits(c.medium, c.from), c.fits);
    }
}

TEST(Media, LoadPutsEachKindIntoTheRunningMachine) {
    using session::Session;
    const Bytes rom = testing_screen::read_file(TOVREL_OPENSE_ROM);
    const Bytes tap = spectrum::tape::samples::sample_tap().file;

    // A tape restarts a machine with a ROM, which then types the load command;
    // the start program just takes the tape.
    Session with_rom = Session::create(false);
    ASSERT_TRUE(with_rom.load_rom(rom, true));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(with_rom.on_display_tick());
    }
    ASSERT_TRUE(load(with_rom, *open(Kind::Tape, tap)));
    EXPECT_EQ(with_rom.spectrum()->cpu.pc, 0);
    EXPECT_EQ(with_rom.script_cursor, 0u);
    EXPECT_TRUE(with_rom.spectrum()->tape);
    Session bare = Session::create(false);
    ASSERT_TRUE(load(bare, *open(Kind::Tape, tap)));
    EXPECT_FALSE(bare.script_cursor);
    EXPECT_TRUE(bare.spectrum()->tape);

    // A 16 KB ROM keeps a running 128K; a refused one leaves the machine as it was.
    ASSERT_TRUE(load(with_rom, *open(Kind::Rom, rom)));
    EXPECT_TRUE(with_rom.spectrum()->ports.has_128);
    EXPECT_EQ(to_string(load(with_rom, *open(Kind::Rom, Bytes(4000))).error()),
              "rom length 4000 is not a supported image");
    EXPECT_EQ(with_rom.spectrum()->memory.rom[0x100], rom[0x100]);

    // A C64 program goes in once BASIC waits at its prompt, and starts at its address.
    Session c64 = Session::create(false);
    ASSERT_TRUE(c64.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                  test::fixture("chargen.bin")));
    // A program it cannot hold is refused at once, with nothing waiting.
    EXPECT_EQ(to_string(load(c64, *open(Kind::Prg, {0xFF, 0xFF, 1, 2})).error()),
              "prg 0x01 is not supported");
    EXPECT_FALSE(c64.c64_start);
    ASSERT_TRUE(load(c64, *open(Kind::Prg, {0x00, 0xC0, 0xEE, 0x20, 0xD0, 0x4C, 0x00, 0xC0})));
    unsigned ticks = 0;
    for (; c64.c64_start && ticks < session::C64_START_FRAMES; ++ticks) {
        ASSERT_TRUE(c64.on_display_tick());
    }
    // BASIC printed READY. well before the ticks a medium waits at most.
    EXPECT_FALSE(c64.c64_start);
    EXPECT_GT(ticks, 1u);
    EXPECT_LT(ticks, session::C64_START_FRAMES / 2);
    EXPECT_TRUE(c64::machine::at_ready(*c64.c64()));
    EXPECT_EQ(c64.c64()->map.ram[0xC000], 0xEE);
    // It went in at the tick's start and runs there: INC $D020, JMP $C000.
    EXPECT_GE(c64.c64()->cpu.pc, 0xC000);
    EXPECT_LE(c64.c64()->cpu.pc, 0xC005);

    // Opened while that program runs, the next resets the C64 and goes in once
    // BASIC has printed READY. anew.
    ASSERT_TRUE(load(c64, *open(Kind::Prg, {0x00, 0xC1, 0xEE, 0x21, 0xD0, 0x4C, 0x00, 0xC1})));
    ASSERT_TRUE(c64.on_display_tick());
    EXPECT_TRUE(c64.c64_start);
    EXPECT_NE(c64.c64()->map.ram[0xC100], 0xEE);
    for (ticks = 0; c64.c64_start && ticks < session::C64_START_FRAMES; ++ticks) {
        ASSERT_TRUE(c64.on_display_tick());
    }
    EXPECT_LT(ticks, session::C64_START_FRAMES / 2);
    ASSERT_TRUE(c64.on_display_tick());
    EXPECT_GE(c64.c64()->cpu.pc, 0xC100);
    EXPECT_LE(c64.c64()->cpu.pc, 0xC105);

    // Opened at BASIC's prompt, it still waits for the prompt after the reset:
    // the one on the screen from before does not count.
    Session at_prompt = Session::create(false);
    ASSERT_TRUE(at_prompt.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                        test::fixture("chargen.bin")));
    while (!c64::machine::at_ready(*at_prompt.c64())) {
        ASSERT_TRUE(at_prompt.on_display_tick());
    }
    ASSERT_TRUE(load(at_prompt, *open(Kind::Prg, {0x00, 0xC0, 0x4C, 0x00, 0xC0})));
    ASSERT_TRUE(at_prompt.on_display_tick());
    EXPECT_TRUE(at_prompt.c64_start);
    EXPECT_EQ(to_string(load(with_rom, *open(Kind::Prg, {1, 2, 3})).error()),
              "no C64 is running");
}

}  // namespace
}  // namespace tovrel::media
