/*
 * Tests the menus, the file dialogs and what opening, inserting or saving a file does to the
 * running machine, the settings and the messages. The OpenFile tests call the helpers directly.
 * The AppTest tests start an App on a FakePlatform, queue the user's answers, then send menu ids,
 * keys or dropped files, and look at the session, the dialogs, marks and menus the platform
 * recorded, and the settings read back with AppConfig::load(). An answer has to be queued before
 * the call that shows its dialog, and a test that needs more frames moves platform.clock itself
 * before redrawing.
 */
#include "app/open_file.hpp"

#include <fstream>
#include <functional>
#include <tuple>

#include "app/about.hpp"
#include "app_fixture.hpp"
#include "core/c64_rom_set.hpp"
#include "core/spectrum/sna.hpp"
#include "core/spectrum/tape.hpp"
#include "core/spectrum/szx.hpp"
#include "core/spectrum/z80snap.hpp"
#include "core/z80_files.hpp"

namespace tovrel::testing_app {
namespace {

TEST(OpenFile, EnsureExtension) {
    // The wanted extension is matched without regard to case, and a different one is kept with the
    // new one added: game.tap becomes game.tap.sna. A trailing dot does not count as an extension,
    // so "game." gets a second dot, and the dot in the folder name save.d is not mistaken for one.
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
}

TEST(OpenFile, MenuTreeAndDialogs) {
    AppConfig config;
    // With the 128K chosen, the second item of the Machine menu must carry the tick and the first
    // must not, as checked below.
    config.model = SpectrumModel::Model128;
    const auto tree = open_file::menu_tree(config);
    std::vector<std::string> titles;
    for (const auto& menu : tree) {
        titles.push_back(menu.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Tovrel", "File", "Machine", "Settings", "View",
                                                "Sound", "Help"}));
    EXPECT_EQ(tree[0].items.size(), 1u);
    EXPECT_EQ(tree[1].items[0].label, "Open\u2026");
    EXPECT_EQ(tree[1].items[1].label, "Open Recent");
    EXPECT_EQ(tree[1].items[2].label, "Insert Tape\u2026");
    EXPECT_EQ(tree[1].items[3].label, "Insert Disk\u2026");
    // The first flag of a Shortcut is the modifier chosen in the settings, the second is Shift:
    // {true, true, KeyT} is shown as Alt+Shift+T when the modifier is Alt.
    EXPECT_EQ(tree[1].items[7].shortcut, (open_file::Shortcut{true, true, keys::Code::KeyT}));
    EXPECT_FALSE(tree[2].items[0].checked);
    EXPECT_TRUE(tree[2].items[1].checked);
    // Each machine's own items are greyed out on the other.
    const auto enabled = [](const std::vector<open_file::Menu>& menus, std::string_view id) {
        // A lambda cannot name itself, so it is handed in as self to walk the submenus. The return
        // type is spelled out because the body returns a bool, an optional and nullopt, which
        // could not be deduced as one type.
        const auto walk =
            [id](const auto& self,
                 const std::vector<open_file::MenuItem>& items) -> std::optional<bool> {
            for (const auto& item : items) {
                if (item.id == id) {
                    return item.enabled;
                }
                // The test is whether the item was found, not whether it is enabled: an optional
                // holding false counts as true here, so a greyed-out item ends the search too.
                if (auto found = self(self, item.items)) {
                    return found;
                }
            }
            return std::nullopt;
        };
        for (const auto& menu : menus) {
            if (auto found = walk(walk, menu.items)) {
                return *found;
            }
        }
        // An unknown id reads as disabled, so EXPECT_FALSE alone would not notice a misspelt one.
        // The ids below are therefore also expected to be enabled in some other tree.
        return false;
    };
    AppConfig c64_config;
    c64_config.machine = MachineKind::C64;
    const auto c64_tree = open_file::menu_tree(c64_config);
    for (const char* id : {"insert-tape", "save-sna", "save-tap", "tape-browser",
                           "spectrum-joystick", "quick-snapshot", "continue-tape"}) {
        EXPECT_TRUE(enabled(tree, id)) << id;
        EXPECT_FALSE(enabled(c64_tree, id)) << id;
    }
    for (const char* id : {"insert-disk", "restore", "joystick-port", "joystick-swap"}) {
        EXPECT_FALSE(enabled(tree, id)) << id;
        EXPECT_TRUE(enabled(c64_tree, id)) << id;
    }
    // The board's issue is the 48K's alone.
    EXPECT_TRUE(enabled(open_file::menu_tree(AppConfig{}), "issue-2-keyboard"));
    EXPECT_FALSE(enabled(tree, "issue-2-keyboard"));
    EXPECT_FALSE(enabled(c64_tree, "issue-2-keyboard"));
    EXPECT_TRUE(enabled(tree, "keyboard-joystick"));  // each machine has its own
    EXPECT_TRUE(enabled(c64_tree, "keyboard-joystick"));
    // Both the id and the label come from the number: 175 gives size-175 and 175%.
    const auto item =
        open_file::percent_item(175, open_file::Shortcut{false, false, keys::Code::F7});
    EXPECT_EQ(item.id, "size-175");
    EXPECT_EQ(item.label, "175%");
    EXPECT_EQ(item.shortcut, (open_file::Shortcut{false, false, keys::Code::F7}));

