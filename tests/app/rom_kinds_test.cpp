/*
 * Checks how ROM files are matched to the machine's ROMs: by file name alone, by a table of
 * digests, by size, and by what the other chosen files leave over. The fixture writes made-up
 * files of chosen sizes into a temporary folder, so these tests need no real ROM. Their paths go
 * to the C64 chooser, and the test compares either the paths it assigns or the refusal it gives. A
 * last test reads real files and runs only when an environment variable names their folder.
 */
#include "app/rom_kinds.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/files.hpp"
#include "core/digest.hpp"

namespace tovrel::rom_kinds {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own on disk, removed again when the test ends.
class RomKinds : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        root = fs::temp_directory_path() / ("tovrel-rom-kinds-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since stray files would
        // change what a folder search finds.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // `size` bytes that no two seeds share.
    static std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> out(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Eight equal bytes, then a step of 13: seed 1 gives eight 1s, eight 14s, eight 27s,
            // wrapping at 256. Two seeds differ at every position, so their digests differ as
            // well.
            out[i] = static_cast<std::uint8_t>((i >> 3) * 13 + seed);
        }
        return out;
    }
    std::string put(const std::string& name, const std::vector<std::uint8_t>& data) const {
        const fs::path path = root / name;
        // The name may hold a folder, as in "set/notes.txt", and opening a stream does not create
        // one.
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        return path.string();
    }

    fs::path root;
};

TEST(RomKindsNames, EachNameDenotesItsRom) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"spectrum-48.rom", SPECTRUM_48_ROM}, {"zx48.rom", SPECTRUM_48_ROM},
        {"128.rom", SPECTRUM_128_ROM},        {"kernal-901227-03.bin", C64_KERNAL_ROM},
        {"kernal", C64_KERNAL_ROM},           {"basic.901226-01.bin", C64_BASIC_ROM},
        {"characters.bin", C64_CHARGEN_ROM},  {"chargen.rom", C64_CHARGEN_ROM},
        {"kernal.bin", ""},                   {"game.rom", ""},
        {"128-0.rom", ""},
    };
    for (const auto& [name, rom] : cases) {
        const Kind* kind = named(name);
        // An unknown name gives a null Kind, turned here into an empty view so that one comparison
        // serves both outcomes.
        EXPECT_EQ(kind == nullptr ? std::string_view{} : kind->file, rom) << name;
    }
}

