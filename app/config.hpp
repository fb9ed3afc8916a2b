// Config: the settings file "config.txt" and ROM discovery.
//
// The settings (machine, model, a ROM folder, explicit ROM files) persist as
// key=value lines in the settings folder; ROMs not named explicitly are looked
// for in a fixed list of "roms" folders, by their names or their contents
// (rom_kinds), and the 48K falls back on the installed OpenSE BASIC.
//
//   AppConfig config = AppConfig::load();        // never fails: defaults instead
//   auto launch = config.to_launch();            // Launch or "missing ROM …"
//   if (auto error = config.save()) fail(*error);
//
// Paths are held as text, unquoted: a path with a line feed or with white space
// at either end does not survive a save and load. The files opened last are kept
// as recent1= (the newest) … recent10=; older versions ignore those keys, as
// they do joystick_port= (1 or 2), keyboard_joystick= and
// spectrum_keyboard_joystick= (on or off; the Spectrum's absent: chosen by the
// rule below), spectrum_joystick= (kempston, sinclair1, sinclair2 or cursor), volume= (25,
// 50, 75 or 100), mute= and loading_sound= (on or off), open_folder= (where File → Open starts) and
// open_filter= (its filter, 0-3), integer_scaling= (on or off), border=
// (full, normal or none), symbolic_typing= (on or off), keyboard_issue= (2 or
// 3), last_rom_folder= (where the ROM dialogs start), resume= (on or off),
// documents_folder= (where recordings and quick snapshots go) and
// shortcut_modifier= (alt, super or ctrl; an unknown value reads as the default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch.hpp"
#include "core/spectrum/io.hpp"

namespace tovrel {

inline constexpr std::string_view SPECTRUM_48_ROM = "spectrum-48.rom";
inline constexpr std::string_view SPECTRUM_128_ROM = "spectrum-128.rom";
inline constexpr std::string_view C64_KERNAL_ROM = "c64-kernal.rom";
inline constexpr std::string_view C64_BASIC_ROM = "c64-basic.rom";
inline constexpr std::string_view C64_CHARGEN_ROM = "c64-chargen.rom";
inline constexpr std::size_t RECENT_LIMIT = 10;
// The free 48K ROM Debian's opense-basic installs: the 48K runs it when no
// other 48K ROM is found. The environment variable TOVREL_FALLBACK_ROM names
// another file instead (empty: none).
inline constexpr std::string_view OPENSE_ROM = "/usr/share/spectrum-roms/opense.rom";

// View → Border: the machine's whole border, 8 pixels of it, or none.
enum class BorderSize : std::uint8_t { Full, Normal, None };
struct BorderChoice {
    BorderSize size;
    std::string_view setting;
    std::string_view label;
};
inline constexpr BorderChoice BORDER_SIZES[] = {
    {BorderSize::Full, "full", "Full"},
    {BorderSize::Normal, "normal", "Normal"},
    {BorderSize::None, "none", "None"},
};
// Sound → Volume's steps, in percent.
inline constexpr std::uint8_t VOLUME_STEPS[] = {25, 50, 75, 100};

// The Spectrum's joystick interfaces: the setting's value and the menu's label.
struct JoystickChoice {
    spectrum::io::Joystick type;
    std::string_view setting;
    std::string_view label;
};
inline constexpr JoystickChoice SPECTRUM_JOYSTICKS[] = {
    {spectrum::io::Joystick::Kempston, "kempston", "Kempston"},
    {spectrum::io::Joystick::Sinclair1, "sinclair1", "Sinclair 1"},
    {spectrum::io::Joystick::Sinclair2, "sinclair2", "Sinclair 2"},
    {spectrum::io::Joystick::Cursor, "cursor", "Cursor"},
};

// The key held with another for the menus' shortcuts: Left Alt (Right Alt is
// the joystick's fire), Super (the Windows key; Command on macOS) or Control.
enum class ShortcutModifier : std::uint8_t { Alt, Super, Ctrl };
struct ModifierChoice {
    ShortcutModifier modifier;
    std::string_view setting;
    std::string_view label;  // as the menus show it: "Alt+O"
};
inline constexpr ModifierChoice SHORTCUT_MODIFIERS[] = {
    {ShortcutModifier::Alt, "alt", "Alt"},
    {ShortcutModifier::Super, "super", "Super"},
    {ShortcutModifier::Ctrl, "ctrl", "Ctrl"},
};
#ifdef __APPLE__
inline constexpr ShortcutModifier DEFAULT_SHORTCUT_MODIFIER = ShortcutModifier::Super;
#else
// Desktops take Super for themselves (virtual desktops on Super+F1…, launchers on
// Super+digits), and Control is a key of both machines.
inline constexpr ShortcutModifier DEFAULT_SHORTCUT_MODIFIER = ShortcutModifier::Alt;
#endif
const ModifierChoice& modifier_choice(ShortcutModifier modifier);

struct AppConfig {
    std::optional<std::string> rom_folder;
    std::optional<std::string> spectrum_rom;      // the 48K's (and, in earlier versions, either's)
    std::optional<std::string> spectrum_128_rom;  // the 128K's
    std::optional<std::string> kernal;
    std::optional<std::string> basic;
    std::optional<std::string> chargen;
    MachineKind machine = MachineKind::Spectrum;
    SpectrumModel model = SpectrumModel::Model48;
    // The files opened last, newest first, at most RECENT_LIMIT, no two alike.
    std::vector<std::string> recent;
    // The C64's control port (1 or 2) the gamepad and the keyboard joystick drive.
    std::uint8_t joystick_port = 2;
    // On the C64 the arrow keys and Right Alt are the joystick, not cursor keys.
    bool keyboard_joystick = false;
    // The same on the Spectrum. Not chosen: on while no gamepad is connected
    // (the gamepad is then the joystick) and Symbolic Typing is off.
    std::optional<bool> spectrum_keyboard_joystick;
    // The Spectrum's joystick interface the gamepad and the arrow keys drive.
    spectrum::io::Joystick spectrum_joystick = spectrum::io::Joystick::Kempston;
    // View → Integer scaling: Fit shows the largest whole multiple that fits.
    bool integer_scaling = false;
    BorderSize border = BorderSize::Full;
    std::uint8_t volume = 100;  // percent, one of VOLUME_STEPS
    bool mute = false;
    // Sound → Loading sound: the Spectrum's tape heard as it loads; off, tapes
    // load silently at full speed.
    bool loading_sound = false;
    // Machine → Symbolic Typing: a typed character reaches the machine as the
    // key combination that makes it there.
    bool symbolic_typing = false;
    // Machine → Issue 2 Keyboard: the 48K reads EAR high while MIC is, as
    // the first 48K boards do; the later Issue 3 (the default) does not.
    bool issue_2_keyboard = false;
    ShortcutModifier shortcut_modifier = DEFAULT_SHORTCUT_MODIFIER;
    // Where File → Open's dialog opens (the folder of the last file opened, by
    // any way) and the filter it shows (the last one chosen, an index of its
    // filters).
    std::optional<std::string> open_folder;
    std::uint8_t open_filter = 0;
    // Where the ROM dialogs open: the folder of the last ROM or ROM folder chosen.
    std::optional<std::string> last_rom_folder;
    // The machine kept on Quit comes back by itself at the next start; off,
    // Machine → Resume Last Session brings it back.
    bool resume = false;
    // Where each finished tape recording and each quick snapshot goes; none:
    // documents::folder's default.
    std::optional<std::string> documents_folder;