    FakePlatform platform;
    std::size_t filter = 7;  // out of range: the first
    // The fake reports this filter as the one chosen. With no path queued the dialog counts as
    // cancelled, yet pick_path still writes the filter back, so filter goes from 7 to 2.
    platform.filter_answer = 2;
    EXPECT_EQ(open_file::pick_path(platform, "/games", filter), std::nullopt);
    EXPECT_EQ(filter, 2u);
    platform.filter_answer.reset();
    open_file::pick_rom_paths(platform, open_file::RomDialog::Folder, "/roms");
    open_file::pick_rom_paths(platform, open_file::RomDialog::C64, "/c64");
    open_file::pick_save(platform, open_file::SaveKind::Tzx);
    // One dialog for each of the four pick calls, in the order they were made: open, ROM folder,
    // C64 ROMs, save.
    ASSERT_EQ(platform.dialogs.size(), 4u);
    EXPECT_EQ(platform.dialogs[0].title, "Open");
    // The first filter is the Spectrum's eight extensions followed by the C64's four, so a new
    // file kind has to be added to two lists. An empty list of extensions lets any file through.
    EXPECT_EQ(platform.dialogs[0].filters,
              (std::vector<open_file::Filter>{
                  {"All supported files",
                   {"rom", "sna", "z80", "szx", "tap", "tzx", "pzx", "csw", "prg", "p00", "t64",
                    "d64"}},
                  {"Spectrum", {"rom", "sna", "z80", "szx", "tap", "tzx", "pzx", "csw"}},
                  {"Commodore 64", {"prg", "p00", "t64", "d64"}},
                  {"All files", {}}}));
    EXPECT_EQ(platform.dialogs[0].folder, "/games");
    EXPECT_EQ(platform.dialogs[0].filter, 0u);
    EXPECT_EQ(platform.dialogs[1].kind, open_file::Dialog::Kind::PickFolder);
    EXPECT_EQ(platform.dialogs[1].title, "ROM Folder");
    EXPECT_EQ(platform.dialogs[1].folder, "/roms");
    EXPECT_EQ(platform.dialogs[2].kind, open_file::Dialog::Kind::PickFilesOrFolder);
    EXPECT_EQ(platform.dialogs[2].title, "C64 ROMs");
    EXPECT_EQ(platform.dialogs[2].folder, "/c64");
    EXPECT_EQ(platform.dialogs[2].filters[0].extensions, (std::vector<std::string>{"rom", "bin"}));
    EXPECT_EQ(platform.dialogs[3].title, "Save Tape as TZX\u2026");
    EXPECT_EQ(platform.dialogs[3].filters[0].name, "Save Tape as TZX\u2026");
    EXPECT_EQ(platform.dialogs[3].filters[0].extensions, (std::vector<std::string>{"tzx", "pzx"}));
    EXPECT_EQ(platform.dialogs[3].default_name, "tovrel.tzx");
}

// Every item's keys, by id, searching submenus too.
std::map<std::string, std::string> keys_by_id(const std::vector<open_file::Menu>& menus) {
    std::map<std::string, std::string> found;
    const auto walk = [&found](const auto& self,
                               const std::vector<open_file::MenuItem>& items) -> void {
        for (const auto& item : items) {
            // Items without keys are left out, so contains() on the result tells whether the menu
            // shows any keys for an id.
            if (!item.keys.empty()) {
                found[item.id] = item.keys;
            }
            self(self, item.items);
        }
    };
    for (const auto& menu : menus) {
        walk(walk, menu.items);
    }
    return found;
}

TEST(OpenFile, TheMenusShowTheShortcutsWithTheModifierOfTheSettings) {
    // The lists name only some items. On the C64 the function keys F1 to F8 belong to the emulated
    // keyboard, so look-1 needs Super+F2 there, while F11 works without the modifier on both
    // machines.
    const struct {
        ShortcutModifier modifier;
        MachineKind machine;
        std::map<std::string, std::string> some;
    } cases[] = {
        {ShortcutModifier::Alt,
         MachineKind::Spectrum,
         {{"open", "Alt+O"},
          {"save-tap", "Alt+Shift+T"},
          {"size-125", "F5"},
          {"size-400", "Alt+Shift+="},
          {"look-0", "F1"},
          {"look-2", "F3"},
          {"machine-reset", "F12"},
          {"quick-snapshot", "F11"},
          {"continue-tape", "F9"},
          {"loading-sound", "F4"},
          {"rewind", "Hold `"},
          {"warp", "Hold Tab"},
          {"quit", "Alt+Q"}}},
        {ShortcutModifier::Super,
         MachineKind::C64,
         {{"open", "Super+O"},
          {"look-1", "Super+F2"},
          {"loading-sound", "Super+F4"},
          {"rewind", "Hold Super+`"},
          {"restore", "Hold Page Up"},
          {"save-state-quick", "F11"}}},
        {ShortcutModifier::Ctrl, MachineKind::Spectrum, {{"load-state-2", "Ctrl+2"}}},
    };
    for (const auto& c : cases) {
        AppConfig config;
        config.shortcut_modifier = c.modifier;
        config.machine = c.machine;
        const auto tree = open_file::menu_tree(config);
        const auto keys = keys_by_id(tree);
        for (const auto& [id, want] : c.some) {
            // Has to stop the test, because at() on the next line would throw for a missing id.
            ASSERT_TRUE(keys.contains(id)) << id;
            EXPECT_EQ(keys.at(id), want) << id;
        }
        // Each shortcut's keys are shown, and no two items that can run share one.
        std::vector<open_file::Shortcut> seen;
        const auto walk = [&](const auto& self,
                              const std::vector<open_file::MenuItem>& items) -> void {
            for (const auto& item : items) {
                if (item.shortcut) {
                    EXPECT_EQ(item.keys, open_file::shortcut_text(*item.shortcut, c.modifier));
                    // Disabled items may repeat a shortcut, since they cannot run. F11 is
                    // quick-snapshot on the Spectrum and save-state-quick on the C64, and a tree
                    // for one machine enables just one of the two.
                    if (item.enabled) {
                        EXPECT_EQ(std::ranges::count(seen, *item.shortcut), 0) << item.id;
                        seen.push_back(*item.shortcut);
                    }
                }
                EXPECT_EQ(item.keys.find("Meta"), std::string::npos) << item.id;
                self(self, item.items);
            }
        };
        for (const auto& menu : tree) {
            walk(walk, menu.items);
        }
        // The keys of everything the handler did on its own before: all are items.
        for (const keys::Code key :
             {keys::Code::F1, keys::Code::F2, keys::Code::F3, keys::Code::F11, keys::Code::F12}) {
            // On the C64, F1 to F3 are looked up with the modifier and F11 and F12 without it; on
            // the Spectrum all five go without. The comparison with F9 relies on the function keys
            // standing in ascending order in keys::Code.
            EXPECT_TRUE(open_file::shortcut_id(
                tree, open_file::Shortcut{c.machine == MachineKind::C64 && key < keys::Code::F9,
                                          false, key}))
                << keys::code_name(key);
        }
    }
}

TEST(OpenFile, ViewOffersTheSizesThatFit) {
    const auto sizes = [](std::uint32_t largest) {
        std::vector<std::string> ids;
        // The tree is held in a variable because the loop runs over a part of it; looping over
        // part of a temporary could leave the loop reading freed memory.
        const auto tree = open_file::menu_tree(AppConfig{}, largest);
        for (const auto& item : tree[4].items) {
            if (item.id.starts_with("size-")) {
                ids.push_back(item.id);
            }
        }
        return ids;
    };
    // With the screen unknown, the sizes stop at 400%. A known largest size is itself included:
    // 150 still offers size-150. size-fit stays whatever the limit.
    EXPECT_EQ(sizes(open_file::UNKNOWN_SCREEN_PERCENT),
              (std::vector<std::string>{"size-fit", "size-100", "size-125", "size-150", "size-175",
                                        "size-200", "size-300", "size-400"}));
    EXPECT_EQ(sizes(150),
              (std::vector<std::string>{"size-fit", "size-100", "size-125", "size-150"}));
    EXPECT_EQ(sizes(100), (std::vector<std::string>{"size-fit", "size-100"}));
    // A large screen gets sizes beyond the 400% offered when nothing is known about it.
    EXPECT_EQ(sizes(600).back(), "size-600");
}

TEST_F(AppTest, ShortcutKeyHelpAndAbout) {
    install_spectrum_roms();
    App& a = launch();
    EXPECT_TRUE(platform.marks["shortcut-modifier-alt"]);
    a.user_event("shortcut-modifier-ctrl");
    // Reading the settings file afresh shows that the choice was saved, not just held in the
    // running app.
    EXPECT_EQ(AppConfig::load().shortcut_modifier, ShortcutModifier::Ctrl);
    EXPECT_TRUE(platform.marks["shortcut-modifier-ctrl"]);
    EXPECT_FALSE(platform.marks["shortcut-modifier-alt"]);
    // The menu bar has to be installed again after the change, because the key texts are part of
    // its items.
    EXPECT_EQ(keys_by_id(platform.menus).at("open"), "Ctrl+O");
    // Control is SYMBOL SHIFT too: with it as the modifier, a Ctrl+key that is a
    // shortcut runs the command, any other is the Spectrum's SYMBOL SHIFT and key.
    a.key_event(keys::Code::ControlLeft, true, false);
    // The key press and the modifier state reach the app separately. The press drives the emulated
    // SYMBOL SHIFT, the state decides whether a following key is a shortcut, so the test sends
    // both.
    a.modifiers_changed({true, false});
    a.key_event(keys::Code::KeyP, true, false);
    EXPECT_TRUE(a.paused);
    a.key_event(keys::Code::KeyL, true, false);
    // A set bit means a key held down. SYMBOL SHIFT is the second key of the last row and L the
    // second of the row before it, so both rows read 0x02.
    EXPECT_EQ(a.session.spectrum()->ports.rows[7], 0x02);  // SYMBOL SHIFT
    EXPECT_EQ(a.session.spectrum()->ports.rows[6], 0x02);  // L: "=" on the Spectrum

    a.user_event("help-keyboard");
    ASSERT_EQ(platform.keyboards.size(), 2u);
    EXPECT_EQ(platform.keyboards[0].title, "ZX Spectrum");
    EXPECT_EQ(platform.keyboards[1].title, "Commodore 64");
    // Both keyboards are handed over in either case; the index says which is shown first. It is 0
    // while a Spectrum runs and 1 after the switch to the C64 below.
    EXPECT_EQ(platform.keyboard_shown, 0u);
    EXPECT_TRUE(platform.keyboards[0].notes.back().starts_with("Ctrl with"));
    // No key-up was sent for Control or L. Showing the help has to release them itself, or they
    // would stay pressed in the machine while its window has lost the keyboard.
    EXPECT_EQ(a.session.spectrum()->ports.rows, (std::array<std::uint8_t, 8>{}));  // let go
    a.user_event("about");
    ASSERT_EQ(platform.abouts.size(), 1u);
    EXPECT_EQ(platform.abouts[0], about::text());

    install_c64_roms();
    a.user_event("machine-c64");
    a.user_event("help-keyboard");
    EXPECT_EQ(platform.keyboard_shown, 1u);
}

TEST_F(AppTest, OpeningRomsPicksTheModel) {
    install_spectrum_roms();
    App& a = launch();
    auto big = opense();
    big.insert(big.end(), big.begin(), big.end());
    // Two 16 KB images end to end make 32768 bytes, and that length is what marks the file as a
    // 128K ROM.
    write("big.rom", big);
    platform.answers.push_back((root / "big.rom").string());
    a.choose_file();  // 32 KB while 48K runs: loaded as 128K, saved as 128
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);
    // The path goes into the 128K's own setting; the one for the 48K is separate and is filled by
    // the small ROM below.
    EXPECT_EQ(AppConfig::load().spectrum_128_rom, (root / "big.rom").string());