// The C64 dialog's choice, file by file: by name, by the digest table, by the
// only size that fits, or by what the other files leave.
TEST_F(RomKinds, C64FilesAreToldByNameContentSizeOrElimination) {
    const auto kernal = bytes(8192, 1);
    const auto basic = bytes(8192, 2);
    const auto chargen = bytes(4096, 3);
    // A table of one entry stands in for the built-in one. Only the KERNAL's bytes are known by
    // content; the BASIC bytes stay unknown and need a name or another file to place them.
    const Revision table[] = {{C64_KERNAL_ROM, digest::of(kernal), "test"}};
    struct Case {
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        C64Files want;   // names under root
        std::string error;  // the start of the refusal, the first path's name stripped
    };
    // A lone unknown 8 KB file is refused because it could be KERNAL or BASIC, and so are two of
    // them. In the last case both files claim the KERNAL, one by name and one by digest.
    const Case cases[] = {
        {{{"kernal.rom", kernal}, {"basic.rom", basic}, {"chargen.rom", chargen}},
         {"kernal.rom", "basic.rom", "chargen.rom"},
         ""},
        // The table knows the KERNAL's bytes; 4 KB is the character ROM.
        {{{"q.bin", kernal}, {"r.bin", chargen}}, {"q.bin", std::nullopt, "r.bin"}, ""},
        // One unknown 8 KB file is what BASIC leaves: the KERNAL.
        {{{"jiffy.bin", basic}, {"basic-1.bin", basic}}, {"jiffy.bin", "basic-1.bin", {}}, ""},
        {{{"x.bin", basic}}, {}, "x.bin: an 8 KB ROM of no known revision"},
        {{{"x.bin", basic}, {"y.bin", basic}}, {}, "x.bin: an 8 KB ROM of no known revision"},
        {{{"dos.bin", bytes(16384, 4)}}, {}, "dos.bin is 16384 bytes: no C64 ROM"},
        {{{"kernal.rom", chargen}}, {}, "kernal.rom is 4096 bytes: a C64 KERNAL is 8192"},
        {{{"kernal.rom", kernal}, {"q.bin", kernal}}, {}, "kernal.rom and "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case has its own folder, numbered like its trace, because names such as x.bin come
        // back in several cases.
        const std::string folder = "case" + std::to_string(n++) + "/";
        std::vector<std::string> paths;
        for (const auto& [name, data] : c.files) {
            paths.push_back(put(folder + name, data));
        }
        const auto got = c64_files(paths, table);
        if (!c.error.empty()) {
            ASSERT_FALSE(got);
            // Only the beginning of the message is compared, up to the length of the folder plus
            // the expected text; what follows may vary.
            EXPECT_EQ(got.error().substr(0, (root / folder).string().size() + c.error.size()),
                      (root / folder).string() + c.error);
            continue;
        }
        ASSERT_TRUE(got) << got.error();
        // Turns a wanted name into the full path the chooser returns; a ROM not expected stays
        // nullopt.
        const auto under = [&](const std::optional<std::string>& name) {
            return name ? std::optional((root / folder / *name).string()) : std::nullopt;
        };
        EXPECT_EQ(*got, (C64Files{under(c.want.kernal), under(c.want.basic),
                                  under(c.want.chargen)}));
    }
}

// Both ROMs are found by name, so the call needs no table of its own. The 100-byte notes.txt does
// not cause a refusal, and the absent BASIC is left unset rather than reported as an error.
TEST_F(RomKinds, AC64FolderIsSearchedAsTheRomFoldersAre) {
    const std::string kernal = put("set/kernal-901227-03.bin", bytes(8192, 1));
    const std::string chargen = put("set/characters.bin", bytes(4096, 3));
    put("set/notes.txt", bytes(100, 0));
    const std::vector<std::string> folder = {(root / "set").string()};
    const auto got = c64_files(folder);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (C64Files{kernal, std::nullopt, chargen}));

    fs::create_directories(root / "empty");
    const std::vector<std::string> empty = {(root / "empty").string()};
    EXPECT_EQ(c64_files(empty).error(),
              (root / "empty").string() +
                  " holds no C64 ROM (c64-kernal.rom, kernal.rom, c64-basic.rom, basic.rom, "
                  "c64-chargen.rom, chargen.rom and the like)");
    const std::vector<std::string> gone = {(root / "gone.rom").string()};
    EXPECT_EQ(c64_files(gone).error(),
              (root / "gone.rom").string() + ": No such file or directory (os error 2)");
}

// A local check of the digest table against real ROM files, when
// TOVREL_TEST_ROMS names a folder of them under this system's own names.
TEST(RomKindsReal, TheTableKnowsTheRealRoms) {
    const char* folder = std::getenv("TOVREL_TEST_ROMS");
    if (folder == nullptr) {
        GTEST_SKIP() << "TOVREL_TEST_ROMS is not set: no real ROMs to recognise";
    }
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.file);
        const fs::path path = fs::path(folder) / kind.file;
        // A folder that holds only some of the ROMs will do; the others are passed over.
        if (!fs::exists(path)) {
            continue;
        }
        auto data = files::read(path.string());
        ASSERT_TRUE(data) << data.error();
        const auto known = recognise(*data);
        ASSERT_TRUE(known);
        // Compares addresses, not contents: the match has to point into KINDS itself, which is why
        // the loop takes each entry by reference.
        EXPECT_EQ(known->kind, &kind);
    }
}

}  // namespace
}  // namespace tovrel::rom_kinds
