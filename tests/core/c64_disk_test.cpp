/*
 * Checks D64 disk support from the raw image up to a running session. The lower tests parse image
 * bytes with open_d64 and query the result through directory and read_file, some after patching
 * bytes of the fixture. The middle ones boot a machine with the test ROMs, put the parsed image in
 * drive8, type BASIC commands and inspect RAM and screen after some frames. The verify test
 * instead sets up the KERNAL call by hand and runs serve_load directly, and the last one hands the
 * image to a session.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/c64/disk.hpp"
#include "core/session.hpp"
#include "tests/core/c64_rom_set.hpp"
#include "tests/core/kernal_load.hpp"

namespace tovrel::c64::disk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// disk.d64 is made by cc1541 from disk_boot (BOOT) and disk_part2 (PART2).
Bytes disk_fixture() {
    return test::fixture("disk.d64");
}

// Copies the bytes unchanged, which works because capitals, digits and the punctuation used here
// have the same codes in ASCII and PETSCII. Lowercase text would come out as different characters.
Bytes petscii(std::string_view text) {
    return {text.begin(), text.end()};
}

// Byte offset of a sector in a D64: tracks 1-17 have 21 sectors, 18-24 19,
// 25-30 18, 31-40 17.
std::size_t offset(int track, int sector) {
    // Tracks count from 1 and sectors from 0. Track 18 sector 1 follows 17 * 21 = 357 sectors, so
    // its index is 358 and its offset 91648.
    int index = 0;
    for (int t = 1; t < track; ++t) {
        index += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    }
    return static_cast<std::size_t>(index + sector) * 256;
}

// Compares only the first name.size() characters, so a prefix such as "PART" would match PART2 and
// the first hit wins. The name must not be longer than the entry's name field. Without a match the
// test is marked failed and an empty entry returned.
Entry entry_named(const Image& image, std::string_view name) {
    for (const Entry& e : directory(image)) {
        if (std::string(e.name.begin(), e.name.begin() + name.size()) == name) {
            return e;
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// A BASIC program in memory as LIST would show it: one string per line,
// "<number> <text>", following the links from `start`.
std::vector<std::string> basic_lines(const machine::Machine& c64, std::uint16_t start) {
    std::vector<std::string> lines;
    std::uint16_t at = start;
    // The cap ends the walk if damaged links form a loop.
    while (lines.size() < 50) {
        const std::uint16_t link = c64.board.ram[at] | (c64.board.ram[at + 1] << 8);
        if (link == 0) {
            break;
        }
        // A stored line is a two-byte link, a two-byte number, the text and a zero byte, with low
        // bytes first.
        std::string line =
            std::to_string(c64.board.ram[at + 2] | (c64.board.ram[at + 3] << 8)) + " ";
        for (std::uint16_t p = at + 4; c64.board.ram[p] != 0; ++p) {
            line += static_cast<char>(c64.board.ram[p]);
        }
        lines.push_back(line);
        // The text length is what follows the first space in the built string. Ten characters at
        // 0x0801 give 0x0801 + 4 + 10 + 1 = 0x0810, the address of the next line.
        EXPECT_EQ(link, at + 4 + (line.size() - line.find(' ') - 1) + 1) << "link of " << line;
        at = link;
    }
    return lines;
}

// The test ROMs booted with the fixture disk in drive 8, `line` typed.
std::unique_ptr<machine::Machine> typed_with_disk(std::string_view line, bool attach = true) {
    auto c64 = test::boot(30);
    if (attach) {
        auto image = open_d64(disk_fixture());
        EXPECT_TRUE(image);
        c64->drive8 = *image;
    }
    c64->type(petscii(line));
    test::run_frames(*c64, 20);
    return c64;
}

TEST(Disk, ImageSizes) {
    struct Case {
        std::size_t size;
        bool accepted;
        std::uint8_t tracks;
        std::size_t errors;  // error bytes after the sectors
    };
    // 35 tracks hold 683 sectors, 174848 bytes, and 40 tracks hold 768, 196608 bytes. One error
    // byte per sector may follow, so 174848 + 683 = 175531 is accepted and one byte more is not.
    for (const Case c :
         {Case{174848, true, 35, 0}, Case{175531, true, 35, 683}, Case{196608, true, 40, 0},
          Case{197376, true, 40, 768}, Case{174847, false, 0, 0}, Case{0, false, 0, 0},
          Case{175532, false, 0, 0}}) {
        const auto image = open_d64(Bytes(c.size, 0));
        ASSERT_EQ(image.has_value(), c.accepted) << c.size;
        if (image) {
            EXPECT_EQ(image->tracks, c.tracks);
            EXPECT_EQ(image->errors.size(), c.errors);
        } else {
            EXPECT_EQ(to_string(image.error()),
                      "d64 image length " + std::to_string(c.size) + " is not a supported image");
        }
    }
}

TEST(Disk, DirectoryAndFilesOfACc1541Disk) {
    const auto image = open_d64(disk_fixture());
    ASSERT_TRUE(image);
    const auto entries = directory(*image);
    ASSERT_EQ(entries.size(), 2u);
    // The fifth character shows that the entry keeps the 0xA0 padding after a short name.
    EXPECT_EQ(std::string(entries[0].name.begin(), entries[0].name.begin() + 5), "BOOT\xA0");
    EXPECT_EQ(entries[1].type, 0x82);  // closed PRG

    const Bytes boot = test::fixture("disk_boot.bin");
    const Bytes part2 = test::fixture("disk_part2.bin");
    struct Case {
        const char* name;
        const Bytes* file;  // nullptr: FILE NOT FOUND
    };
    // A "0:" prefix is dropped, "*" matches any rest and "?" exactly one character. "BOOT?" fails
    // because padding does not count as a character, and "*" alone takes the first file.
    for (const Case c : {Case{"BOOT", &boot}, Case{"PART2", &part2}, Case{"0:PART2", &part2},
                         Case{"PA*", &part2}, Case{"P?RT2", &part2}, Case{"*", &boot},
                         Case{"PART", nullptr}, Case{"PART22", nullptr}, Case{"BOOT?", nullptr}}) {
        const auto found = read_file(*image, petscii(c.name));
        if (c.file) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(*found, *c.file) << c.name;
        } else {
            ASSERT_FALSE(found) << c.name;
            EXPECT_EQ(found.error(), FILE_NOT_FOUND);
        }
    }
}

TEST(Disk, UnreadableSectorsAndLoopingChains) {
    Bytes file = disk_fixture();
    auto image = open_d64(file);
    ASSERT_TRUE(image);
    const Entry part2 = entry_named(*image, "PART2");

    // Error bytes: 1 reads fine, anything above fails the file using that sector.
    for (const std::uint8_t code : {1, 5}) {
        Bytes with_errors = file;
        with_errors.resize(file.size() + 683, 1);
        // Dividing the byte offset by 256 gives the sector index, which is also the position of
        // its error byte.
        with_errors[file.size() + offset(part2.track, part2.sector) / 256] = code;
        const auto read = read_file(*open_d64(with_errors), petscii("PART2"));
        EXPECT_EQ(read.has_value(), code == 1) << int(code);
    }

    // A data sector pointing at itself, and a directory sector pointing at itself.
    Bytes looped = file;
    const std::size_t data = offset(part2.track, part2.sector);
    // The first two bytes of a sector name the track and sector that come next.
    looped[data] = part2.track, looped[data + 1] = part2.sector;
    looped[offset(18, 1)] = 18, looped[offset(18, 1) + 1] = 1;
    image = open_d64(looped);
    EXPECT_EQ(read_file(*image, petscii("PART2")).error(), FILE_NOT_FOUND);
    // Following the link again would list the same two entries repeatedly.
    EXPECT_EQ(directory(*image).size(), 2u);  // the sector once
}

TEST(Disk, BootProgramLoadsItsSecondPartThroughTheKernal) {
    const auto c64 = typed_with_disk("LOAD\"*\",8,1\rRUN\r");
    // The drive's activity light: when it last served a LOAD.
    ASSERT_TRUE(c64->drive8_served_at);
    EXPECT_LT(*c64->drive8_served_at, c64->cycles());
    EXPECT_EQ(c64->board.ram[0x0361], board::power_on_ram()[0x0361]);
    EXPECT_EQ(c64->board.ram[0x0360], 0xA5);
    const Bytes part2 = test::fixture("disk_part2.bin");
    // The first two bytes of a PRG file are its load address and are not stored in memory.
    EXPECT_TRUE(std::equal(part2.begin() + 2, part2.end(), c64->board.ram.begin() + 0xC000));
    bool shown = false;
    for (int line = 0; line < 25; ++line) {
        shown |= test::screen_line(*c64, line, 8) == test::screen_codes("PART TWO");
    }
    EXPECT_TRUE(shown);
}

TEST(Disk, DollarLoadsTheDirectoryAsABasicProgram) {
    const auto c64 = typed_with_disk("LOAD\"$\",8\r");
    const auto lines = basic_lines(*c64, 0x0801);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "0 \x12\"TOVREL DISK     \" TV 2A");
    EXPECT_EQ(lines[1], "1    \"BOOT\"             PRG");
    EXPECT_EQ(lines[2], "1    \"PART2\"            PRG");
    // A 35-track disk has 683 sectors, 19 of them on the directory track, which leaves 664. The
    // two one-block files bring that to 662.
    EXPECT_EQ(lines[3], "662 BLOCKS FREE.             ");
}

TEST(Disk, FailedLoadsGiveTheKernalsErrorNumbers) {
    struct Case {
        const char* line;
        bool attach;
        const char* shown;
    };
    // The KERNAL's numbers are 4 for file not found, 8 for a missing file name and 5 for device
    // not present.
    for (const Case c : {Case{"LOAD\"NOPE\",8\r", true, "?4"}, Case{"LOAD\"\",8\r", true, "?8"},
                         Case{"LOAD\"*\",8\r", false, "?5"}}) {
        const auto c64 = typed_with_disk(c.line, c.attach);
        EXPECT_EQ(test::screen_line(*c64, 2, 2), test::screen_codes(c.shown)) << c.line;
        EXPECT_EQ(c64->board.ram[0x0801], board::power_on_ram()[0x0801]) << "nothing loaded: " << c.line;
        // A failed LOAD still counts as served, provided a disk is attached.
        EXPECT_EQ(c64->drive8_served_at.has_value(), c.attach) << c.line;
    }
}

TEST(Disk, VerifyComparesWithoutWriting) {
    auto c64 = test::boot(30);
    c64->drive8 = *open_d64(disk_fixture());
    const Bytes part2 = test::fixture("disk_part2.bin");
    std::copy(part2.begin() + 2, part2.end(), c64->board.ram.begin() + 0xC000);
    for (const bool differs : {false, true}) {
        c64->board.ram[0xC001] ^= differs ? 0xFF : 0;
        // Taken after the flip, so on the second pass a load that wrote to memory would restore
        // the file's byte and be noticed.
        const std::uint8_t before = c64->board.ram[0xC001];
        // SETNAM "PART2" at $0380, SETLFS 1,8,1, VERIFY, returning to $1233.
        test::kernal_load_call(c64->board, c64->cpu, petscii("PART2"), 0x0380, 1, 1);
        c64->board.store_ram_word(0x1F1, 0x1233);
        serve_load(*c64->drive8, c64->cpu, c64->board);
        // Bit 6 (0x40) of the status byte marks end of file, and 0x10 is added for a verify
        // mismatch.
        EXPECT_EQ(c64->board.ram[0x90], differs ? 0x50 : 0x40);
        EXPECT_EQ(c64->board.ram[0xC001], before);
        // RTS adds one to the address it pulls, so 0x1233 on the stack resumes at 0x1234. Pulling
        // the word from 0x1F1 and 0x1F2 leaves the stack pointer at 0xF2.
        EXPECT_EQ(c64->cpu.pc, 0x1234);
        EXPECT_EQ(c64->cpu.sp, 0xF2);
        // X and Y return the address just past the last byte, low byte in X, with the two load
        // address bytes not counted.
        EXPECT_EQ(c64->cpu.x | (c64->cpu.y << 8), 0xC000 + part2.size() - 2);
    }
}

TEST(Disk, OpeningAnImageStartsItsFirstProgram) {
    auto running = session::Session::create(false);
    ASSERT_TRUE(running.start(c64::roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                        test::fixture("chargen.bin"))));
    ASSERT_TRUE(running.warm_c64(30));

    // A damaged image is refused and the drive stays empty.
    const auto refused = open_d64(Bytes(1000, 0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "d64 image length 1000 is not a supported image");
    EXPECT_FALSE(running.c64()->drive8);
    // With no keys queued beforehand, the program that runs below must have been started by the
    // load itself.
    EXPECT_TRUE(running.c64()->typing.empty());

    auto image = open_d64(disk_fixture());
    ASSERT_TRUE(image);
    ASSERT_TRUE(running.load(media::Medium{media::Kind::D64, {}, {}, std::move(*image)}));
    for (int tick = 0; tick < 20; ++tick) {
        ASSERT_TRUE(running.on_display_tick());
    }
    // The same mark the typed LOAD and RUN leave in the boot test, here reached without typing
    // from the test.
    EXPECT_EQ(running.c64()->board.ram[0x0360], 0xA5);
}

}  // namespace
}  // namespace tovrel::c64::disk