    // The settings file's contents, or the defaults on any problem.
    static AppConfig load();
    // Writes the whole file; the error text names the folder or file that failed.
    std::optional<std::string> save() const;
    // Whether the arrow keys and Right Alt are the machine's keyboard joystick.
    bool keyboard_joystick_on(MachineKind machine, bool gamepad_connected) const;
    // The Launch of the configured machine with its ROMs resolved.
    std::expected<Launch, std::string> to_launch() const;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

namespace config {

std::filesystem::path config_dir();
std::filesystem::path config_file();
AppConfig load_from(const std::filesystem::path& path);
std::optional<std::string> save_to(const std::filesystem::path& path, const AppConfig& settings);
// A key of the settings file: how its value is read into the settings (a
// value it does not know leaves them as they were) and the value written for
// them (none: no line, the setting being at its default). parse_config and
// format_config both go by the one table of them.
struct Setting {
    std::string_view key;
    void (*read)(AppConfig& settings, std::string_view value);
    std::optional<std::string> (*write)(const AppConfig& settings);
};
// In the order they are written; the recent files (recent1= …) follow them.
std::span<const Setting> settings_keys();
AppConfig parse_config(std::string_view text);
std::string format_config(const AppConfig& settings);
void apply_machine(AppConfig& settings, std::string_view value);
void apply_model(AppConfig& settings, std::string_view value);
std::optional<std::string> resolve_existing(const std::optional<std::string>& explicit_path,
                                            std::string_view name,
                                            const std::optional<std::string>& folder);
std::optional<std::string> discover_rom(std::string_view name,
                                        const std::optional<std::string>& folder);

// Puts `path` at the top of the recent files, dropping an older entry for it and
// the eleventh. A path that would not read back the same from the settings file
// (not UTF-8, a line break, white space at an end) is left out.
void add_recent(std::vector<std::string>& recent, const std::string& path);

// Bytes that are not valid UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view text);

// The C64 ROMs the launch does not name, found as to_launch finds them, in the
// order KERNAL, BASIC, character ROM; the first not found is "missing ROM …".
std::expected<void, std::string> find_c64_roms(const AppConfig& settings, Launch& launch);

// The 48K's ROM when no other is found: OPENSE_ROM or the file
// TOVREL_FALLBACK_ROM names, when it exists.
std::optional<std::string> fallback_rom();
// What to_launch gives, and whether the 48K's ROM is the fallback one.
struct Resolved {
    Launch launch;
    bool fallback = false;
};
std::expected<Resolved, std::string> resolve_launch(const AppConfig& settings);
// The message that tells the fallback ROM is running.
std::string fallback_message(std::string_view path);

// The text of "missing ROM <name> (…)".
std::string missing_rom(std::string_view name);
// For the window: what to do about a "missing ROM …" message; empty for any other.
std::string missing_rom_help(std::string_view message);

}  // namespace config
}  // namespace tovrel