    write("small.rom", opense());
    platform.answers.push_back((root / "small.rom").string());
    a.choose_file();  // 16 KB while 128K runs: loaded as 128K, the file says 48
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);
    // The running model and the saved one differ on purpose here: a.model tells what runs now,
    // while the saved model follows the length of the file just opened.
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model48);
    EXPECT_EQ(AppConfig::load().spectrum_rom, (root / "small.rom").string());
}

TEST_F(AppTest, AZ80SnapshotSwitchesToItsModelWithThatModelsRom) {
    install_spectrum_roms();
    auto rom_128 = read("roms/spectrum-128.rom");
    // 0x3FFF is the last byte of the first 16 KB (16384 - 1). The checks below read the same
    // address to see which ROM file the snapshot was started with.
    rom_128[0x3FFF] ^= 0xFF;  // tells the two ROM files apart
    write("roms/spectrum-128.rom", rom_128);
    App& a = launch();
    z80::Z80 cpu{.pc = 0x8000, .sp = 0xFF00, .a = 0x42};
    const std::vector<std::uint8_t> ram(8 * 16384, 0x5A);
    std::vector<z80_files::Page> pages;
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        // In a 128K .z80 file a bank is stored under its number plus 3, so bank 0 is page 3 and
        // bank 7 is page 10. The pages point into ram, which has to live until both files are
        // built.
        pages.push_back({static_cast<std::uint8_t>(bank + 3), ram.data() + bank * 16384});
    }
    // The paging value 0x03 puts bank 3 at the top of memory, which is what memory.bank is
    // compared with after loading.
    write("game128.z80",
          z80_files::paged(cpu, 2, {.length = 54, .hardware = 4, .paging = 0x03}, pages));
    pages.resize(3);
    // Page numbers mean other addresses in a 48K file: 8 holds 0x4000 to 0x7FFF, 4 holds 0x8000 to
    // 0xBFFF and 5 holds 0xC000 to 0xFFFF.
    pages[0].number = 8, pages[1].number = 4, pages[2].number = 5;
    write("game48.z80", z80_files::paged(cpu, 2, {}, pages));

    platform.answers.push_back((root / "game128.z80").string());
    a.choose_file();
    const spectrum::machine::Machine* running = a.session.spectrum();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);
    EXPECT_EQ(running->memory.rom[0x3FFF], rom_128[0x3FFF]);
    EXPECT_TRUE(running->ports.has_128);
    EXPECT_EQ(running->memory.bank, 3);
    EXPECT_EQ(running->cpu.a, 0x42);

    platform.answers.push_back((root / "game48.z80").string());
    a.choose_file();
    // The pointer is fetched again instead of reused, since opening a snapshot may replace the
    // machine inside the session.
    running = a.session.spectrum();
    EXPECT_EQ(a.model, SpectrumModel::Model48);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model48);
    EXPECT_EQ(running->memory.rom[0x3FFF], opense()[0x3FFF]);
    EXPECT_FALSE(running->ports.has_128);
    EXPECT_EQ(running->cpu.pc, 0x8000);

    // A damaged file is refused: the machine runs on untouched, the settings
    // stay, even when the running machine is a C64.
    write("bad.z80", std::vector<std::uint8_t>(40, 0));
    // Forty zero bytes give a program counter of 0 in the first header, which in this format
    // announces a second one. Its length, the two bytes at offset 30, is 0 as well, and the
    // message complains of that.
    platform.answers.push_back((root / "bad.z80").string());
    ::testing::internal::CaptureStderr();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: z80 snapshot: a second header of 0 bytes is neither version 2 nor 3\n");
    EXPECT_EQ(a.session.spectrum()->cpu.pc, 0x8000);
    EXPECT_EQ(a.model, SpectrumModel::Model48);

    // The C64 is put in place by hand, past the menus, so the settings file still holds what was
    // saved for the Spectrum. That copy is what the refused file must leave alone.
    a.session = session::Session::create(true);
    ASSERT_TRUE(a.session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                          test::fixture("chargen.bin")));
    a.machine = MachineKind::C64;
    const AppConfig saved = AppConfig::load();
    platform.answers.push_back((root / "bad.z80").string());
    ::testing::internal::CaptureStderr();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: z80 snapshot: a second header of 0 bytes is neither version 2 nor 3\n");
    // The snapshot has to be parsed before any switch of machine; done the other way round, the
    // C64 would be gone by the time the file is refused.
    EXPECT_NE(a.session.c64(), nullptr);
    EXPECT_EQ(a.machine, MachineKind::C64);
    EXPECT_EQ(AppConfig::load().machine, saved.machine);
}

TEST_F(AppTest, OpenFailuresAndUnknownKinds) {
    install_spectrum_roms();
    App& a = launch();
    write("notes.txt", {1, 2, 3});
    // The answers are used up in the order they are queued, one for each choose_file below: a kind
    // that is not known, a known kind with no file behind it, and a cancelled dialog.
    platform.answers.push_back((root / "notes.txt").string());
    platform.answers.push_back((root / "missing.tap").string());
    platform.answers.push_back(std::nullopt);  // cancelled: silent
    ::testing::internal::CaptureStderr();
    a.choose_file();
    a.choose_file();
    a.choose_file();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: " + (root / "notes.txt").string() +
                  " is not a rom, sna, z80, szx, tap, tzx, pzx, csw, prg, p00, t64, or d64\n" +
                  "tovrel: " + (root / "missing.tap").string() +
                  ": No such file or directory (os error 2)\n");
    // Neither a failure nor a cancelled dialog writes the settings, so a fresh start leaves no
    // settings file at all.
    EXPECT_FALSE(fs::exists(root / "settings" / "config.txt"));
}

TEST_F(AppTest, SecondDialogWhileOneShowsIsIgnored) {
    install_spectrum_roms();
    App& a = launch();
    platform.during_dialog = [&] {
        platform.during_dialog = nullptr;
        a.choose_file();
        a.save_as(open_file::SaveKind::Snapshot);
        a.user_event("set-c64-roms");
    };
    a.choose_file();
    // A single recorded dialog means that the open, the save and the ROM choice attempted while it
    // showed all returned without showing their own.
    EXPECT_EQ(platform.dialogs.size(), 1u);
}

