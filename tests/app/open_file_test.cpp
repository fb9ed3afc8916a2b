#include "app/open_file.hpp"

#include "app_fixture.hpp"
#include "core/sna.hpp"
#include "core/c64_rom_set.hpp"
#include "core/z80_files.hpp"

namespace tovrel::testing_app {
namespace {

TEST(OpenFile, EnsureExtensionAndOpenKind) {
    const std::tuple<const char*, const char*, const char*> extensions[] = {
        {"game", "sna", "game.sna"},
        {"game.SNA", "sna", "game.SNA"},
        {"game.tap", "sna", "game.tap.sna"},
        {"game.", "sna", "game..sna"},
        {"save.d/game", "tzx", "save.d/game.tzx"},
        {".sna", "sna", ".sna"},
        {"a\\b.Tzx", "tzx", "a\\b.Tzx"},
    };
    for (const auto& [path, extension, want] : extensions) {
        EXPECT_EQ(open_file::ensure_extension(path, extension), want) << path;
    }
    const std::pair<const char*, int> kinds[] = {
        {"x/MANIC.TZX", 2}, {"a.rom", 0},    {"b.prg", 3},   {"s.Sna", 1},          {"t.tap", 2},
        {"c.Z80", 4},       {"d.snap", 255}, {"nodot", 255}, {"dir.rom/file", 255},
        {"e.t64", 5},       {"f.P00", 3},    {"g.p17", 3},   {"h.pa0", 255},
    };
    for (const auto& [path, kind] : kinds) {
        EXPECT_EQ(open_file::open_kind(path), kind) << path;
    }
}

TEST(OpenFile, MenuTreeAndDialogs) {
    AppConfig config;
    config.model = SpectrumModel::Model128;
    const auto tree = open_file::menu_tree(config);
    std::vector<std::string> titles;
    for (const auto& menu : tree) {
        titles.push_back(menu.title);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Tovrel", "File", "Machine", "Settings", "View", "Sound"}));
    EXPECT_EQ(tree[0].items.size(), 1u);
    EXPECT_EQ(tree[1].items[0].label, "Open\u2026");
    EXPECT_EQ(tree[1].items[3].shortcut, (open_file::Shortcut{true, true, keys::Code::KeyT}));
    EXPECT_FALSE(tree[2].items[0].checked);
    EXPECT_TRUE(tree[2].items[1].checked);
    const auto item = open_file::percent_item(175, keys::Code::F7);
    EXPECT_EQ(item.id, "size-175");
    EXPECT_EQ(item.label, "175%");
    EXPECT_EQ(item.shortcut, (open_file::Shortcut{false, false, keys::Code::F7}));

    FakePlatform platform;
    open_file::pick_path(platform);
    open_file::pick_rom_path(platform, 0);
    open_file::pick_rom_path(platform, 4);
    open_file::pick_save(platform, 2);
    ASSERT_EQ(platform.dialogs.size(), 4u);
    EXPECT_EQ(platform.dialogs[0].title, "Open");
    EXPECT_EQ(platform.dialogs[0].filters,
              (std::vector<open_file::Filter>{{"Spectrum", {"rom", "sna", "z80", "tap", "tzx"}},
                                              {"Commodore 64", {"prg", "p00", "t64"}}}));
    EXPECT_EQ(platform.dialogs[1].kind, open_file::Dialog::Kind::PickFolder);
    EXPECT_EQ(platform.dialogs[1].title, "ROM Folder");
    EXPECT_EQ(platform.dialogs[2].title, "C64 Chargen");
    EXPECT_EQ(platform.dialogs[3].title, "Save Tape as TZX\u2026");
    EXPECT_EQ(platform.dialogs[3].filters[0].name, "Save Tape as TZX\u2026");
    EXPECT_EQ(platform.dialogs[3].default_name, "tovrel.tzx");
}

TEST_F(AppTest, OpeningRomsPicksTheModel) {
    install_spectrum_roms();
    App& a = launch();
    auto big = opense();
    big.insert(big.end(), big.begin(), big.end());
    write("big.rom", big);
    platform.answers.push_back((root / "big.rom").string());
    a.choose_file();  // 32 KB while 48K runs: loaded as 128K, saved as 128
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_TRUE(a.presenter.spectrum()->ports.has_128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);

    write("small.rom", opense());
    platform.answers.push_back((root / "small.rom").string());
    a.choose_file();  // 16 KB while 128K runs: loaded as 128K, the file says 48
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_TRUE(a.presenter.spectrum()->ports.has_128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model48);
    EXPECT_EQ(AppConfig::load().spectrum_rom, (root / "small.rom").string());
}

TEST_F(AppTest, AZ80SnapshotSwitchesToItsModelWithThatModelsRom) {
    install_spectrum_roms();
    auto rom_128 = read("roms/spectrum-128.rom");
    rom_128[0x3FFF] ^= 0xFF;  // tells the two ROM files apart
    write("roms/spectrum-128.rom", rom_128);
    App& a = launch();
    z80::Z80 cpu{.pc = 0x8000, .sp = 0xFF00, .a = 0x42};
    const std::vector<std::uint8_t> ram(8 * 16384, 0x5A);
    std::vector<z80_files::Page> pages;
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        pages.push_back({static_cast<std::uint8_t>(bank + 3), ram.data() + bank * 16384});
    }
    write("game128.z80", z80_files::paged(cpu, 2, {.length = 54, .hardware = 4, .paging = 0x03},
                                          pages));
    pages.resize(3);
    pages[0].number = 8, pages[1].number = 4, pages[2].number = 5;
    write("game48.z80", z80_files::paged(cpu, 2, {}, pages));

    platform.answers.push_back((root / "game128.z80").string());
    a.choose_file();
    const machine::Machine* running = a.presenter.spectrum();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);
    EXPECT_EQ(running->memory.rom[0x3FFF], rom_128[0x3FFF]);
    EXPECT_TRUE(running->ports.has_128);
    EXPECT_EQ(running->memory.bank, 3);
    EXPECT_EQ(running->cpu.a, 0x42);

