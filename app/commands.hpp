// Commands: the menu commands that are one item each, as one table.
//
// A row names a command's item id (how the menus, the platform and App's
// user_event call it), its label, its keys on each machine's menus, the
// machines that offer it, its check mark and its handler. The menu bar places
// the rows' items (open_file::menu_tree), user_event runs the row of an id,
// the key handler finds a row by its shortcut without building any menu, and
// App sets every mark from the rows.
//
//   const commands::Row* row = commands::find("pause");   // by id, or null
//   row->run(app);                                         // what the item does
//   commands::shortcut_of(*row, MachineKind::C64);         // Command+P
//
// Left out: the items that come by the dozen from another table (View's sizes
// and looks, Border, Volume, the Spectrum's joysticks, the shortcut modifiers,
// the state slots, the recent files, the tape browser's buttons); their ids are
// made and read by their own modules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/config.hpp"
#include "app/open_file.hpp"

namespace tovrel {
struct App;
}

namespace tovrel::commands {

struct Handlers;

enum class Command : std::uint8_t {
    Quit,
    Open,
    InsertTape,
    InsertDisk,
    SaveSnapshot,
    QuickSnapshot,
    SaveTap,
    SaveTzx,
    TapeBrowser,
    ContinueTape,
    SaveScreenshot,
    Spectrum48,
    Spectrum128,
    C64,
    Restart,
    Reset,
    ResumeSession,
    Pause,
    Warp,
    Rewind,
    JoystickPort1,
    JoystickPort2,
    SwapJoystickPorts,
    Issue2Keyboard,
    KeyboardJoystick,
    SymbolicTyping,
    Restore,
    RomFolder,
    Spectrum48Rom,
    Spectrum48RomFolder,
    Spectrum128Rom,
    Spectrum128RomFolder,
    C64Roms,
    FitSize,
    IntegerScaling,
    FullScreen,
    LoadingSound,
    Mute,
    KeyboardHelp,
    About,
};

// What a check mark shows: the settings and the window's own switches.
struct Marks {
    const AppConfig& config;
    bool paused = false;
    bool warp = false;
    bool full_screen = false;
    bool fit = true;  // View → Fit rather than a size
    bool gamepad = false;
};

// Which machines' menus offer a command; the other shows it greyed out.
enum class Offered : std::uint8_t { Both, Spectrum, C64 };

struct Row {
    Command command;
    std::string_view id;
    std::string_view label;
    // The keys on the Spectrum's menus and on the C64's (no key: none): F1–F8
    // are the C64's function keys, so the window's take Command there.
    open_file::Shortcut spectrum;
    open_file::Shortcut c64;
    // The keys are held, like the machine's own key, so named beside the item
    // ("Hold Tab") rather than a shortcut, which would fire once on the press.
    bool held = false;
    Offered offered = Offered::Both;
    open_file::MenuItem::Kind kind = open_file::MenuItem::Kind::Normal;
    bool (*checked)(const Marks&) = nullptr;       // a check item's mark
    bool (*enabled)(const AppConfig&) = nullptr;   // null: whenever offered
    void (*run)(App&) = nullptr;
};

std::span<const Row> rows();
const Row& row(Command command);
// The row of an item id; null for any other id.
const Row* find(std::string_view id);
// The row's keys on the machine's menus, as a shortcut; none when held or absent.
std::optional<open_file::Shortcut> shortcut_of(const Row& row, MachineKind machine);
// The row whose shortcut on the machine of `config` that is, among those offered and enabled.
const Row* by_shortcut(const AppConfig& config, const open_file::Shortcut& shortcut);
// The row's menu item for the settings, its keys shown with their modifier.
open_file::MenuItem item(Command command, const AppConfig& config, const Marks& marks);
bool available(const Row& row, const AppConfig& config);

}  // namespace tovrel::commands