TEST_F(AppTest, SavingRecordingsAndSnapshots) {
    install_spectrum_roms();
    App& a = launch();
    ::testing::internal::CaptureStderr();
    a.save_as(open_file::SaveKind::Tap);
    a.save_as(open_file::SaveKind::Tzx);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: no recording to save\ntovrel: no recording to save\n");
    // The lack of a recording is reported before a dialog appears, so the user is not asked for a
    // name that would go unused.
    EXPECT_TRUE(platform.dialogs.empty());

    // A snapshot is a .z80 unless the name says .sna or .szx; each opens again.
    a.redraw();
    platform.answers.push_back((root / "state").string());
    a.save_as(open_file::SaveKind::Snapshot);
    EXPECT_EQ(platform.dialogs.back().default_name, "tovrel.z80");
    EXPECT_EQ(platform.dialogs.back().filters[0].extensions,
              (std::vector<std::string>{"z80", "sna", "szx"}));
    const auto z80 = launch::read_file((root / "state.z80").string());
    ASSERT_TRUE(z80);
    EXPECT_TRUE(spectrum::z80snap::parse(*z80));
    // The capitals are kept in the file name and still choose the format: the result has the fixed
    // size of a 48K .sna file.
    platform.answers.push_back((root / "state.SNA").string());
    a.save_as(open_file::SaveKind::Snapshot);
    EXPECT_EQ(fs::file_size(root / "state.SNA"), spectrum::sna::SIZE_48);
    // No frame runs between the two saves, so state.z80 holds this same program counter. After the
    // redraw, finding it again shows that the dropped file was loaded.
    const std::uint16_t pc = a.session.spectrum()->cpu.pc;
    a.redraw();
    a.files_dropped(std::vector<std::string>{(root / "state.z80").string()});
    EXPECT_EQ(a.session.spectrum()->cpu.pc, pc);
    platform.answers.push_back((root / "state.szx").string());
    a.save_as(open_file::SaveKind::Snapshot);
    const auto szx = launch::read_file((root / "state.szx").string());
    ASSERT_TRUE(szx);
    EXPECT_TRUE(spectrum::szx::parse(*szx));
    // A copy, not a reference: the live machine goes on with the redraw, and the comparison needs
    // the state at the moment of saving.
    const spectrum::machine::Machine saved = *a.session.spectrum();
    a.redraw();
    a.files_dropped(std::vector<std::string>{(root / "state.szx").string()});
    EXPECT_EQ(a.session.spectrum()->cpu, saved.cpu);
    // The position within the frame has to come back too, not just the registers.
    EXPECT_EQ(a.session.spectrum()->tstate, saved.tstate);

    // A recording is a TZX unless the name says .pzx.
    a.session.spectrum()->recorder.blocks.push_back({0xFF, 1, 2, 0xFC});
    // Only the last extension counts. other.pzx.tap ends in neither tzx nor pzx, so .tzx is added
    // and the contents are TZX, while saved.PZX keeps its capitals and becomes a PZX.
    for (const auto& [answer, written, signature] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"saved", "saved.tzx", "ZXTape!"},
             {"saved.PZX", "saved.PZX", "PZXT"},
             {"other.pzx.tap", "other.pzx.tap.tzx", "ZXTape!"}}) {
        platform.answers.push_back((root / answer).string());
        a.save_as(open_file::SaveKind::Tzx);
        const auto bytes = launch::read_file((root / written).string());
        ASSERT_TRUE(bytes) << written;
        // Compares the first bytes of the file with the format's signature, so a file with the
        // right name and the wrong contents is caught.
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes->begin())) << written;
        EXPECT_TRUE(spectrum::tape::open_tape(*bytes, false)) << written;
    }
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
    write("game.tap", header_tap());
    platform.answers.push_back((root / "game.tap").string());
    a.choose_file();
    const AppConfig saved = AppConfig::load();
    EXPECT_EQ(saved.machine, MachineKind::Spectrum);
    // The 128K of the starting settings is not carried over: the tape brings up a 48K, and that is
    // saved along with the change of machine.
    EXPECT_EQ(saved.model, SpectrumModel::Model48);
    EXPECT_TRUE(a.started);
    const spectrum::machine::Machine& spectrum = *a.session.spectrum();
    EXPECT_TRUE(spectrum.tape);
    EXPECT_EQ(a.session.script_cursor, 0u);  // reset armed the typed load command
}

TEST_F(AppTest, MenuDispatchAndMachineMarks) {
    install_spectrum_roms();
    install_c64_roms();
    App& a = launch();
    EXPECT_TRUE(platform.marks["machine-48"]);
    ::testing::internal::CaptureStderr();
    a.user_event("machine-c64");
    ::testing::internal::GetCapturedStderr();
    // The Spectrum model is kept apart from the machine, so going to the C64 leaves it as it was.
    EXPECT_EQ(a.config.model, SpectrumModel::Model48);
    EXPECT_FALSE(platform.marks["machine-48"]);
    EXPECT_TRUE(platform.marks["machine-c64"]);
    EXPECT_EQ(AppConfig::load().machine, MachineKind::C64);
    // One command changes both machine and model: the C64's mark goes, and the new Spectrum has
    // the 128K's ports.
    a.user_event("machine-128");
    EXPECT_TRUE(platform.marks["machine-128"]);
    EXPECT_FALSE(platform.marks["machine-c64"]);
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);

    a.user_event("size-150");
    EXPECT_EQ(a.picture_mode, PictureMode::Percent);
    EXPECT_EQ(a.picture_percent, 150u);
    EXPECT_TRUE(platform.marks["size-150"]);
    EXPECT_FALSE(platform.marks["size-fit"]);
    a.user_event("size-400");
    EXPECT_EQ(a.picture_percent, 400u);
    // 400% of the 128K's picture: 288 × 4 = 1152 and 224 × 4 = 896. The app asks the platform for
    // a window of that size.
    EXPECT_EQ(platform.sizes.back(), std::make_pair(1152u, 896u));  // the 128K's 288 × 224
    EXPECT_FALSE(platform.marks["size-150"]);
    EXPECT_TRUE(platform.marks["size-400"]);
    a.user_event("size-fit");
    EXPECT_EQ(a.picture_mode, PictureMode::Fit);
    EXPECT_TRUE(platform.marks["size-fit"]);
    EXPECT_FALSE(platform.marks["size-400"]);
    ASSERT_TRUE(a.surface);
    // Just the width and height are filled in; the test wants to know where a picture of this size
    // is placed, not what it shows.
    frame::Frame picture;
    picture.width = 288;
    picture.height = 224;
    // The expected place is worked out with the program's own scale functions, so the checks below
    // are about which of them is chosen, not about their arithmetic.
    const scale::Placement fit = scale::aspect_fit(288, 224, a.surface->width, a.surface->height);
    EXPECT_EQ(a.placement_for(picture), fit);
    a.user_event("integer-scaling");  // the largest whole multiple, centred
    EXPECT_TRUE(platform.marks["integer-scaling"]);
    EXPECT_TRUE(AppConfig::load().integer_scaling);
    EXPECT_EQ(a.placement_for(picture),
              scale::integer_fit(288, 224, a.surface->width, a.surface->height));
    // Guards the test itself: if both ways of fitting gave the same place on this surface, the
    // checks around it could not tell whether the setting had any effect.
    EXPECT_NE(a.placement_for(picture), fit);
    a.user_event("integer-scaling");
    EXPECT_EQ(a.placement_for(picture), fit);

    // View → Border trims the 128K's 16-pixel border to 8 or none, sizes follow.
    a.redraw();
    ASSERT_TRUE(a.last_frame);
    EXPECT_EQ(a.last_frame->width, 288);
    a.user_event("size-200");
    a.user_event("border-normal");
    EXPECT_TRUE(platform.marks["border-normal"]);
    EXPECT_FALSE(platform.marks["border-full"]);
    // 256 pixels of picture and 8 of border on either side make 272; in height, 192 + 2 × 8 = 208.
    // The last frame is trimmed at once, with no redraw in between, so a paused picture follows
    // the setting as well.
    EXPECT_EQ(a.last_frame->width, 272);
    EXPECT_EQ(a.last_frame->height, 208);
    // The window keeps its 200% when the border changes: 272 × 2 = 544 and 208 × 2 = 416.
    EXPECT_EQ(platform.sizes.back(), std::make_pair(544u, 416u));
    a.user_event("border-none");
    EXPECT_EQ(a.last_frame->width, 256);
    EXPECT_EQ(AppConfig::load().border, BorderSize::None);
    // A whole frame period has to pass for the redraw to be due a new frame.
    platform.clock += window::FRAME_PERIOD;
    a.redraw();  // the next frame is trimmed too
    EXPECT_EQ(a.last_frame->height, 192);
    a.user_event("border-full");
    EXPECT_EQ(a.last_frame->width, 288);
    a.user_event("size-fit");
    // An id that is not known is ignored; the checks after it go on with the same app.
    a.user_event("no-such-item");

    platform.marks["loading-sound"] = true;  // the menu toggled its own mark
    a.user_event("loading-sound");
    EXPECT_TRUE(a.session.spectrum()->loading_sound);
    EXPECT_TRUE(AppConfig::load().loading_sound);  // a setting, kept for the next start
    // The app sets the mark from its own state instead of flipping it. Flipping would undo the
    // tick that the menu had already put there.
    EXPECT_TRUE(platform.marks["loading-sound"]);
    a.user_event("machine-start");  // a new machine hears its tapes too
    EXPECT_TRUE(a.session.spectrum()->loading_sound);
    a.user_event("loading-sound");
    EXPECT_FALSE(a.session.spectrum()->loading_sound);
    EXPECT_FALSE(platform.marks["loading-sound"]);
    a.user_event("loading-sound");

    platform.answers.push_back(std::nullopt);
    a.user_event("set-c64-roms");  // cancelled: nothing changes
    EXPECT_FALSE(a.config.kernal);
    // A cancelled dialog does not count as a place visited, so the folder for the next ROM dialog
    // stays unset.
    EXPECT_EQ(AppConfig::load().last_rom_folder, std::nullopt);
    write("my/kernal.rom", read(fs::path(TOVREL_FIXTURES) / "kernal.bin"));
    platform.answers.push_back((root / "my" / "kernal.rom").string());
    a.user_event("set-c64-roms");
    EXPECT_EQ(AppConfig::load().kernal, (root / "my" / "kernal.rom").string());
    EXPECT_EQ(platform.dialogs.back().title, "C64 ROMs");
}