    platform.answers.push_back((root / "game48.z80").string());
    a.choose_file();
    running = a.presenter.spectrum();
    EXPECT_EQ(a.model, SpectrumModel::Model48);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model48);
    EXPECT_EQ(running->memory.rom[0x3FFF], opense()[0x3FFF]);
    EXPECT_FALSE(running->ports.has_128);
    EXPECT_EQ(running->cpu.pc, 0x8000);

    // A damaged file is refused: the machine runs on untouched, the settings
    // stay, even when the running machine is a C64.
    write("bad.z80", std::vector<std::uint8_t>(40, 0));
    platform.answers.push_back((root / "bad.z80").string());
    ::testing::internal::CaptureStderr();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: z80 snapshot length 40 is not a supported image\n");
    EXPECT_EQ(a.presenter.spectrum()->cpu.pc, 0x8000);
    EXPECT_EQ(a.model, SpectrumModel::Model48);

    a.presenter = presenter::Presenter::create(true);
    ASSERT_TRUE(a.presenter.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                          test::fixture("chargen.bin")));
    a.machine = MachineKind::C64;
    const AppConfig saved = AppConfig::load();
    platform.answers.push_back((root / "bad.z80").string());
    ::testing::internal::CaptureStderr();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: z80 snapshot length 40 is not a supported image\n");
    EXPECT_NE(a.presenter.c64(), nullptr);
    EXPECT_EQ(a.machine, MachineKind::C64);
    EXPECT_EQ(AppConfig::load().machine, saved.machine);
}

TEST_F(AppTest, OpenFailuresAndUnknownKinds) {
    install_spectrum_roms();
    App& a = launch();
    write("notes.txt", {1, 2, 3});
    platform.answers.push_back((root / "notes.txt").string());
    platform.answers.push_back((root / "missing.tap").string());
    platform.answers.push_back(std::nullopt);  // cancelled: silent
    ::testing::internal::CaptureStderr();
    a.choose_file();
    a.choose_file();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: " + (root / "notes.txt").string() +
                  " is not a rom, sna, tap, tzx, or prg\n" + "tovrel: " +
                  (root / "missing.tap").string() + ": No such file or directory (os error 2)\n");
    EXPECT_FALSE(fs::exists(root / "settings" / "config.txt"));
}

