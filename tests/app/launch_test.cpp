/*
 * Checks how a command line turns into either the launcher window or a machine to boot, and how
 * the files it names are then read. The Launch tests hand argument lists to wants_boot, parse_mode
 * and parse_launch and compare the answers, touching no files. The SessionTest tests fill a
 * temporary folder with real files, build a Launch by hand and compare the bytes or the error that
 * files_from_launch and files_from_command_line give back. Errors are compared as whole strings,
 * so a change of wording in the program has to be made here as well.
 */
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovrel::launch {
namespace {

TEST(Launch, ModeAndErrors) {
    struct Case {
        Arguments arguments;
        bool boot;
        std::string error;  // empty: accepted
    };
    // Arguments are judged from left to right and the first bad one is reported: {"x", "--rom"}
    // complains of x, not of the missing value. An option's value is taken as it stands, even when
    // it looks like an option, so {"--rom", "--sna"} is accepted and {"--model", "--tap"} fails as
    // an unknown model.
    const Case cases[] = {
        {{}, false, ""},
        {{"--model", "128"}, false, ""},
        {{"--model", "48", "--model", "128"}, false, ""},
        {{"--model", "64"}, false, "unknown model 64"},
        {{"--model"}, false, "missing value for --model"},
        {{"game.tap"}, false, "unknown argument game.tap (to open a file: tovrel --open game.tap)"},
        {{"--help"}, false, "unknown argument --help"},
        {{"--model", "48", "x"}, false, "unknown argument x (to open a file: tovrel --open x)"},
        {{"--tap"}, true, "missing value for --tap"},
        {{"--model", "--tap"}, true, "unknown model --tap"},
        {{"--machine", "C64"}, true, "unknown machine C64"},
        {{"x", "--rom"}, true, "unknown argument x (to open a file: tovrel --open x)"},
        {{"--rom", "a", "--bogus", "b"}, true, "unknown argument --bogus"},
        {{"--rom", "--sna"}, true, ""},
        {{"--kernal", "k.rom"}, true, ""},
        {{"--z80", "game.z80"}, true, ""},
        {{"--model", "48", "--z80"}, true, "missing value for --z80"},
        {{"--open", "a.tap"}, false, ""},
        {{"--open"}, false, ""},  // a desktop launcher with no file
        {{"--open", "a.tap", "--foo"}, false, "unknown argument --foo"},
        {{"--open", "a", "--tap", "b"}, true, "unknown argument --open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Asked for refused lists too, because wants_boot answers without the list having to
        // parse: {"--model", "--tap"} wants a boot although parse_mode then fails.
        EXPECT_EQ(wants_boot(c.arguments), c.boot);
        auto mode = parse_mode(c.arguments);
        if (c.error.empty()) {
            ASSERT_TRUE(mode.has_value()) << mode.error();
            EXPECT_EQ(std::holds_alternative<Boot>(*mode), c.boot);
        } else {
            ASSERT_FALSE(mode.has_value());
            EXPECT_EQ(mode.error(), c.error);
        }
    }
}

TEST(Launch, OpenAtStart) {
    struct Case {
        Arguments arguments;
        std::optional<std::string> open;
    };
    // Options on either side of --open are accepted. A trailing --open without a value leaves the
    // file named earlier in place, so the last case still opens a.tap.
    for (const Case& c : {Case{{"--open", "a.tap"}, "a.tap"}, Case{{"--open"}, std::nullopt},
                          Case{{"--model", "48", "--open", "b.d64", "--model", "128"}, "b.d64"},
                          Case{{"--open", "a.tap", "--open"}, "a.tap"}}) {
        auto mode = parse_mode(c.arguments);
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(std::get<Launcher>(*mode).open, c.open);
    }
}

TEST(Launch, ParsedFields) {
    const auto parsed = [](Arguments arguments) {
        auto launch = parse_launch(arguments);
        EXPECT_TRUE(launch.has_value());
        // Falls back to a default Launch after a failed parse, so the caller's field checks still
        // run and report instead of reading an absent value.
        return launch.value_or(Launch{});
    };
    Launch rom_sna = parsed({"--rom", "--sna"});
    EXPECT_EQ(rom_sna.rom, "--sna");
    EXPECT_FALSE(rom_sna.sna);

    Launch z80 = parsed({"--z80", "a.z80", "--z80", "b.z80"});
    EXPECT_EQ(z80.z80, "b.z80");
    EXPECT_EQ(z80.machine, MachineKind::Spectrum);

    Launch t64 = parsed({"--t64", "game.t64"});
    EXPECT_EQ(t64.t64, "game.t64");
    EXPECT_EQ(t64.machine, MachineKind::C64);
    EXPECT_FALSE(t64.kernal);  // found when the files are read

    // The disk decides the machine: --machine spectrum comes first, yet the result is a C64. The
    // .prg case below works the same way.
    Launch d64 = parsed({"--machine", "spectrum", "--d64", "disk.d64"});
    EXPECT_EQ(d64.d64, "disk.d64");
    EXPECT_EQ(d64.machine, MachineKind::C64);

    Launch prg = parsed({"--machine", "spectrum", "--prg", "game.prg"});
    EXPECT_EQ(prg.machine, MachineKind::C64);

    Launch own_kernal = parsed({"--machine", "c64", "--kernal", "my.rom"});
    EXPECT_EQ(own_kernal.kernal, "my.rom");
    EXPECT_FALSE(own_kernal.basic);

    // A kernal on its own is stored but does not switch the machine, unlike --t64, --d64 and
    // --prg.
    Launch spectrum = parsed({"--kernal", "k.rom"});
    EXPECT_EQ(spectrum.machine, MachineKind::Spectrum);
    EXPECT_EQ(spectrum.kernal, "k.rom");
    EXPECT_FALSE(spectrum.basic);

    Launch last_wins =
        parsed({"--rom", "a.rom", "--rom", "b.rom", "--model", "128", "--model", "48"});
    EXPECT_EQ(last_wins.rom, "b.rom");
    EXPECT_EQ(last_wins.model, SpectrumModel::Model48);
}

class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests in one process share the name, which is why TearDown removes the folder.
        folder = std::filesystem::temp_directory_path() /
                 ("tovrel-launch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string file(const std::string& name, const std::string& contents) {
        const auto path = folder / name;
        // The unnamed stream closes at the end of the statement, so the contents are on disk
        // before the path is returned. Binary mode keeps newlines as given. A subfolder in name
        // must exist already, as a stream does not create one.
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }
    std::filesystem::path folder;
};

TEST_F(SessionTest, ReadsEveryNamedFileTzxBeforeTap) {
    Launch launch;
    // This file does not exist, so the test would fail if the tape were read from here although a
    // .tzx is named as well.
    launch.tap = (folder / "absent.tap").string();
    launch.tzx = file("b.tzx", "TZX");
    launch.rom = file("a.rom", "ROM");
    launch.kernal = file("k.rom", "K");
    launch.z80 = file("c.z80", "Z");
    launch.model = SpectrumModel::Model128;
    auto files = files_from_launch(launch);
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_EQ(files->tape, Bytes({'T', 'Z', 'X'}));
    EXPECT_EQ(files->rom, Bytes({'R', 'O', 'M'}));
    EXPECT_EQ(files->kernal, Bytes({'K'}));
    EXPECT_FALSE(files->sna);
    EXPECT_EQ(files->z80, Bytes({'Z'}));
    EXPECT_EQ(files->model, SpectrumModel::Model128);
}

TEST_F(SessionTest, FirstFailureInReadingOrder) {
    // The program is read before the ROMs, the tape before everything.
    Launch launch;
    launch.prg = "missing.prg";
    launch.kernal = "missing-kernal.rom";
    EXPECT_EQ(files_from_launch(launch).error(),
              "missing.prg: No such file or directory (os error 2)");
    // The .prg and the kernal are still missing; the error now names the tape, which shows that it
    // is read before them.
    launch.tap = "missing.tap";
    EXPECT_EQ(files_from_launch(launch).error(),
              "missing.tap: No such file or directory (os error 2)");
    // No path is a success without a value, which callers can tell from a failure to read.
    EXPECT_EQ(read_optional(std::nullopt).value(), std::nullopt);
    EXPECT_EQ(read_optional(folder.string()).error(),
              folder.string() + ": Is a directory (os error 21)");
}

TEST_F(SessionTest, CommandLineFindsC64RomsAsTheSettingsDo) {
    const std::string settings = (folder / "settings").string();
    ::setenv("TOVREL_CONFIG_DIR", settings.c_str(), 1);
    Launch launch;
    launch.machine = MachineKind::C64;
    launch.kernal = file("own-kernal.rom", "K");
    // The settings folder does not exist yet, so there is no ROM folder to search. The kernal is
    // named by the launch, which makes BASIC the first ROM found missing.
    EXPECT_EQ(files_from_command_line(launch).error(),
              "missing ROM c64-basic.rom (set Settings \u2192 ROM Folder\u2026 or place files in "
              "roms/)");
    std::filesystem::create_directories(folder / "settings");
    std::filesystem::create_directories(folder / "roms");
    file("settings/config.txt", "rom_folder=" + (folder / "roms").string() + "\n");
    file("roms/c64-basic.rom", "B");
    file("roms/c64-chargen.rom", "C");
    file("roms/c64-kernal.rom", "not this one");
    // The result is kept while the variable is set, and the assertions come after it is cleared,
    // so a failing one cannot leave the setting behind for later tests.
    auto files = files_from_command_line(launch);
    ::unsetenv("TOVREL_CONFIG_DIR");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->kernal, Bytes({'K'}));  // what the command line names wins
    EXPECT_EQ(files->basic, Bytes({'B'}));
    EXPECT_EQ(files->chargen, Bytes({'C'}));
}

TEST_F(SessionTest, CommandLineRomMustSuitTheModel) {
    const struct {
        std::size_t size;
        SpectrumModel model;
        std::string error;  // empty: accepted
    } cases[] = {
        {16384, SpectrumModel::Model48, ""},
        {32768, SpectrumModel::Model128, ""},
        {32768, SpectrumModel::Model48, "rom length 32768 is a 128K ROM: add --model 128"},
        {16384, SpectrumModel::Model128,
         "rom length 16384 is a 48K ROM: name a 128K ROM with --rom, or leave out --model 128"},
        {4000, SpectrumModel::Model48, ""},  // refused as any bad ROM is, by the machine
    };
    for (const auto& c : cases) {
        Launch launch;
        // Zeros will do, since the check goes by length: 16384 bytes fit the 48K, 32768 the 128K,
        // and 4000 passes through here unjudged.
        launch.rom = file("x.rom", std::string(c.size, '\0'));
        launch.model = c.model;
        auto files = files_from_command_line(launch);
        EXPECT_EQ(files ? "" : files.error(), c.error) << c.size;
    }
}

}  // namespace
}  // namespace tovrel::launch