// File → Open Recent as the platform was last given it: each entry's label,
// "-" before a disabled one.
std::vector<std::string> recent_labels(const FakePlatform& platform) {
    std::vector<std::string> labels;
    // File is the second menu of the bar. at() throws if no menu bar has been installed yet, which
    // fails the test instead of reading past the end.
    for (const auto& item : platform.menus.at(1).items) {
        if (item.kind == open_file::MenuItem::Kind::Submenu && item.id == "open-recent") {
            for (const auto& entry : item.items) {
                labels.push_back((entry.enabled ? "" : "-") + entry.label);
            }
        }
    }
    return labels;
}

// A 48K SNA whose stacked return address, at 0x8000, is 0x1234.
std::vector<std::uint8_t> sna_48() {
    // A 48K .sna file is a header of 27 bytes followed by memory from 0x4000 on. It has no field
    // for the program counter, which is taken from the stack when the file is loaded.
    std::vector<std::uint8_t> sna(spectrum::sna::SIZE_48, 0);
    sna[23] = 0x00, sna[24] = 0x80;  // SP
    // Address 0x8000 lies 0x4000 bytes into the stored memory, hence the offset 27 + 0x4000. The
    // low byte comes first, so 0x34, 0x12 reads as 0x1234.
    sna[27 + 0x4000] = 0x34, sna[27 + 0x4001] = 0x12;
    return sna;
}

TEST_F(AppTest, ADroppedFileOpensAsOpenDoes) {
    install_spectrum_roms();
    install_c64_roms();
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes;  // absent: no such file
        bool opens;
        std::function<void(const App&)> check;
    };
    // What a refused file must leave behind: the Spectrum just launched, still at address 0 as no
    // frame has run, and an empty list of recent files.
    const auto untouched = [](const App& a) {
        EXPECT_EQ(a.machine, MachineKind::Spectrum);
        EXPECT_EQ(a.session.spectrum()->cpu.pc, 0);
        EXPECT_TRUE(a.config.recent.empty());
    };
    const Case cases[] = {
        {"game.tap", header_tap(), true,
         [](const App& a) {
             EXPECT_TRUE(a.session.spectrum()->tape);
             EXPECT_EQ(a.session.script_cursor, 0u);  // the load command is armed
         }},
        {"state.sna", sna_48(), true,
         [](const App& a) { EXPECT_EQ(a.session.spectrum()->cpu.pc, 0x1234); }},
        {"prog.prg", std::vector<std::uint8_t>{0x00, 0xC0, 0xEA}, true,
         [](const App& a) {
             // The three bytes are the load address 0xC000, low byte first, and one byte of
             // program. Opening them has to replace the running Spectrum with a C64.
             EXPECT_EQ(a.machine, MachineKind::C64);
             EXPECT_NE(a.session.c64(), nullptr);
         }},
        {"disk.d64", test::fixture("disk.d64"), true,
         [](const App& a) {
             ASSERT_NE(a.session.c64(), nullptr);
             // The disk waits for BASIC's prompt of the C64 just started.
             ASSERT_TRUE(a.session.c64_start);
             // The disk is still held by the pending start, not yet in the drive. Insert Disk,
             // tested further down, leaves no such start behind.
             EXPECT_TRUE(a.session.c64_start->disk);
         }},
        {"short.sna", std::vector<std::uint8_t>(100, 0), false, untouched},
        {"short.d64", std::vector<std::uint8_t>(100, 0), false, untouched},
        {"notes.txt", std::vector<std::uint8_t>{1, 2, 3}, false, untouched},
        {"missing.tap", std::nullopt, false, untouched},
    };
    write("other.tap", header_tap());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (root / c.name).string();
        fs::remove(path);
        if (c.bytes) {
            write(path, *c.bytes);
        }
        // Both ways from the same start: the messages, the settings file, the
        // machine and the menu they leave must be the same.
        std::vector<std::string> messages, settings, labels;
        for (const bool drop : {false, true}) {
            // The first way saves settings, which would reach the second one: a recent file, for
            // instance. Clearing the folder gives both the same start.
            fs::remove_all(root / "settings");
            App& a = launch();
            ::testing::internal::CaptureStderr();
            if (drop) {
                // Two files are dropped, but the outcome must equal choosing the first one alone,
                // so the second has to be ignored. Were other.tap opened too, the menu and the
                // settings would differ.
                a.files_dropped(std::vector<std::string>{path, (root / "other.tap").string()});
            } else {
                platform.answers.push_back(path);
                a.choose_file();
            }
            messages.push_back(::testing::internal::GetCapturedStderr());
            const auto file = read(root / "settings" / "config.txt");  // empty when absent
            settings.emplace_back(file.begin(), file.end());
            // The top entry is enough, because each way starts with an empty list and opens at
            // most one file. With nothing opened it is the greyed-out placeholder.
            labels.push_back(recent_labels(platform).front());
        }
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(settings[1], settings[0]);
        EXPECT_EQ(labels[1], labels[0]);
        EXPECT_EQ(labels[1], c.opens ? c.name : "-No Recent Files");
        // Silence and success go together: a file that opens prints nothing, and a refused one
        // must say why.
        EXPECT_EQ(messages[1].empty(), c.opens);
        // Looks at the app left by the second way, the drop. The first is covered by the
        // comparisons above.
        c.check(*app);
    }
}