TEST_F(AppTest, SecondDialogWhileOneShowsIsIgnored) {
    install_spectrum_roms();
    App& a = launch();
    platform.during_dialog = [&] {
        platform.during_dialog = nullptr;
        a.choose_file();
        a.save_as(0);
        a.user_event("set-kernal");
    };
    a.choose_file();
    EXPECT_EQ(platform.dialogs.size(), 1u);
}

TEST_F(AppTest, SavingRecordingsAndSnapshots) {
    install_spectrum_roms();
    App& a = launch();
    ::testing::internal::CaptureStderr();
    a.save_as(1);
    a.save_as(2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: no recording to save\ntovrel: no recording to save\n");
    EXPECT_TRUE(platform.dialogs.empty());

    a.redraw();
    platform.answers.push_back((root / "state").string());
    a.save_as(0);
    EXPECT_EQ(fs::file_size(root / "state.sna"), sna::SIZE_48);
    EXPECT_EQ(platform.dialogs.back().default_name, "tovrel.sna");
}

TEST_F(AppTest, TapeWhileC64SettingsSwitchesToSpectrum) {
    install_spectrum_roms();
    AppConfig c64;
    c64.machine = MachineKind::C64;
    c64.model = SpectrumModel::Model128;
    ::testing::internal::CaptureStderr();
    App& a = launch(c64);  // no C64 ROMs: not started
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.started);
    // A one-block TAP: a header of 19 bytes.
    std::vector<std::uint8_t> tap = {19, 0, 0x00, 0x00};
    for (int i = 0; i < 10; ++i)
        tap.push_back('A');
    for (int i = 0; i < 6; ++i)
        tap.push_back(0);
    std::uint8_t parity = 0;
    for (std::size_t i = 2; i < tap.size(); ++i)
        parity ^= tap[i];
    tap.push_back(parity);
    write("game.tap", tap);
    platform.answers.push_back((root / "game.tap").string());
    a.choose_file();
    const AppConfig saved = AppConfig::load();
    EXPECT_EQ(saved.machine, MachineKind::Spectrum);
    EXPECT_EQ(saved.model, SpectrumModel::Model48);
    EXPECT_TRUE(a.started);
    const machine::Machine& spectrum = *a.presenter.spectrum();
    EXPECT_TRUE(spectrum.tape);
    EXPECT_EQ(a.presenter.script_cursor, 0u);  // reset armed the typed load command
}

TEST_F(AppTest, MenuDispatchAndMachineMarks) {
    install_spectrum_roms();
    App& a = launch();
    EXPECT_TRUE(platform.marks["machine-48"]);
    ::testing::internal::CaptureStderr();
    a.user_event("machine-c64");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.config.model, SpectrumModel::Model48);
    EXPECT_FALSE(platform.marks["machine-48"]);
    EXPECT_TRUE(platform.marks["machine-c64"]);
    EXPECT_EQ(AppConfig::load().machine, MachineKind::C64);
    a.user_event("machine-128");
    EXPECT_TRUE(platform.marks["machine-128"]);
    EXPECT_FALSE(platform.marks["machine-c64"]);
    EXPECT_TRUE(a.presenter.spectrum()->ports.has_128);

    a.user_event("size-150");
    EXPECT_EQ(a.picture_mode, PictureMode::Percent);
    EXPECT_EQ(a.picture_percent, 150u);
    a.user_event("size-fit");
    EXPECT_EQ(a.picture_mode, PictureMode::Fit);
    a.user_event("no-such-item");

    platform.marks["loading-sound"] = true;  // the menu toggled its own mark
    a.user_event("loading-sound");
    EXPECT_TRUE(a.presenter.spectrum()->loading_sound);

    platform.answers.push_back(std::nullopt);
    a.user_event("set-kernal");  // cancelled: nothing changes
    EXPECT_FALSE(a.config.kernal);
    platform.answers.push_back("/my/kernal.rom");
    a.user_event("set-kernal");
    EXPECT_EQ(AppConfig::load().kernal, "/my/kernal.rom");
    EXPECT_EQ(platform.dialogs.back().title, "C64 Kernal");
}

}  // namespace
}  // namespace tovrel::testing_app
