/*
 * Checks that C64 programs come out of P00 and T64 containers as plain PRG bytes, and that a
 * session can run the result. One small program serves throughout: its P00 form is made by the
 * external cbmconvert command, its T64 form is built in memory by a helper that can also produce
 * damaged directories. The first two tests compare unwrapped bytes and errors. The last loads both
 * forms into a session and watches the border register change, so it also needs the ROM fixtures.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/c64/archive.hpp"
#include "core/session.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first two bytes are the load address, low byte first: 0xC000. The six code bytes then fill
// 0xC000 to 0xC005, which is why the T64 entries below end at 0xC006, one past the last byte.
const Bytes BORDER_PRG = {0x00, 0xC0, 0xEE, 0x20, 0xD0, 0x4C, 0x00, 0xC0};  // INC $D020; JMP

// cbmconvert (Debian's) writes the program as a PC64 file.
Bytes p00_by_cbmconvert(const Bytes& prg) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tovrel_p00_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // command reads them.
    std::ofstream(folder / "border.prg", std::ios::binary)
        .write(reinterpret_cast<const char*>(prg.data()), static_cast<std::streamsize>(prg.size()));
    // The cd happens in the child shell, so the test's own working directory stays as it was.
    const std::string command =
        "cd '" + folder.string() + "' && cbmconvert -P -n border.prg >/dev/null 2>&1";
    Bytes p00;
    // If the command fails or writes no file, the result stays empty and the caller's size check
    // reports it.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder / "border.p00", std::ios::binary);
        p00.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(folder);
    return p00;
}

struct Entry {
    std::uint8_t type = 1;
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    std::uint32_t offset = 0;
};

// A T64 archive: header, directory of `slots` entries, then `data`.
Bytes t64(std::uint16_t slots, const std::vector<Entry>& entries, const Bytes& data,
          const char* magic = "C64 tape image file") {
    // Sized by the entries given, not by `slots`, so a header can claim a larger directory than
    // the file holds.
    Bytes file(64 + 32 * entries.size(), 0);
    std::copy(magic, magic + std::char_traits<char>::length(magic), file.begin());
    file[0x22] = static_cast<std::uint8_t>(slots);
    file[0x24] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry& e = entries[n];
        std::uint8_t* at = file.data() + 64 + 32 * n;
        at[0] = e.type, at[1] = 0x82;
        at[2] = static_cast<std::uint8_t>(e.start), at[3] = static_cast<std::uint8_t>(e.start >> 8);
        at[4] = static_cast<std::uint8_t>(e.end), at[5] = static_cast<std::uint8_t>(e.end >> 8);
        for (int i = 0; i < 4; ++i) {
            // Low byte first: offset 5000 (0x1388) is stored as 88 13 00 00.
            at[8 + i] = static_cast<std::uint8_t>(e.offset >> (8 * i));
        }
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(C64Archive, P00FromCbmconvertUnwrapsToThePrg) {
    const Bytes p00 = p00_by_cbmconvert(BORDER_PRG);
    ASSERT_EQ(p00.size(), P00_HEADER_SIZE + BORDER_PRG.size());
    const auto inner = unwrap_p00(p00);
    EXPECT_EQ(Bytes(inner.begin(), inner.end()), BORDER_PRG);
    const auto plain = unwrap_p00(BORDER_PRG);  // a PRG passes through
    // Equal pointers, not just equal bytes: a plain PRG comes back as a view of the caller's
    // buffer, which must outlive it.
    EXPECT_EQ(plain.data(), BORDER_PRG.data());
    EXPECT_EQ(plain.size(), BORDER_PRG.size());
}

TEST(C64Archive, T64GivesItsFirstProgramWithTheEntrysAddress) {
    const Bytes code(BORDER_PRG.begin() + 2, BORDER_PRG.end());
    const std::uint32_t one_entry = 64 + 32, two_entries = 64 + 64;
    // The last case claims 0xC3C6 - 0xC000 = 966 bytes where six remain; the program must be cut
    // to what the file holds.
    const struct {
        const char* name;
        Bytes file;
    } good[] = {
        {"one entry", t64(1, {{1, 0xC000, 0xC006, one_entry}}, code)},
        {"an empty slot first", t64(2, {{0}, {1, 0xC000, 0xC006, two_entries}}, code)},
        {"directory size 0", t64(0, {{1, 0xC000, 0xC006, one_entry}}, code, "C64S tape file")},
        {"end address past the data", t64(1, {{1, 0xC000, 0xC3C6, one_entry}}, code)},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.name);
        const auto prg = program_from_t64(c.file);
        ASSERT_TRUE(prg) << to_string(prg.error());
        EXPECT_EQ(*prg, BORDER_PRG);
    }
    // The first is shorter than the 64-byte header. The last claims three slots, 64 + 3 * 32 = 160
    // bytes, in a file of 96.
    const Bytes bad[] = {
        Bytes(40, 0),
        t64(1, {{1, 0xC000, 0xC006, one_entry}}, code, "ZX tape image file"),
        t64(1, {{0, 0xC000, 0xC006, one_entry}}, code),  // no program entry
        t64(1, {{1, 0xC006, 0xC006, one_entry}}, code),  // empty
        t64(1, {{1, 0xC000, 0xC006, 5000}}, code),       // data outside the file
        t64(1, {{1, 0xC000, 0xC006, 0}}, code),          // data in the header
        t64(3, {{0}}, {}),                               // directory past the file
    };
    for (const Bytes& file : bad) {
        EXPECT_EQ(program_from_t64(file).error(),
                  CoreError::unsupported_image("t64 archive", file.size()));
    }
}

TEST(C64Archive, TheSessionRunsProgramsFromBothContainers) {
    const Bytes code(BORDER_PRG.begin() + 2, BORDER_PRG.end());
    const Bytes containers[] = {p00_by_cbmconvert(BORDER_PRG),
                                t64(1, {{1, 0xC000, 0xC006, 64 + 32}}, code)};
    for (std::size_t n = 0; n < 2; ++n) {
        session::Session session = session::Session::create(true);
        ASSERT_TRUE(session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                            test::fixture("chargen.bin")));
        ASSERT_TRUE(session.warm_c64(250));
        const std::uint8_t border = session.c64()->map.read(0xD020);
        // The P00 goes in still wrapped, so load_prg has to unwrap it; the T64 is converted first.
        const auto program = n == 0 ? containers[n] : program_from_t64(containers[n]).value();
        ASSERT_TRUE(session.load_prg(program));
        EXPECT_EQ(session.c64()->cpu.pc, 0xC000);
        ASSERT_TRUE(session.on_display_tick());
        EXPECT_NE(session.c64()->map.read(0xD020), border);  // the program ran
    }
    // No C64 ROMs are loaded here, so there is no C64 to take the program.
    session::Session spectrum = session::Session::create(true);
    EXPECT_EQ(spectrum.load_prg(BORDER_PRG).error(), CoreError::not_running("C64"));
}

}  // namespace
}  // namespace tovrel::c64::archive
