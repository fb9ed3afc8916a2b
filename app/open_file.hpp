// Open file: the menu bar's tree, the native dialogs' descriptions and the
// path helper for saving.
//
// Which kind a file is, and what opening it does, is media's (core/media).
// The tree and the dialogs are plain data; the window system shows them
// (Platform::install_menu, Platform::show_dialog), so App's file actions are
// tested with a fake platform.
//
//   auto menus = open_file::install_menu(platform, config);   // MenuBar or nothing
//   auto path = open_file::pick_path(platform);               // chosen file or nothing
//   open_file::ensure_extension("save/game", "sna");          // "save/game.sna"
//
// The menu bar is installed anew whenever the recent files change, rather
// than updated item by item: one path through the platform, marks included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "app/keys.hpp"

namespace tovrel {
struct Platform;
}

namespace tovrel::commands {
struct Marks;
}

namespace tovrel::window {
enum class Look : std::uint8_t;
}

namespace tovrel::open_file {

// ---- Menus ----

struct Shortcut {
    bool command = false;  // the shortcut modifier of the settings: Left Alt, Super or Ctrl
    bool shift = false;
    keys::Code key = keys::Code::Unidentified;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct MenuItem {
    enum class Kind { Normal, Check, Separator, Quit, Submenu };
    Kind kind = Kind::Normal;
    std::string id;  // empty for separators
    std::string label;
    std::optional<Shortcut> shortcut;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> items;  // a submenu's own items
    // What the menu shows at the right: the shortcut's keys ("Alt+Shift+T",
    // "F5"), or the key to hold for an item that has no shortcut.
    std::string keys;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// The menu bar installed, and what it was made for.
struct MenuBar {
    std::vector<Menu> menu;
    MachineKind machine = MachineKind::Spectrum;   // the machine it was made for
    SpectrumModel model = SpectrumModel::Model48;  // and the model
};

// File → Open Recent: "recent-1" is the newest of the settings' recent files,
// each shown by its file name; "No Recent Files", disabled, when there is none.
inline constexpr std::string_view RECENT_ID_PREFIX = "recent-";
MenuItem recent_menu(const std::vector<std::string>& recent);
// Machine → Spectrum Joystick: one check item per interface; their ids, and
// the interface an id names (null for other ids).
MenuItem spectrum_joystick_menu(spectrum::io::Joystick chosen);
// View → Border: one check item per size, and their ids.
MenuItem border_menu(BorderSize chosen);
std::string border_id(const BorderChoice& choice);
// The percent of a View size item's id ("size-150": 150).
std::optional<std::uint32_t> view_percent(std::string_view id);
// Sound → Volume: one check item per step, and their ids.
MenuItem volume_menu(std::uint8_t chosen);
std::string volume_id(std::uint8_t percent);
std::string spectrum_joystick_id(const JoystickChoice& choice);
const JoystickChoice* spectrum_joystick_chosen(std::string_view id);

// View's sizes, in percent of the machine's frame: those up to the largest
// that fits the screen are offered (100 % always).
inline constexpr std::uint32_t VIEW_PERCENTS[] = {100, 125, 150, 175, 200, 300,
                                                  400, 500, 600, 700, 800};
// The sizes offered while the screen's size is not known.
inline constexpr std::uint32_t UNKNOWN_SCREEN_PERCENT = 400;
// View → Look: one check item per look ("look-0" …), F1–F3.
std::string look_id(window::Look look);
std::optional<window::Look> look_of(std::string_view id);
// Settings → Shortcut Key: one check item per modifier.
std::string modifier_id(const ModifierChoice& choice);
const ModifierChoice* modifier_chosen(std::string_view id);
// "Alt+Shift+T", "Super+=", "F5": the keys as the menus show them.
std::string shortcut_text(const Shortcut& shortcut, ShortcutModifier modifier);

// The whole tree, with the machine marks and the recent files taken from the
// settings, and View's sizes up to `largest_percent`.
// `marks` the window's own switches (Pause, Warp …): none, as at the start.
std::vector<Menu> menu_tree(const AppConfig& config,
                            std::uint32_t largest_percent = UNKNOWN_SCREEN_PERCENT,
                            const commands::Marks* marks = nullptr);
MenuItem percent_item(std::uint32_t percent, std::optional<Shortcut> shortcut);
// The id of the item the shortcut chooses, searching submenus too.
std::optional<std::string> shortcut_id(const std::vector<Menu>& menus, const Shortcut& shortcut);
// The id of the item of View's sizes and looks or of the state slots whose
// shortcut that is for the settings' machine, as the menus made by menu_tree
// offer them; nothing when none is. (The single commands' are commands::by_shortcut's.)
std::optional<std::string> family_shortcut_id(const AppConfig& config, std::uint32_t largest_percent,
                                              const Shortcut& shortcut);
// View's size items' and looks' shortcuts: F5–F8 and F1–F3 (with Command on the C64).
std::optional<Shortcut> size_shortcut(std::uint32_t percent, bool spectrum);
Shortcut look_shortcut(window::Look look, bool spectrum);
// Builds and installs the tree; nothing when the platform could not.
std::optional<MenuBar> install_menu(Platform& platform, const AppConfig& config,
                                    std::uint32_t largest_percent = UNKNOWN_SCREEN_PERCENT,
                                    const commands::Marks* marks = nullptr);

// ---- Dialogs ----

struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // none: every file
    friend bool operator==(const Filter&, const Filter&) = default;
};

struct Dialog {
    // PickFilesOrFolder: one folder, or any number of files in one.
    enum class Kind { PickFile, PickFolder, SaveFile, PickFilesOrFolder };
    Kind kind = Kind::PickFile;
    std::string title;
    std::vector<Filter> filters;
    std::string default_name;
    std::string folder;      // where it opens; empty: where the platform chooses
    std::size_t filter = 0;  // the filter shown; the platform sets the one chosen
    // PickFilesOrFolder: the platform sets every path chosen (show_dialog gives the first).
    std::vector<std::string> paths;
};

// The open dialog's filters: every kind that opens, each machine's, every file.
extern const std::vector<Filter> OPEN_FILTERS;
// Asks for a file to open, in `folder` with `filter` shown; `filter` becomes
// the one the user left the dialog with.
std::optional<std::string> pick_path(Platform& platform, const std::string& folder,
                                     std::size_t& filter);
// The ROM dialogs: the ROM folder, each Spectrum model's ROM, and the C64's
// ROMs (a folder, or its files at once), opening in `folder`.
enum class RomDialog { Folder, Spectrum48, Spectrum128, C64 };
// Every path chosen; none when the dialog is cancelled.
std::vector<std::string> pick_rom_paths(Platform& platform, RomDialog kind,
                                        const std::string& folder);
// What File's Save items write. A snapshot is a .z80 unless its name ends in
// .sna or .szx; a TZX is a PZX when its name ends in .pzx.
enum class SaveKind : std::uint8_t { Snapshot, Tap, Tzx, Screenshot };
// By SaveKind.
inline constexpr const char* SAVE_EXTENSIONS[] = {"z80", "tap", "tzx", "png"};
// `default_name` empty: tovrel.sna, tovrel.tap and so on.
std::optional<std::string> pick_save(Platform& platform, SaveKind kind,
                                     std::string default_name = {});
// A name for the next screenshot in `folder` (empty: the working folder):
// tovrel-1.png, or the first tovrel-N.png not taken there.
std::string screenshot_name(const std::string& folder);

// ---- Paths ----

std::string ensure_extension(std::string_view path, std::string_view extension);

}  // namespace tovrel::open_file