TEST_F(AppTest, OpenRecentListsTheFilesThatOpenedNewestFirst) {
    install_spectrum_roms();
    App& a = launch();
    EXPECT_EQ(recent_labels(platform), std::vector<std::string>{"-No Recent Files"});
    // Twelve files for a list that holds ten, opened by turns through a drop and through the
    // dialog, as both ways must add to it.
    for (int i = 1; i <= 12; ++i) {
        const std::string path = (root / ("tape" + std::to_string(i) + ".tap")).string();
        write(path, header_tap());
        if (i % 2 == 0) {
            a.files_dropped(std::vector<std::string>{path});
        } else {
            platform.answers.push_back(path);
            a.choose_file();
        }
    }
    write("short.sna", std::vector<std::uint8_t>(100, 0));
    platform.answers.push_back((root / "short.sna").string());
    platform.answers.push_back((root / "tape5.tap").string());
    ::testing::internal::CaptureStderr();
    a.choose_file();  // refused: not listed
    ::testing::internal::GetCapturedStderr();
    a.choose_file();  // listed already: moves to the top
    // After the twelve, the list runs from 12 down to 3, with 1 and 2 pushed out. Opening tape5
    // again moves it from its place to the top without making a second entry, so the length stays
    // at ten.
    const std::vector<std::string> want = {"tape5.tap", "tape12.tap", "tape11.tap", "tape10.tap",
                                           "tape9.tap", "tape8.tap",  "tape7.tap",  "tape6.tap",
                                           "tape4.tap", "tape3.tap"};
    EXPECT_EQ(recent_labels(platform), want);
    const AppConfig saved = AppConfig::load();
    ASSERT_EQ(saved.recent.size(), 10u);
    // The list in memory and the one in the file must agree in content and order.
    EXPECT_EQ(saved.recent, a.config.recent);
    EXPECT_EQ(saved.recent[0], (root / "tape5.tap").string());
    EXPECT_EQ(saved.recent[9], (root / "tape3.tap").string());

    // The next run lists them again.
    launch(AppConfig::load());
    EXPECT_EQ(recent_labels(platform), want);
}

TEST_F(AppTest, ChoosingARecentFileOpensIt) {
    install_spectrum_roms();
    App& a = launch();
    write("game.tap", header_tap());
    write("state.sna", sna_48());
    platform.answers.push_back((root / "game.tap").string());
    a.choose_file();
    a.files_dropped(std::vector<std::string>{(root / "state.sna").string()});
    // The entries are numbered from 1 at the top, so recent-2 is game.tap at this point.
    EXPECT_EQ(recent_labels(platform), (std::vector<std::string>{"state.sna", "game.tap"}));
    platform.marks["loading-sound"] = true;  // the menu toggled its own mark
    a.user_event("loading-sound");

    a.user_event("recent-2");
    EXPECT_TRUE(a.session.spectrum()->tape);
    // Opening an entry moves it to the top. That makes state.sna the second, and the same id opens
    // the other file next time.
    EXPECT_EQ(recent_labels(platform), (std::vector<std::string>{"game.tap", "state.sna"}));
    EXPECT_TRUE(platform.marks["loading-sound"]);  // a new menu keeps the marks shown
    // The list is part of the menu bar, so a changed list means a new bar, and its ticks have to
    // be put back from the app's state.
    EXPECT_TRUE(platform.marks["machine-48"]);
    a.user_event("recent-2");
    EXPECT_EQ(a.session.spectrum()->cpu.pc, 0x1234);
    a.user_event("recent-3");  // past the list: nothing
    a.user_event("recent-x");
    // Neither the number past the end nor the one that is no number may open or remove an entry.
    EXPECT_EQ(a.config.recent.size(), 2u);

    // A file that has gone says so as opening it would, and leaves the list.
    fs::remove(root / "game.tap");
    ::testing::internal::CaptureStderr();
    // state.sna was opened last, so the second entry is game.tap again, the file just deleted.
    a.user_event("recent-2");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "tovrel: " + (root / "game.tap").string() + ": No such file or directory (os error 2)\n");
    EXPECT_EQ(recent_labels(platform), std::vector<std::string>{"state.sna"});
    EXPECT_EQ(AppConfig::load().recent, std::vector<std::string>{(root / "state.sna").string()});

    // Another window opened a file meanwhile: its file stays, after this one's.
    AppConfig other = AppConfig::load();
    // Stands for a second running copy of the program: it writes a list of its own to the shared
    // file, while this app still has state.sna in memory.
    other.recent = {(root / "other.tap").string()};
    // save() gives back something that tests true when it fails, so false means the file was
    // written.
    ASSERT_FALSE(other.save());
    write("game.tap", header_tap());
    a.files_dropped(std::vector<std::string>{(root / "game.tap").string()});
    // The app's own entries come first, newest on top, followed by those in the file that it does
    // not know. Writing just its own list would lose other.tap.
    EXPECT_EQ(AppConfig::load().recent,
              (std::vector<std::string>{(root / "game.tap").string(), (root / "state.sna").string(),
                                        (root / "other.tap").string()}));
    EXPECT_EQ(recent_labels(platform),
              (std::vector<std::string>{"game.tap", "state.sna", "other.tap"}));
}

// Insert Tape… and Insert Disk… put the medium into the running machine with
// nothing reset or typed; anything else is refused with the machine untouched.
TEST_F(AppTest, InsertingATapeOrADiskResetsNothing) {
    install_spectrum_roms();
    install_c64_roms();
    App& a = launch();
    a.redraw();
    write("side-b.tap", header_tap());
    write("notes.txt", std::vector<std::uint8_t>{1, 2, 3});
    write("disk.d64", test::fixture("disk.d64"));
    // A byte the machine would not hold by itself. If inserting the tape reset or replaced the
    // machine, 0x77 would be gone from 0x8000.
    a.session.spectrum()->memory.write(0x8000, 0x77);  // the running program's
    const std::uint64_t ticks = a.session.ticks;

    platform.answers.push_back((root / "notes.txt").string());
    // The id is looked up in the command table instead of being written out, so the test follows
    // the command if its id changes.
    a.user_event(commands::row(commands::Command::InsertTape).id);
    EXPECT_EQ(platform.notice(),
              (root / "notes.txt").string() + " is not a tap, tzx, pzx or csw tape");
    EXPECT_FALSE(a.session.spectrum()->tape);
    a.user_event(commands::row(commands::Command::InsertDisk).id);  // not the machine for it: no dialog
    EXPECT_EQ(platform.notice(), "Insert Disk puts a disk into a running Commodore 64's drive");

    platform.answers.push_back((root / "side-b.tap").string());
    a.user_event(commands::row(commands::Command::InsertTape).id);
    ASSERT_TRUE(a.session.spectrum()->tape);
    // An empty cursor means that no command is waiting to be typed. Opening the same kind of file
    // with Open leaves it at 0, ready to type.
    EXPECT_FALSE(a.session.script_cursor);  // no load command typed
    EXPECT_EQ(a.session.spectrum()->memory.read(0x8000), 0x77);
    // The tick count is unchanged, so the machine did not run on its own account while the tape
    // went in.
    EXPECT_EQ(a.session.ticks, ticks);
    EXPECT_EQ(a.config.recent.front(), (root / "side-b.tap").string());

    a.user_event("machine-c64");
    ASSERT_NE(a.session.c64(), nullptr);
    // Lets the C64 get on with its start before the disk goes in. The clock moves one frame period
    // each time, so that every redraw has a frame to run.
    for (int i = 0; i < 150; ++i) {
        platform.clock += window::FRAME_PERIOD;
        a.redraw();
    }
    platform.answers.push_back((root / "disk.d64").string());
    a.user_event(commands::row(commands::Command::InsertDisk).id);
    EXPECT_TRUE(a.session.c64()->drive8);
    EXPECT_FALSE(a.session.c64_start);  // nothing reset or typed
    // Address 0xC6 is where the C64 counts the characters waiting in its keyboard buffer. Zero
    // shows that no LOAD was typed for the disk.
    EXPECT_EQ(a.session.c64()->map.ram[0xC6], 0);
}

