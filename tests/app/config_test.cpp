/*
 * Checks how settings are read, written and turned into a launch. The first tests work on strings
 * alone: parse_config makes an AppConfig of a text, format_config writes it back, and the round
 * trip must lose nothing. The ConfigFiles tests use the disk: where the settings file lives, what
 * a save leaves behind, and which ROM files a launch picks. Their fixture changes the working
 * folder and the environment, which belong to the whole process, so it puts both back and its
 * tests cannot run side by side in one process.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/rom_kinds.hpp"
#include "core/digest.hpp"

namespace tovrel::config {
namespace {

namespace fs = std::filesystem;

// Whole AppConfig values are compared, so a line that also changes a field other than its own
// fails here.
TEST(Config, ParseTable) {
    struct Case {
        const char* text;
        AppConfig want;
    };
    AppConfig m128;
    m128.model = SpectrumModel::Model128;
    AppConfig c64;
    c64.machine = MachineKind::C64;
    // The value holds an equals sign itself: a line is split at its first one only.
    AppConfig kernal_ab;
    kernal_ab.kernal = "/a=b";
    AppConfig all;
    all.rom_folder = "/r";
    all.spectrum_rom = "/s.rom";
    all.spectrum_128_rom = "/s128.rom";
    all.kernal = "/k";
    all.basic = "/b";
    all.chargen = "/c";
    // Keys are case-sensitive, blanks around key and value are trimmed, CR LF ends a line as LF
    // does, and the last line needs no line end. An empty path leaves the setting unset, and of
    // two paths for one key the later wins. A single byte that is not UTF-8 discards the whole
    // text, including the valid machine=c64 before it.
    const Case cases[] = {
        {"", AppConfig{}},
        {"  model  =  128  \n", m128},
        {"model=128\nmodel=128K\n", m128},
        {"model=128\r\nmachine=c64\r\nmachine=C64\r\n",
         [] {
             AppConfig c;
             c.model = SpectrumModel::Model128;
             c.machine = MachineKind::C64;
             return c;
         }()},
        {"machine=c64", c64},
        {"Machine=c64\n", AppConfig{}},
        {"kernal=\nkernal =   \n", AppConfig{}},
        {"# kernal=/x\n  #machine=c64\nnonsense\n", AppConfig{}},
        {"kernal=/a=b\n", kernal_ab},
        {"\xC2\xA0kernal=/a=b\xE2\x80\x83\n", kernal_ab},  // Unicode blanks trimmed
        {"kernal=/old\nkernal=/a=b\n", kernal_ab},
        {"rom_folder=/r\nspectrum_rom=/s.rom\nkernal=/k\nbasic=/b\nchargen=/c\nother=1\n"
         "spectrum_128_rom=/s128.rom\n",
         all},
        {"machine=c64\n\xFF\n", AppConfig{}},  // not UTF-8: defaults
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_config(c.text), c.want);
    }
}

TEST(Config, FormatAndRoundTrip) {
    AppConfig settings;
    settings.model = SpectrumModel::Model128;
    settings.rom_folder = "/r";
    // The machine is written although it is the default; paths that are not set get no line.
    EXPECT_EQ(format_config(settings), "machine=spectrum\nmodel=128\nrom_folder=/r\n");
    settings.machine = MachineKind::C64;
    settings.chargen = "/c";
    settings.spectrum_rom = "/s";
    settings.spectrum_128_rom = "/s128";
    EXPECT_EQ(format_config(settings),
              "machine=c64\nmodel=128\nrom_folder=/r\nspectrum_rom=/s\n"
              "spectrum_128_rom=/s128\nchargen=/c\n");
    EXPECT_EQ(parse_config(format_config(settings)), settings);

    // The recent files follow the older lines, which stay as they were.
    const std::string older = format_config(settings);
    settings.recent = {"/g/new.tap", "/g/old.sna"};
    // Entries are numbered from 1 in list order, newest first. Comparing with `older` plus the new
    // lines shows that nothing before them moved.
    EXPECT_EQ(format_config(settings), older + "recent1=/g/new.tap\nrecent2=/g/old.sna\n");
    EXPECT_EQ(parse_config(format_config(settings)), settings);

    // Where the ROM dialogs open follows the other folders; a file without it reads as before.
    settings.recent.clear();
    settings.last_rom_folder = "/mine/roms";
    EXPECT_EQ(format_config(settings), older + "last_rom_folder=/mine/roms\n");
    EXPECT_EQ(parse_config(format_config(settings)), settings);
    EXPECT_FALSE(parse_config(older).last_rom_folder);
}

// Every key of the table written once for settings away from their defaults,
// in the table's order, and read back to the same settings; the defaults write
// only the machine and the model.
TEST(Config, EveryKeyRoundTripsThroughTheTable) {
    EXPECT_EQ(format_config(AppConfig{}), "machine=spectrum\nmodel=48\n");
    AppConfig settings;
    settings.machine = MachineKind::C64;
    settings.model = SpectrumModel::Model128;
    for (std::optional<std::string>* path :
         {&settings.rom_folder, &settings.spectrum_rom, &settings.spectrum_128_rom,
          &settings.kernal, &settings.basic, &settings.chargen, &settings.open_folder,
          &settings.last_rom_folder, &settings.documents_folder}) {
        *path = "/p" + std::to_string(path - &settings.rom_folder);
    }
    settings.recent = {"/g/a.tap", "/g/b.sna"};
    settings.joystick_port = 1;
    settings.keyboard_joystick = true;
    settings.spectrum_keyboard_joystick = false;
    settings.spectrum_joystick = spectrum::io::Joystick::Sinclair2;
    settings.integer_scaling = true;
    settings.border = BorderSize::None;
    settings.volume = 25;
    settings.mute = true;
    settings.loading_sound = true;
    settings.symbolic_typing = true;
    settings.issue_2_keyboard = true;
    // A default modifier is not written, so the value must differ from DEFAULT_SHORTCUT_MODIFIER,
    // or the loop below would miss its line.
    settings.shortcut_modifier = ShortcutModifier::Ctrl == DEFAULT_SHORTCUT_MODIFIER
                                     ? ShortcutModifier::Super
                                     : ShortcutModifier::Ctrl;
    settings.open_filter = 3;
    settings.resume = true;
    const std::string text = format_config(settings);
    std::size_t at = 0;
    for (const Setting& setting : settings_keys()) {
        SCOPED_TRACE(setting.key);
        // The line feed in front ties the key to the start of a line: without it "rom_folder="
        // would also match inside "last_rom_folder=". The text gets one in front as well, so that
        // its first line can match.
        const std::string line = "\n" + std::string(setting.key) + "=";
        const std::size_t found = ("\n" + text).find(line);
        ASSERT_NE(found, std::string::npos);
        // The first key is found at 0, where `at` also starts, hence "greater or equal".
        EXPECT_GE(found, at);  // in the table's order
        EXPECT_EQ(("\n" + text).find(line, found + 1), std::string::npos);
        at = found;
        // The key alone brings its setting back.
        AppConfig one;
        // `found` counts in the text with a line feed put in front, which makes it the offset of
        // the key itself in `text`. For "machine=c64", found is 0 and line has 9 characters, so
        // the value starts at 8; the line ends at 11, which leaves 3 characters, "c64".
        const std::size_t end = text.find('\n', found);
        setting.read(one, text.substr(found + line.size() - 1, end - (found + line.size() - 1)));
        // Comparing what each writes, not a field, lets the loop work without knowing which member
        // the key belongs to.
        EXPECT_EQ(setting.write(one), setting.write(settings));
    }
    EXPECT_TRUE(text.ends_with("recent1=/g/a.tap\nrecent2=/g/b.sna\n"));
    EXPECT_EQ(parse_config(text), settings);
    // Only "on" switches it on; "yes" leaves the default, off.
    EXPECT_TRUE(parse_config("loading_sound=on\n").loading_sound);
    EXPECT_FALSE(parse_config("loading_sound=yes\n").loading_sound);
}

// A folder or ROM path that cannot be one line is left out, so it cannot
// write settings of its own.
TEST(Config, PathsWithControlCharactersAreNotWritten) {
    for (const char* path :
         {"/games\nmachine=c64", "/games\rmodel=128", "/tab\there", "/del\x7F"}) {
        SCOPED_TRACE(path);
        AppConfig settings;
        settings.open_folder = path;
        settings.rom_folder = path;
        settings.kernal = "/roms/kernal.rom";
        // The two bad paths disappear without stopping the rest: the kernal line is still written.
        EXPECT_EQ(format_config(settings), "machine=spectrum\nmodel=48\nkernal=/roms/kernal.rom\n");
        const AppConfig back = parse_config(format_config(settings));
        EXPECT_EQ(back.machine, MachineKind::Spectrum);
        EXPECT_FALSE(back.open_folder);
    }
    // Nor is one read: what is read is what is written back.
    const std::string with_nul("rom_folder=/roms\0\0x\nkernal=/k.rom\n", 34);
    // The text above is given its length, 34, because a plain C string would end at the first NUL:
    // 20 characters up to the first line feed and 14 for the kernal line. The line with the NULs
    // is dropped and the one after it still counts.
    const AppConfig read = parse_config(with_nul);
    EXPECT_FALSE(read.rom_folder);
    EXPECT_EQ(read.kernal, "/k.rom");
    EXPECT_EQ(parse_config(format_config(read)), read);
}

TEST(Config, JoystickKeys) {
    // The port is 2 and the keyboard joystick off unless the file says otherwise. Port 3 and "yes"
    // are not known values and give those defaults, and a later valid line replaces an earlier
    // one.
    const struct {
        const char* text;
        std::uint8_t port;
        bool keyboard;
    } cases[] = {
        {"", 2, false},
        {"joystick_port=1\nkeyboard_joystick=on\n", 1, true},
        {"joystick_port=3\nkeyboard_joystick=yes\n", 2, false},
        {"joystick_port=1\njoystick_port=2\nkeyboard_joystick=on\nkeyboard_joystick=off\n", 2,
         false},
    };
    for (const auto& c : cases) {
        const AppConfig settings = parse_config(c.text);
        // The C64's two keys must leave the Spectrum's joystick type alone.
        EXPECT_EQ(settings.spectrum_joystick, spectrum::io::Joystick::Kempston);
        EXPECT_EQ(settings.joystick_port, c.port) << c.text;
        EXPECT_EQ(settings.keyboard_joystick, c.keyboard) << c.text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << c.text;
    }
}

// The Spectrum's keyboard joystick: not chosen unless the file says on or off.
TEST(Config, SpectrumKeyboardJoystickKey) {
    // The setting has three states: on, off and not chosen. An unknown value does not count as a
    // choice, so "off" followed by "yes" stays off.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"", std::nullopt},
        {"keyboard_joystick=on\n", std::nullopt},  // the C64's
        {"spectrum_keyboard_joystick=on\n", true},
        {"spectrum_keyboard_joystick=off\n", false},
        {"spectrum_keyboard_joystick=auto\n", std::nullopt},
        {"spectrum_keyboard_joystick=off\nspectrum_keyboard_joystick=yes\n", false},
    };
    for (const auto& [text, chosen] : cases) {
        const AppConfig settings = parse_config(text);
        EXPECT_EQ(settings.spectrum_keyboard_joystick, chosen) << text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << text;
    }
    AppConfig settings;
    // One row for each outcome: the stored choice, symbolic typing, whether a gamepad is present,
    // and the answer expected.
    const struct {
        std::optional<bool> chosen;
        bool symbolic;
        bool gamepad;
        bool on;
    } rule[] = {
        {std::nullopt, false, false, true}, {std::nullopt, false, true, false},
        {std::nullopt, true, false, false}, {true, true, true, true},
        {false, false, false, false},
    };
    // Without a choice the keyboard joystick is on only while symbolic typing is off and no
    // gamepad is there. A choice overrides both: the fourth row is on in spite of them, the last
    // is off with neither. The C64's answer must stay false throughout, whatever the Spectrum's
    // setting.
    for (const auto& r : rule) {
        settings.spectrum_keyboard_joystick = r.chosen;
        settings.symbolic_typing = r.symbolic;
        EXPECT_EQ(settings.keyboard_joystick_on(MachineKind::Spectrum, r.gamepad), r.on);
        EXPECT_FALSE(settings.keyboard_joystick_on(MachineKind::C64, r.gamepad));
    }
}

TEST(Config, SpectrumJoystickKey) {
    using spectrum::io::Joystick;
    // Naming the default is a real choice: "kempston" after "cursor" brings Kempston back. A name
    // that is not known, such as "protek", gives Kempston too.
    const std::pair<const char*, Joystick> cases[] = {
        {"", Joystick::Kempston},
        {"spectrum_joystick=sinclair1\n", Joystick::Sinclair1},
        {"spectrum_joystick=sinclair2\n", Joystick::Sinclair2},
        {"spectrum_joystick=cursor\n", Joystick::Cursor},
        {"spectrum_joystick=cursor\nspectrum_joystick=kempston\n", Joystick::Kempston},
        {"spectrum_joystick=protek\n", Joystick::Kempston},
    };
    for (const auto& [text, type] : cases) {
        const AppConfig settings = parse_config(text);
        EXPECT_EQ(settings.spectrum_joystick, type) << text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << text;
    }
}

TEST(Config, KeyboardIssueKey) {
    // Only 2 turns the setting on. A later 3 turns it off again, and 1 leaves it off.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"keyboard_issue=2\n", true},
        {"keyboard_issue=3\n", false},
        {"keyboard_issue=2\nkeyboard_issue=3\n", false},
        {"keyboard_issue=1\n", false},
        {"keyboard_issue=2 \n", true},  // values are trimmed as every other
    };
    for (const auto& [text, issue_2] : cases) {
        const AppConfig settings = parse_config(text);
        EXPECT_EQ(settings.issue_2_keyboard, issue_2) << text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << text;
    }
}

TEST(Config, VolumeAndMuteKeys) {
    // An empty volume after volume=60 gives 100, not 60: a value that cannot be read puts the
    // volume back to its default. Compare the border below, where an unknown word leaves the
    // earlier choice standing.
    const struct {
        const char* text;
        std::uint8_t volume;
        bool mute;
    } cases[] = {
        {"", 100, false},
        {"volume=25\nmute=on\n", 25, true},
        {"volume=75\nmute=off\n", 75, false},
        {"volume=60\nvolume=\nmute=yes\n", 100, false},
    };
    for (const auto& c : cases) {
        const AppConfig settings = parse_config(c.text);
        EXPECT_EQ(settings.volume, c.volume) << c.text;
        EXPECT_EQ(settings.mute, c.mute) << c.text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << c.text;
    }
}

TEST(Config, ViewKeys) {
    const struct {
        const char* text;
        BorderSize border;
        bool integer;
        // The default lets rows that are not about symbolic typing leave this field out.
        bool symbolic = false;
    } cases[] = {
        {"", BorderSize::Full, false},
        {"border=normal\ninteger_scaling=on\n", BorderSize::Normal, true},
        {"border=none\n", BorderSize::None, false},
        {"border=none\nborder=wide\ninteger_scaling=yes\n", BorderSize::None, false},
        {"symbolic_typing=on\n", BorderSize::Full, false, true},
        {"symbolic_typing=yes\n", BorderSize::Full, false},
    };
    // "wide" after "none" is ignored and the border stays None; "yes" switches on neither integer
    // scaling nor symbolic typing.
    for (const auto& c : cases) {
        const AppConfig settings = parse_config(c.text);
        EXPECT_EQ(settings.border, c.border) << c.text;
        EXPECT_EQ(settings.integer_scaling, c.integer) << c.text;
        EXPECT_EQ(settings.symbolic_typing, c.symbolic) << c.text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << c.text;
    }
}

TEST(Config, ResumeAndDocumentsKeys) {
    // An empty documents_folder means no folder is set, not a folder with an empty name. Resume
    // follows the last line and needs exactly "on".
    const struct {
        const char* text;
        bool resume;
        std::optional<std::string> documents;
    } cases[] = {
        {"", false, std::nullopt},
        {"resume=on\ndocuments_folder=/data/Tovrel\n", true, "/data/Tovrel"},
        {"resume=on\nresume=off\n", false, std::nullopt},
        {"resume=yes\ndocuments_folder=\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const AppConfig settings = parse_config(c.text);
        EXPECT_EQ(settings.resume, c.resume) << c.text;
        EXPECT_EQ(settings.documents_folder, c.documents) << c.text;
        EXPECT_EQ(parse_config(format_config(settings)), settings) << c.text;
    }
}

TEST(Config, ShortcutModifier) {
    // Values are trimmed but case-sensitive, so "Super" is unknown. An unknown word puts the
    // modifier back to Alt even after a valid "ctrl".
    const std::pair<const char*, ShortcutModifier> cases[] = {
        {"", ShortcutModifier::Alt},  // a file from before the setting
        {"shortcut_modifier=alt\n", ShortcutModifier::Alt},
        {"shortcut_modifier=super\n", ShortcutModifier::Super},
        {"shortcut_modifier= ctrl \n", ShortcutModifier::Ctrl},
        {"shortcut_modifier=ctrl\nshortcut_modifier=meta\n", ShortcutModifier::Alt},
        {"shortcut_modifier=Super\n", ShortcutModifier::Alt},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        const AppConfig settings = parse_config(text);
        EXPECT_EQ(settings.shortcut_modifier, want);
        EXPECT_EQ(parse_config(format_config(settings)), settings);
    }
    // The default is not written, so older versions read the file as before.
    EXPECT_EQ(format_config(AppConfig{}).find("shortcut_modifier"), std::string::npos);
    AppConfig super;
    // A modifier other than the default does get its line.
    super.shortcut_modifier = ShortcutModifier::Super;
    EXPECT_NE(format_config(super).find("shortcut_modifier=super\n"), std::string::npos);
}

TEST(Config, RecentKeys) {
    // The number decides the order, not the place of the line. Gaps close up, a path that is
    // already in the list is dropped at its second number, and the later of two lines with one
    // number wins. Only 1 to 10 count, written without a leading zero; recent0, recent11 and
    // recent01 are ignored.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"machine=c64\nmodel=128\n", {}},  // a file from before the list
        {"recent2=/b.tap\nrecent1=/a.sna\n", {"/a.sna", "/b.tap"}},
        {"recent1=/a.sna\nrecent4=/c.prg\nrecent3=/a.sna\n", {"/a.sna", "/c.prg"}},
        {"recent1=/old\nrecent1= /new \nrecent10=/z\n", {"/new", "/z"}},
        {"recent0=/x\nrecent11=/x\nRecent1=/x\nrecent=/x\nrecent01=/x\n", {}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_config(text).recent, want);
    }
}

TEST(Config, AddRecentKeepsTenNewestFirstWithoutRepeats) {
    std::vector<std::string> recent;
    // Twelve paths go into a list of ten, so /f1 and /f2, the oldest, fall out and /f12 down to
    // /f3 remain.
    for (int i = 1; i <= 12; ++i) {
        add_recent(recent, "/f" + std::to_string(i));
    }
    // /f5 is in the list already: it moves to the front instead of appearing twice, and nothing
    // else is pushed out.
    add_recent(recent, "/f5");
    EXPECT_EQ(recent, (std::vector<std::string>{"/f5", "/f12", "/f11", "/f10", "/f9", "/f8", "/f7",
                                                "/f6", "/f4", "/f3"}));
    // Paths the settings file would not give back as they are stay out.
    const std::vector<std::string> kept = recent;
    // Blanks at either end would be trimmed on reading, a line break would start another setting,
    // and a byte that is not UTF-8 would cost the whole file, as ParseTable shows.
    for (const char* path :
         {"", "/a\nmachine=c64.tap", "/a\r.tap", " /lead.tap", "/trail.tap ", "/\xFF.tap"}) {
        add_recent(recent, path);
        EXPECT_EQ(recent, kept) << path;
    }
}

// Runs each test in its own empty working folder with a controlled environment.
class ConfigFiles : public testing::Test {
  protected:
    // Leaves the test in an empty folder, with settings under root/settings and no fallback ROM.
    // HOME and XDG_CONFIG_HOME are saved here but not changed; the test that sets them relies on
    // TearDown to restore them.
    void SetUp() override {
        saved_cwd = fs::current_path();
        root = fs::temp_directory_path() / ("tovrel-config-" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder under the same process number, and its
        // files would spoil the discovery tests.
        fs::remove_all(root);
        fs::create_directories(root);
        fs::current_path(root);
        for (const char* name :
             {"TOVREL_CONFIG_DIR", "HOME", "XDG_CONFIG_HOME", "TOVREL_FALLBACK_ROM"}) {
            const char* value = std::getenv(name);
            // nullopt records a variable that was not set, which differs from one set to "":
            // SettingsFolderRules expects different folders for the two. The value is copied
            // because a later setenv may overwrite what getenv points to.
            saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("TOVREL_CONFIG_DIR", (root / "settings").c_str(), 1);
        ::setenv("TOVREL_FALLBACK_ROM", "", 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_env) {
            // A variable that was not set before is removed again, not set to an empty string.
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
        // The working folder is inside what is about to be deleted, so it has to be left first.
        fs::current_path(saved_cwd);
        fs::remove_all(root);
    }
    // Makes a one-byte file and the folders above it. That is enough wherever a ROM is found by
    // its name, since finding it does not check the contents.
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path saved_cwd;
    fs::path root;
    // The names are string literals from SetUp, so the bare pointers stay valid until TearDown.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_env;
};

TEST_F(ConfigFiles, SettingsFolderRules) {
    const fs::path home = root / "home";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    // TOVREL_CONFIG_DIR comes before both HOME and XDG_CONFIG_HOME, which are set here as well.
    EXPECT_EQ(config_dir(), root / "settings");
    ::setenv("TOVREL_CONFIG_DIR", "", 1);
    // Set but empty means the working folder, which gives a bare relative name.
    EXPECT_EQ(config_file(), fs::path("config.txt"));
    ::unsetenv("TOVREL_CONFIG_DIR");
    // Linux: the XDG folder, or ~/.config; a relative XDG_CONFIG_HOME does not count.
    EXPECT_EQ(config_dir(), fs::path("/xdg/tovrel"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(config_dir(), home / ".config" / "tovrel");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(config_dir(), home / ".config" / "tovrel");
    // A settings file where earlier versions kept it stays in use.
    touch(home / "Library" / "Application Support" / "Tovrel" / "config.txt");
    // The choice depends on this file existing, so the checks of the XDG rules had to come before
    // it was made.
    EXPECT_EQ(config_dir(), home / "Library" / "Application Support" / "Tovrel");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    // The earlier file wins even over an absolute XDG_CONFIG_HOME.
    EXPECT_EQ(config_dir(), home / "Library" / "Application Support" / "Tovrel");
    ::unsetenv("HOME");
    // Without HOME the earlier place cannot be worked out, so the XDG folder is used although the
    // old file still exists.
    EXPECT_EQ(config_dir(), fs::path("/xdg/tovrel"));
    ::unsetenv("XDG_CONFIG_HOME");
    // With none of the three variables set, what remains is a folder relative to the working
    // folder.
    EXPECT_EQ(config_dir(), fs::path("Tovrel"));
}

TEST_F(ConfigFiles, SaveCreatesFoldersAndLoadReadsBack) {
    EXPECT_EQ(AppConfig::load(), AppConfig{});  // no file: defaults
    ::setenv("TOVREL_CONFIG_DIR", (root / "a" / "b" / "c").c_str(), 1);
    AppConfig settings;
    settings.machine = MachineKind::C64;
    settings.model = SpectrumModel::Model128;
    settings.kernal = "/k.rom";
    // save returns an error text or nothing, so nullopt is success. None of a, b and c existed
    // before the call.
    ASSERT_EQ(settings.save(), std::nullopt);
    EXPECT_EQ(read(root / "a/b/c/config.txt"), "machine=c64\nmodel=128\nkernal=/k.rom\n");
    EXPECT_EQ(AppConfig::load(), settings);
    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "a/b/c"), fs::directory_iterator{}), 1);
    struct stat info {};
    ASSERT_EQ(::stat((root / "a/b/c/config.txt").c_str(), &info), 0);
    // The mask can only be read by setting another, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The file must get the permissions of any newly created file: with a mask of 022 that is
    // 0644. A temporary made by mkstemp and simply renamed would keep 0600 and fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST_F(ConfigFiles, SaveFailuresNameFolderOrFile) {
    touch(root / "blocker");
    // A plain file stands where a folder is needed, so creating the folders fails and the message
    // names the folder, not config.txt.
    EXPECT_EQ(save_to(root / "blocker" / "sub" / "config.txt", AppConfig{}),
              (root / "blocker" / "sub").string() + ": Not a directory (os error 20)");
    // Writing the file fails: the file is named and nothing is left beside it. Both
    // cases fail for root too, which file permissions would not.
    fs::create_directories(root / "w" / "config.txt");  // a folder where the file goes
    // Names are limited to 255 bytes on the usual Linux file systems: 250 fit, but not with a
    // longer ending added for the temporary.
    const std::string long_name(250, 'c');              // room for the name, not its temporary
    const std::pair<fs::path, std::string> cases[] = {
        {root / "w" / "config.txt", "Is a directory (os error 21)"},
        {root / "w" / long_name, "File name too long (os error 36)"},
    };
    AppConfig c64;
    c64.machine = MachineKind::C64;
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(save_to(path, c64), path.string() + ": " + text);
        // After the failed save there is still nothing readable at the path, and loading gives the
        // defaults, not an error.
        EXPECT_EQ(load_from(path), AppConfig{});
    }
    // The one entry left is the folder named config.txt; neither failure left a temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "w"), fs::directory_iterator{}), 1);
}

TEST_F(ConfigFiles, DiscoveryOrderAndExplicitFiles) {
    // ROMs are added from the last place searched to the first: the settings folder's roms, then
    // roms/ in the working folder, then the chosen ROM folder. The earlier files stay, so each new
    // result shows that its place comes before the others.
    AppConfig settings;
    EXPECT_EQ(settings.to_launch().error(),
              "missing ROM spectrum-48.rom (set Settings \u2192 ROM Folder\u2026 or place files in "
              "roms/)");
    touch(root / "settings" / "roms" / "spectrum-48.rom");
    EXPECT_EQ(settings.to_launch()->rom, (root / "settings" / "roms" / "spectrum-48.rom").string());
    touch(root / "roms" / "spectrum-48.rom");
    // Found relative to the working folder, and the path is passed on in that form.
    EXPECT_EQ(settings.to_launch()->rom, "roms/spectrum-48.rom");
    settings.rom_folder = (root / "mine").string();
    touch(root / "mine" / "spectrum-48.rom");
    EXPECT_EQ(settings.to_launch()->rom, (root / "mine" / "spectrum-48.rom").string());

    // An explicit file that no longer exists falls back to discovery, unchanged in the settings.
    settings.spectrum_rom = (root / "deleted.rom").string();
    // The explicit path is passed over, not reported as an error, and the setting keeps it, so the
    // file is used again once it is back.
    EXPECT_EQ(settings.to_launch()->rom, (root / "mine" / "spectrum-48.rom").string());
    EXPECT_EQ(settings.spectrum_rom, (root / "deleted.rom").string());
    // Each model has its own explicit file; a folder is not a file.
    touch(root / "48.rom");
    touch(root / "128.rom");
    settings.spectrum_rom = (root / "48.rom").string();
    settings.spectrum_128_rom = (root / "128.rom").string();
    EXPECT_EQ(settings.to_launch()->rom, (root / "48.rom").string());
    settings.model = SpectrumModel::Model128;
    Launch launch = settings.to_launch().value();
    EXPECT_EQ(launch.rom, (root / "128.rom").string());
    EXPECT_EQ(launch.model, SpectrumModel::Model128);
    // A folder given as the 128K file does not count. Discovery then finds nothing either, because
    // 128.rom lies directly in root, which is not one of the places searched.
    settings.spectrum_128_rom = root.string();
    // The first 29 characters are "missing ROM spectrum-128.rom " with the blank; the advice that
    // follows is left out of the comparison.
    EXPECT_EQ(settings.to_launch().error().substr(0, 29), "missing ROM spectrum-128.rom ");
    EXPECT_TRUE(missing_rom_help(settings.to_launch().error())
                    .starts_with("Choose Settings \u2192 ROM Folder\u2026"));
    // The help text is for missing ROMs only; any other error gets an empty string.
    EXPECT_EQ(missing_rom_help("rom length 1 is not a supported image"), "");
}

// A ROM folder is searched for the other names ROM files go by, this
// system's own name first, and for revision-numbered names in name order.
TEST_F(ConfigFiles, RomFoldersAreSearchedForTheUsualOtherNames) {
    struct Case {
        std::string_view rom;
        std::vector<std::string> files;  // in the folder
        std::string found;               // "" for none
    };
    // Besides the plain aliases: a 48K name never serves the 128K, the system's own name wins over
    // an alias, and of two numbered kernals -02 comes before -03 though it is created second.
    // "kernal" without an extension counts, while charset.txt is no name for the character ROM.
    const Case cases[] = {
        {SPECTRUM_48_ROM, {"48.rom"}, "48.rom"},
        {SPECTRUM_48_ROM, {"zx48.rom", "spectrum-48.rom"}, "spectrum-48.rom"},
        {SPECTRUM_128_ROM, {"128.rom"}, "128.rom"},
        {SPECTRUM_128_ROM, {"48.rom"}, ""},
        {C64_KERNAL_ROM, {"kernal-901227-03.bin", "kernal-901227-02.bin"}, "kernal-901227-02.bin"},
        {C64_KERNAL_ROM, {"kernal"}, "kernal"},
        {C64_BASIC_ROM, {"basic-901226-01.bin"}, "basic-901226-01.bin"},
        {C64_CHARGEN_ROM, {"characters-901225-01.bin"}, "characters-901225-01.bin"},
        {C64_CHARGEN_ROM, {"chargen.rom", "characters.bin"}, "chargen.rom"},
        {C64_CHARGEN_ROM, {"kernal.rom", "charset.txt"}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case, so that files of an earlier one cannot be found.
        const fs::path folder = root / ("folder" + std::to_string(n++));
        SCOPED_TRACE(folder.filename().string());
        fs::create_directories(folder);
        for (const std::string& file : c.files) {
            touch(folder / file);
        }
        const auto found = discover_rom(c.rom, folder.string());
        if (c.found.empty()) {
            EXPECT_FALSE(found);
        } else {
            EXPECT_EQ(found, (folder / c.found).string());
        }
    }
}

// A folder file whose name says nothing is found by its bytes, when the
// table of revisions knows them; only files of the ROM's size are read.
TEST_F(ConfigFiles, RomFoldersAreSearchedByContent) {
    // The bytes depend on the seed at every position, so two files of one size but different seeds
    // have different digests.
    const auto pattern = [](std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
        }
        return bytes;
    };
    const auto put = [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const auto known = pattern(16384, 1);
    // A table made up for the test stands in for the real revisions, so no real ROM is needed. It
    // holds one entry for each of two kinds, to show that kinds are kept apart.
    const rom_kinds::Revision table[] = {{SPECTRUM_48_ROM, digest::of(known), "known"},
                                         {C64_CHARGEN_ROM, digest::of(pattern(4096, 3)), "c"}};
    const fs::path folder = root / "collection";
    put(folder / "a-drive.bin", pattern(16384, 2));  // the size, not the bytes
    put(folder / "m-sinclair.bin", known);
    put(folder / "z-copy.bin", known);
    put(folder / "chars.bin", pattern(4096, 3));
    const rom_kinds::Kind& k48 = *rom_kinds::kind_of(SPECTRUM_48_ROM);
    // a-drive.bin comes first by name and has the right size but other bytes. m-sinclair.bin and
    // z-copy.bin both match, and the first by name is taken.
    EXPECT_EQ(rom_kinds::in_folder(folder, k48, table), folder / "m-sinclair.bin");
    EXPECT_EQ(rom_kinds::in_folder(folder, k48), std::nullopt);  // the real revisions only
    // A digest of another kind's table entry is not this kind's.
    EXPECT_EQ(rom_kinds::in_folder(folder, *rom_kinds::kind_of(SPECTRUM_128_ROM), table),
              std::nullopt);
    EXPECT_EQ(rom_kinds::in_folder(folder, *rom_kinds::kind_of(C64_CHARGEN_ROM), table),
              folder / "chars.bin");
    // A name still comes first.
    put(folder / "zx48.rom", pattern(16384, 9));
    // The new file's bytes match no entry, yet its name is enough to put it ahead of the file
    // recognised by its digest.
    EXPECT_EQ(rom_kinds::in_folder(folder, k48, table), folder / "zx48.rom");

    const auto found = rom_kinds::recognise(known, table);
    ASSERT_TRUE(found);
    // The very entry that kind_of returns is expected, not an equal copy.
    EXPECT_EQ(found->kind, &k48);
    EXPECT_EQ(found->revision, "known");
    std::vector<std::uint8_t> longer = known;
    longer.push_back(0);
    // One byte more than the known ROM is enough to refuse it, although the first 16384 match.
    EXPECT_FALSE(rom_kinds::recognise(longer, table));
    EXPECT_FALSE(rom_kinds::recognise(pattern(16384, 2), table));
}

// A 128K ROM as its two 16 KB halves: found as the pair, read joined, refused
// with the reason when a half is of another size or missing.
TEST_F(ConfigFiles, A128KRomInTwoHalves) {
    const auto put = [](const fs::path& path, std::size_t size, std::uint8_t value) {
        fs::create_directories(path.parent_path());
        const std::vector<char> bytes(size, static_cast<char>(value));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    };
    const fs::path folder = root / "halves";
    put(folder / "128-0.rom", 16384, 0xAA);
    EXPECT_FALSE(discover_rom(SPECTRUM_128_ROM, folder.string()));  // one half is none
    put(folder / "128-1.rom", 16384, 0x55);
    const auto found = discover_rom(SPECTRUM_128_ROM, folder.string());
    // The pair is known by the path of its first half alone; rom_kinds::read looks for the second
    // beside it.
    ASSERT_EQ(found, (folder / "128-0.rom").string());
    // Each half has the size of a 48K ROM but must not be offered as one.
    EXPECT_FALSE(discover_rom(SPECTRUM_48_ROM, folder.string()));
    const auto rom = rom_kinds::read(*found);
    ASSERT_TRUE(rom) << rom.error();
    ASSERT_EQ(rom->size(), 32768u);
    // The bytes on both sides of the join: 16383 is the last of 128-0.rom and 16384 the first of
    // 128-1.rom, so halves joined in the wrong order would fail.
    EXPECT_EQ((*rom)[16383], 0xAA);
    EXPECT_EQ((*rom)[16384], 0x55);
    AppConfig settings;
    settings.model = SpectrumModel::Model128;
    settings.rom_folder = folder.string();
    // The launch carries the first half's path too, so whoever loads it has to go through
    // rom_kinds::read to get all 32 KB.
    EXPECT_EQ(settings.to_launch()->rom, *found);

    put(folder / "128-1.rom", 16000, 0x55);
    // The message names the half that is wrong, not the path that was asked for.
    EXPECT_EQ(rom_kinds::read(*found).error(),
              (folder / "128-1.rom").string() +
                  " is 16000 bytes: each half of the 128K ROM (128-0.rom, 128-1.rom) is 16384");
    put(folder / "128-0.rom", 32768, 0xAA);
    // Both halves now have a wrong size, and the first is the one reported.
    EXPECT_TRUE(rom_kinds::read(*found).error().starts_with((folder / "128-0.rom").string() +
                                                            " is 32768 bytes: "));
    fs::remove(folder / "128-1.rom");
    // 128-0.rom is still 32768 bytes long, yet the message is about the absent second half: a
    // missing file is reported before a wrong size.
    EXPECT_EQ(rom_kinds::read(*found).error(),
              (folder / "128-1.rom").string() +
                  ": No such file or directory (os error 2) (the second half of the 128K ROM)");
    // Any other file is read as it is.
    put(folder / "128-1.rom", 100, 1);
    // The second half asked for by its own name is an ordinary file, with no pairing and no size
    // check.
    EXPECT_EQ(rom_kinds::read((folder / "128-1.rom").string())->size(), 100u);
}

// With no 48K ROM anywhere, the 48K runs the fallback ROM (OpenSE's, or the
// file TOVREL_FALLBACK_ROM names; empty: none); never the 128K.
TEST_F(ConfigFiles, The48KFallsBackOnTheInstalledRom) {
    ::unsetenv("TOVREL_FALLBACK_ROM");
    // The installed ROM may or may not be on the machine that runs the tests, so the expected
    // value follows the disk.
    EXPECT_EQ(fallback_rom(), fs::is_regular_file(OPENSE_ROM)
                                  ? std::optional<std::string>(OPENSE_ROM)
                                  : std::nullopt);
    const std::string fallback = (root / "free.rom").string();
    ::setenv("TOVREL_FALLBACK_ROM", fallback.c_str(), 1);
    AppConfig settings;
    // A fallback that is named but absent gives the usual message for the missing 48K ROM and does
    // not mention the fallback's path.
    EXPECT_EQ(settings.to_launch().error(), missing_rom(SPECTRUM_48_ROM));  // not there
    touch(fallback);
    auto resolved = resolve_launch(settings);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->launch.rom, fallback);
    EXPECT_TRUE(resolved->fallback);
    EXPECT_EQ(fallback_message(fallback),
              "no 48K ROM found: running OpenSE BASIC (" + fallback + ")");
    settings.model = SpectrumModel::Model128;
    // The fallback file exists at this point, so the refusal comes from the model alone.
    EXPECT_EQ(settings.to_launch().error(), missing_rom(SPECTRUM_128_ROM));
    settings.model = SpectrumModel::Model48;
    touch(root / "roms" / "48.rom");
    resolved = resolve_launch(settings);
    // A 48K ROM found under any of its names comes before the fallback, and the flag is clear
    // again.
    EXPECT_EQ(resolved->launch.rom, "roms/48.rom");
    EXPECT_FALSE(resolved->fallback);
    fs::remove(root / "roms" / "48.rom");
    ::setenv("TOVREL_FALLBACK_ROM", "", 1);
    // The file is still on disk, but the empty variable switches the fallback off, and with 48.rom
    // removed nothing is left to run.
    EXPECT_FALSE(settings.to_launch());
}

TEST_F(ConfigFiles, C64LaunchNamesFirstMissingRom) {
    AppConfig settings;
    settings.machine = MachineKind::C64;
    // Set to show that a C64 launch does not carry the Spectrum's model along: Model48 is expected
    // below.
    settings.model = SpectrumModel::Model128;
    touch(root / "roms" / "c64-kernal.rom");
    // The character ROM is missing too, but only the first gap is named.
    EXPECT_EQ(settings.to_launch().error(), missing_rom("c64-basic.rom"));
    touch(root / "roms" / "c64-basic.rom");
    touch(root / "roms" / "c64-chargen.rom");
    // roms/c64-chargen.rom exists as well, so the result shows that an explicit file comes before
    // discovery.
    settings.chargen = (root / "own-chargen.rom").string();
    touch(*settings.chargen);
    Launch launch = settings.to_launch().value();
    EXPECT_EQ(launch.machine, MachineKind::C64);
    EXPECT_EQ(launch.model, SpectrumModel::Model48);
    EXPECT_EQ(launch.kernal, "roms/c64-kernal.rom");
    EXPECT_EQ(launch.basic, "roms/c64-basic.rom");
    EXPECT_EQ(launch.chargen, settings.chargen);
    // The Spectrum's ROM path stays empty for a C64.
    EXPECT_FALSE(launch.rom);
}

}  // namespace
}  // namespace tovrel::config