TEST_F(AppTest, AnOlderSettingsFileLoadsAndKeepsItsLines) {
    install_spectrum_roms();
    // The text is "model=128" and "basic=/b", with no machine, folder or recent files, which have
    // to fall back to their defaults.
    write(root / "settings" / "config.txt", {'m', 'o', 'd', 'e', 'l', '=', '1', '2', '8', '\n', 'b',
                                             'a', 's', 'i', 'c', '=', '/', 'b', '\n'});
    App& a = launch(AppConfig::load());
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_EQ(recent_labels(platform), std::vector<std::string>{"-No Recent Files"});
    write("game.tap", header_tap());
    a.files_dropped(std::vector<std::string>{(root / "game.tap").string()});
    const auto text = read(root / "settings" / "config.txt");
    // Opening a file rewrites the settings whole, in a fixed order. The machine is now spelled
    // out, the two old lines survive, and the folder and first recent file are new.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "machine=spectrum\nmodel=128\nbasic=/b\nopen_folder=" + root.string() +
                  "\nrecent1=" + (root / "game.tap").string() + "\n");
}

TEST_F(AppTest, AFileNamedAtStartOpensOnceTheWindowIsUp) {
    install_spectrum_roms();
    write("game.tap", header_tap());
    // Built by hand instead of with launch(), because open_at_start has to be set after the app is
    // made and before resumed() runs.
    app = std::make_unique<App>(window::make_app(session::Session::create(true), AppConfig{},
                                                 Speaker::silent(), MachineKind::Spectrum,
                                                 SpectrumModel::Model48, false, platform.clock));
    app->platform = &platform;
    app->open_at_start = (root / "game.tap").string();
    // Starts the machine first and opens the file after that, so the tape goes into a running
    // Spectrum.
    app->resumed();
    ASSERT_TRUE(app->started);
    EXPECT_TRUE(app->session.spectrum()->tape);
    // The request is used up once carried out, so the same file is not left waiting to be opened
    // again.
    EXPECT_FALSE(app->open_at_start);
    EXPECT_EQ(app->config.recent, std::vector<std::string>{(root / "game.tap").string()});
}

}  // namespace
}  // namespace tovrel::testing_app

namespace tovrel::testing_app {
namespace {

// The item of the last installed menu bar with that id.
const open_file::MenuItem* menu_item(const FakePlatform& platform, std::string_view id) {
    // Looks at the items directly in each menu and not inside submenus, and gives null when the id
    // is not there. The pointer leads into platform.menus, so the tests ask again after each event
    // that may install a new bar.
    for (const auto& menu : platform.menus) {
        for (const auto& item : menu.items) {
            if (item.id == id) {
                return &item;
            }
        }
    }
    return nullptr;
}

TEST_F(AppTest, MessagesShowInTheWindowUntilTheNextSuccess) {
    ::testing::internal::CaptureStderr();
    App& a = launch();  // no ROM anywhere
    // The same text goes to stderr and to the window; the window adds what to do about it on the
    // lines below.
    const std::string missing =
        "missing ROM spectrum-48.rom (set Settings \u2192 ROM Folder\u2026 or place files in "
        "roms/)";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrel: " + missing + "\n");
    EXPECT_TRUE(
        platform.notice().starts_with(missing + "\nChoose Settings \u2192 ROM Folder\u2026"));
    EXPECT_NE(platform.notice().find("opense-basic"), std::string::npos);

    // Choosing the folder that holds the ROM starts the machine; the message goes.
    install_spectrum_roms();
    platform.answers.push_back((root / "roms").string());
    // Setting the folder is enough to bring the machine up: the app tries again by itself, without
    // a separate start command.
    a.user_event("set-rom-folder");
    EXPECT_TRUE(a.started);
    EXPECT_EQ(platform.notice(), "");

    // A refused file is told in the window until dismissed, or until a file opens.
    write("notes.txt", {1, 2, 3});
    ::testing::internal::CaptureStderr();
    a.open_path((root / "notes.txt").string());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform.notice(), media::unknown_kind((root / "notes.txt").string()));
    a.dismiss_notice();
    EXPECT_EQ(platform.notice(), "");
    ::testing::internal::CaptureStderr();
    // The same file is refused once more, so that there is a message for the next successful open
    // to clear.
    a.open_path((root / "notes.txt").string());
    ::testing::internal::GetCapturedStderr();
    write("game.tap", header_tap());
    a.open_path((root / "game.tap").string());
    EXPECT_EQ(platform.notice(), "");
}

TEST_F(AppTest, EachSpectrumModelHasItsOwnRomAndCanGoBackToTheFolder) {
    install_spectrum_roms();
    App& a = launch();
    // Nothing to go back from yet: the item is enabled once a model has a ROM file of its own.
    EXPECT_FALSE(menu_item(platform, "spectrum-rom-folder")->enabled);
    auto big = opense();
    big.insert(big.end(), big.begin(), big.end());
    write("big.rom", big);

    // A 128K ROM chosen for the 48K: offered to the 128K; declined, nothing changes.
    platform.answers.push_back((root / "big.rom").string());
    a.user_event("set-spectrum-rom");
    EXPECT_EQ(platform.dialogs.back().title, "Spectrum 48K ROM");
    // No reply is queued for this question, and the fake then answers no. The second attempt
    // queues a yes.
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0], "big.rom is a 128K ROM. Use it as the Spectrum 128K ROM?");
    AppConfig only_the_folder;  // where the next ROM dialog opens
    only_the_folder.last_rom_folder = root.string();
    // Compares the whole settings, so a ROM path or model saved in spite of the refusal would show
    // up. The folder of the dialog is kept even so.
    EXPECT_EQ(AppConfig::load(), only_the_folder);
    // Accepted: it becomes the 128K's, and the 48K keeps the folder's.
    platform.answers.push_back((root / "big.rom").string());
    platform.replies.push_back(true);
    a.user_event("set-spectrum-rom");
    EXPECT_EQ(AppConfig::load().spectrum_128_rom, (root / "big.rom").string());
    // The ROM was chosen from the 48K's dialog but must not end up in its setting, or the 48K
    // would start with a ROM of the wrong size.
    EXPECT_FALSE(AppConfig::load().spectrum_rom);
    EXPECT_TRUE(menu_item(platform, "spectrum-128-rom-folder")->enabled);
    a.user_event("machine-128");
    EXPECT_TRUE(a.started);
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);

    // Back to the folder's file for the 128K.
    a.user_event("spectrum-128-rom-folder");
    EXPECT_FALSE(AppConfig::load().spectrum_128_rom);
    // With the path cleared, the menu has to be brought up to date as well, and the item is greyed
    // out again.
    EXPECT_FALSE(menu_item(platform, "spectrum-128-rom-folder")->enabled);

    // A file of no ROM's size is refused.
    write("odd.rom", std::vector<std::uint8_t>(4000, 0));
    platform.answers.push_back((root / "odd.rom").string());
    ::testing::internal::CaptureStderr();
    a.user_event("set-spectrum-128-rom");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: rom length 4000 is not a supported image\n");
    EXPECT_FALSE(AppConfig::load().spectrum_128_rom);
    // The two questions are those about big.rom. A file of 4000 bytes fits neither model, so there
    // is nothing to offer and it is refused outright.
    EXPECT_EQ(platform.questions.size(), 2u);
}

// A 128K ROM kept as two halves: its first half chosen in the dialog is the
// whole ROM, and the 128K runs it.
TEST_F(AppTest, A128KRomChosenAsItsFirstHalf) {
    install_spectrum_roms();
    App& a = launch();
    auto second = opense();
    second[0] ^= 0xFF;  // tells the halves apart
    write("halves/128-0.rom", opense());
    write("halves/128-1.rom", second);
    platform.answers.push_back((root / "halves" / "128-0.rom").string());
    a.user_event("set-spectrum-128-rom");
    // One half is 16 KB, the size of a 48K ROM, and would otherwise bring up the question of which
    // model it is for. Its neighbour 128-1.rom settles the matter.
    EXPECT_TRUE(platform.questions.empty());
    // The path of the first half alone is saved; the second is found from it when the ROM is
    // loaded.
    EXPECT_EQ(AppConfig::load().spectrum_128_rom, (root / "halves" / "128-0.rom").string());
    a.user_event("machine-128");
    ASSERT_TRUE(a.started);
    const auto* spectrum = a.session.spectrum();
    ASSERT_TRUE(spectrum->ports.has_128);
    EXPECT_EQ(spectrum->memory.rom[0], opense()[0]);
    // The second half begins at 16384, straight after the first. Its changed first byte proves
    // that the halves were joined in the right order and not one of them used twice.
    EXPECT_EQ(spectrum->memory.rom[16384], second[0]);
}

// Settings → C64 ROMs…: the three files at once, or a folder, each ROM told
// by its name or its bytes; the C64 waiting for them starts. A choice that
// cannot be told is refused and changes no ROM. Every ROM dialog opens in
// the folder the last one ended in.
TEST_F(AppTest, OneDialogSetsTheC64Roms) {
    AppConfig c64;
    c64.machine = MachineKind::C64;
    ::testing::internal::CaptureStderr();
    App& a = launch(c64);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.started);
    const auto fixture = [](const char* name) { return read(fs::path(TOVREL_FIXTURES) / name); };

    // Two files of unknown names and the same size: refused, nothing set.
    write("mine/first.bin", fixture("kernal.bin"));
    write("mine/second.bin", fixture("basic.bin"));
    write("mine/chargen-1.bin", fixture("chargen.bin"));
    const std::vector<std::string> unknown = {(root / "mine" / "first.bin").string(),
                                              (root / "mine" / "second.bin").string()};
    // picks holds a list of paths for one dialog, as this dialog takes several files or a folder;
    // answers holds a single path.
    platform.picks.push_back(unknown);
    ::testing::internal::CaptureStderr();
    a.user_event("set-c64-roms");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: " + unknown[0] +
                  ": an 8 KB ROM of no known revision; choose it together with the C64's other "
                  "ROMs, or name it kernal.rom or basic.rom\n");
    EXPECT_FALSE(a.started);
    AppConfig saved = AppConfig::load();
    // Nothing may be set by half: had one of the two files been guessed at, one of these paths
    // would be filled.
    EXPECT_FALSE(saved.kernal || saved.basic || saved.chargen);
    // The folder is remembered although the choice was refused, so the user comes back to the same
    // place to try again.
    EXPECT_EQ(saved.last_rom_folder, (root / "mine").string());

    // Named for what they are, the three at once: the C64 starts.
    fs::rename(root / "mine" / "second.bin", root / "mine" / "basic.rom");
    // first.bin still has a name that tells nothing. With the other 8 KB file now called
    // basic.rom, it can be told as the kernal by what is left.
    const std::vector<std::string> three = {(root / "mine" / "first.bin").string(),
                                            (root / "mine" / "basic.rom").string(),
                                            (root / "mine" / "chargen-1.bin").string()};
    platform.picks.push_back(three);
    a.user_event("set-c64-roms");
    EXPECT_EQ(platform.dialogs.back().folder, (root / "mine").string());
    EXPECT_TRUE(a.started);
    ASSERT_NE(a.session.c64(), nullptr);
    saved = AppConfig::load();
    EXPECT_EQ(saved.kernal, three[0]);
    EXPECT_EQ(saved.basic, three[1]);
    EXPECT_EQ(saved.chargen, three[2]);

    // A folder: what it holds replaces what was set; the ROM Folder dialog opens where this ended.
    write("set/kernal.rom", fixture("kernal.bin"));
    write("set/characters.bin", fixture("chargen.bin"));
    platform.picks.push_back({(root / "set").string()});
    a.user_event("set-c64-roms");
    saved = AppConfig::load();
    EXPECT_EQ(saved.kernal, (root / "set" / "kernal.rom").string());
    // The folder holds no BASIC ROM, so the path chosen before stays while the other two are
    // replaced.
    EXPECT_EQ(saved.basic, three[1]);
    EXPECT_EQ(saved.chargen, (root / "set" / "characters.bin").string());
    EXPECT_EQ(saved.last_rom_folder, (root / "set").string());
    a.user_event("set-rom-folder");
    EXPECT_EQ(platform.dialogs.back().kind, open_file::Dialog::Kind::PickFolder);
    EXPECT_EQ(platform.dialogs.back().folder, (root / "set").string());
}

// File → Open starts in the folder of the last file opened, with the filter
// last chosen; both are kept in the settings.
TEST_F(AppTest, OpenDialogKeepsItsFolderAndFilter) {
    install_spectrum_roms();
    App& a = launch();
    fs::create_directories(root / "games");
    write("games/game.sna", sna_48());
    platform.answers.push_back((root / "games" / "game.sna").string());
    // Filter 1 is the Spectrum's. The dialog that returns it still opened with filter 0 and no
    // folder, since a choice takes effect from the next one on.
    platform.filter_answer = 1;
    a.user_event("open");
    EXPECT_EQ(platform.dialogs.back().folder, "");
    EXPECT_EQ(platform.dialogs.back().filter, 0u);
    platform.filter_answer.reset();
    a.user_event("open");  // cancelled: nothing changes
    EXPECT_EQ(platform.dialogs.back().folder, (root / "games").string());
    EXPECT_EQ(platform.dialogs.back().filter, 1u);
    // Read after the cancelled dialog, so this also shows that cancelling did not overwrite the
    // folder or the filter.
    const AppConfig saved = config::load_from(config::config_file());
    EXPECT_EQ(saved.open_folder, (root / "games").string());
    EXPECT_EQ(saved.open_filter, 1);
    EXPECT_EQ(launch(saved).config.open_filter, 1);
}

TEST(OpenFile, ScreenshotNames) {
    const fs::path folder = fs::temp_directory_path() / "tovrel-screenshot-names";
    // The folder has a fixed name, so files left by an earlier run that broke off are cleared
    // first; they would shift the number.
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(open_file::screenshot_name(folder.string()), (folder / "tovrel-1.png").string());
    std::ofstream(folder / "tovrel-1.png") << "x";
    std::ofstream(folder / "tovrel-2.png") << "x";
    std::ofstream(folder / "tovrel-4.png") << "x";
    // The lowest free number is taken, not the one after the highest: with 1, 2 and 4 present the
    // gap at 3 is filled, and no existing picture is overwritten.
    EXPECT_EQ(open_file::screenshot_name(folder.string()), (folder / "tovrel-3.png").string());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tovrel::testing_app
