/*
 * Builds the menu tree from the settings, shows the dialogs for opening files, choosing ROMs and
 * saving, and carries out what the user picked on the running App. Text ids join the two halves:
 * the function that makes an item's id also recognises it when user_event receives it. The App
 * methods change config, save it, then bring ticks and machine into line. A file from the open
 * dialog, a drop or the recent list goes through open_path. The methods that show file dialogs
 * share dialog_open, so a second one is not started while the first is up.
 */
#include "app/open_file.hpp"

#include <charconv>

#include "app/commands.hpp"
#include "app/documents.hpp"
#include "app/files.hpp"
#include "app/rom_kinds.hpp"
#include "app/save_state.hpp"
#include "app/screenshot.hpp"
#include "app/window.hpp"
#include "core/media.hpp"

namespace tovrel {
namespace open_file {
namespace {

MenuItem normal(std::string id, std::string label, std::optional<Shortcut> shortcut = {}) {
    return MenuItem{MenuItem::Kind::Normal, std::move(id), std::move(label), shortcut};
}

MenuItem check(std::string id, std::string label, bool checked,
               std::optional<Shortcut> shortcut = {}) {
    return MenuItem{MenuItem::Kind::Check, std::move(id), std::move(label), shortcut, checked};
}

// An item for one machine only: the other shows it greyed out.
MenuItem only(bool machine_has_it, MenuItem item) {
    item.enabled = machine_has_it;
    return item;
}

MenuItem separator() {
    return MenuItem{MenuItem::Kind::Separator};
}

// The key with the shortcut modifier held. Which real key that is comes from the settings, and
// shortcut_text puts its label in the menu.
Shortcut command(keys::Code key, bool shift = false) {
    return Shortcut{true, shift, key};
}

// F1–F8 are the C64's function keys: the window's are on Command there.
Shortcut window_key(keys::Code key, bool spectrum) {
    return Shortcut{!spectrum, false, key};
}

const std::vector<Filter> ROM_FILTERS = {{"ROM", {"rom", "bin"}}};

// Takes the dialog by value, so whatever show_dialog writes back into it is dropped here.
// pick_path and pick_rom_paths keep a Dialog of their own because they read its filter or paths
// after the call.
std::optional<std::string> ask(Platform& platform, Dialog dialog) {
    return platform.show_dialog(dialog);
}

// A submenu of one check item per choice of a settings table, the one whose
// `field` is `chosen` ticked; each item's id is made by `id_of`.
template <typename Choice, std::size_t N, typename Value>
MenuItem choice_menu(std::string id, std::string label, const Choice (&choices)[N],
                     Value Choice::*field, Value chosen, std::string (*id_of)(const Choice&)) {
    MenuItem menu{MenuItem::Kind::Submenu, std::move(id), std::move(label)};
    for (const Choice& choice : choices) {
        // The tick is decided by comparing values, so a `chosen` that is in no row of the table
        // leaves the submenu without a tick.
        menu.items.push_back(
            check(id_of(choice), std::string(choice.label), choice.*field == chosen));
    }
    return menu;
}

// The choice whose item id is `id`, or null.
template <typename Choice, std::size_t N>
const Choice* choice_of(std::string_view id, const Choice (&choices)[N],
                        std::string (*id_of)(const Choice&)) {
    // Nothing is parsed: each row's id is made again and compared whole, so menu and lookup cannot
    // disagree on the format. The pointer returned points into the caller's table and lives as
    // long as that does.
    for (const Choice& choice : choices) {
        if (id == id_of(choice)) {
            return &choice;
        }
    }
    return nullptr;
}

}  // namespace

std::string spectrum_joystick_id(const JoystickChoice& choice) {
    return "spectrum-joystick-" + std::string(choice.setting);
}

const JoystickChoice* spectrum_joystick_chosen(std::string_view id) {
    return choice_of(id, SPECTRUM_JOYSTICKS, spectrum_joystick_id);
}

// 50 gives "volume-50". user_event tests the "volume-" prefix before it looks through the steps,
// so the two must change together.
std::string volume_id(std::uint8_t percent) {
    return "volume-" + std::to_string(percent);
}

MenuItem volume_menu(std::uint8_t chosen) {
    MenuItem menu{MenuItem::Kind::Submenu, "volume", "Volume"};
    for (const std::uint8_t step : VOLUME_STEPS) {
        // A volume that is not one of VOLUME_STEPS leaves every item unticked.
        menu.items.push_back(check(volume_id(step), std::to_string(step) + "%", step == chosen));
    }
    return menu;
}

// The "border-" prefix is also what sends the id to the border branch of user_event, so it must be
// changed in both places.
std::string border_id(const BorderChoice& choice) {
    return "border-" + std::string(choice.setting);
}

MenuItem border_menu(BorderSize chosen) {
    return choice_menu("border", "Border", BORDER_SIZES, &BorderChoice::size, chosen, border_id);
}

// Only percents in VIEW_PERCENTS are recognised; a well-formed id for another number gives none,
// and user_event then goes on to its later branches.
std::optional<std::uint32_t> view_percent(std::string_view id) {
    for (const std::uint32_t percent : VIEW_PERCENTS) {
        if (id == "size-" + std::to_string(percent)) {
            return percent;
        }
    }
    return std::nullopt;
}

MenuItem spectrum_joystick_menu(spectrum::io::Joystick chosen) {
    return choice_menu("spectrum-joystick", "Spectrum Joystick", SPECTRUM_JOYSTICKS,
                       &JoystickChoice::type, chosen, spectrum_joystick_id);
}

MenuItem recent_menu(const std::vector<std::string>& recent) {
    MenuItem menu{MenuItem::Kind::Submenu, "open-recent", "Open Recent"};
    for (std::size_t i = 0; i < recent.size(); ++i) {
        // Ids count from 1: recent[0] gets the prefix and "1", and user_event subtracts the 1
        // again. The id is a position and not a path, so the menu has to be installed again
        // whenever the list changes, as store_recent does. The label is the bare file name, so
        // files of the same name in two folders look alike.
        menu.items.push_back(normal(std::string(RECENT_ID_PREFIX) + std::to_string(i + 1),
                                    std::string(media::file_name(recent[i]))));
    }
    if (menu.items.empty()) {
        // An empty list still shows one line, greyed out and with no id of its own, so the submenu
        // is not blank.
        MenuItem none = normal("", "No Recent Files");
        none.enabled = false;
        menu.items.push_back(std::move(none));
    }
    return menu;
}

MenuItem percent_item(std::uint32_t percent, std::optional<Shortcut> shortcut) {
    // Made unticked whatever size is in force; reinstall_menu calls view_marks after installing to
    // set the tick.
    return check("size-" + std::to_string(percent), std::to_string(percent) + "%", false, shortcut);
}

// The id holds the look's number in the enum, so it changes if the enum is reordered. look_of
// makes the ids anew for each comparison and follows such a change by itself.
std::string look_id(window::Look look) {
    return "look-" + std::to_string(static_cast<unsigned>(look));
}

std::optional<window::Look> look_of(std::string_view id) {
    for (const window::LookChoice& choice : window::LOOKS) {
        if (id == look_id(choice.look)) {
            return choice.look;
        }
    }
    return std::nullopt;
}

std::string modifier_id(const ModifierChoice& choice) {
    return "shortcut-modifier-" + std::string(choice.setting);
}

const ModifierChoice* modifier_chosen(std::string_view id) {
    return choice_of(id, SHORTCUT_MODIFIERS, modifier_id);
}

// Parts come in a fixed order: the modifier's label, "Shift", then the key. Command with Shift and
// = therefore reads as the label, "+Shift+" and the label of =. The modifier is a setting, so
// texts made earlier are stale once it changes.
std::string shortcut_text(const Shortcut& shortcut, ShortcutModifier modifier) {
    std::string text;
    if (shortcut.command) {
        text += std::string(modifier_choice(modifier).label) + "+";
    }
    if (shortcut.shift) {
        text += "Shift+";
    }
    return text + keys::key_label(shortcut.key);
}

namespace {

MenuItem look_menu(bool spectrum) {
    MenuItem menu{MenuItem::Kind::Submenu, "look", "Look"};
    for (const window::LookChoice& choice : window::LOOKS) {
        // A freshly built menu has its tick on Sharp, whatever look is in force, so look_marks
        // must follow the install, as it does in reinstall_menu.
        menu.items.push_back(check(look_id(choice.look), std::string(choice.name),
                                   choice.look == window::Look::Sharp,
                                   look_shortcut(choice.look, spectrum)));
    }
    return menu;
}

MenuItem modifier_menu(ShortcutModifier chosen) {
    return choice_menu("shortcut-modifier", "Shortcut Key", SHORTCUT_MODIFIERS,
                       &ModifierChoice::modifier, chosen, modifier_id);
}

// View's sizes up to `largest`.
std::vector<MenuItem> size_items(bool spectrum, std::uint32_t largest) {
    std::vector<MenuItem> items;
    for (const std::uint32_t percent : VIEW_PERCENTS) {
        // 100 % is kept even when `largest` is below 100, so the list does not lose its basic
        // size. With `largest` at 160, 150 passes and 175 is left out. family_shortcut_id repeats
        // this test and must stay in step with it, or keys would answer for sizes the menu does
        // not show.
        if (percent == 100 || percent <= largest) {
            items.push_back(percent_item(percent, size_shortcut(percent, spectrum)));
        }
    }
    return items;
}

// Each shortcut's keys shown beside its item.
void show_keys(std::vector<MenuItem>& items, ShortcutModifier modifier) {
    for (MenuItem& item : items) {
        // Keys text that an item already has is left alone; an item without a shortcut gets none.
        // The call below then does the same for the item's submenu, to any depth.
        if (item.shortcut && item.keys.empty()) {
            item.keys = shortcut_text(*item.shortcut, modifier);
        }
        show_keys(item.items, modifier);
    }
}

}  // namespace

// 125–200 % on F5–F8, 300 and 400 % on Command+= and Command+Shift+= (Command+1–4
// are the state slots').
std::optional<Shortcut> size_shortcut(std::uint32_t percent, bool spectrum) {
    using keys::Code;
    switch (percent) {
    case 125: return window_key(Code::F5, spectrum);
    case 150: return window_key(Code::F6, spectrum);
    case 175: return window_key(Code::F7, spectrum);
    case 200: return window_key(Code::F8, spectrum);
    case 300: return command(Code::Equal);
    case 400: return command(Code::Equal, true);
    // 100 ends here too, so it has no shortcut.
    default: return std::nullopt;
    }
}

Shortcut look_shortcut(window::Look look, bool spectrum) {
    // The look's number is used as an index, so LOOKS must hold its rows in the order of the enum,
    // with a row for each look passed in.
    return window_key(window::LOOKS[static_cast<std::size_t>(look)].key, spectrum);
}

// Finds the item id for a shortcut of the size, look or state slot families from the tables alone,
// without a menu tree. Sizes are tried first, then looks, then the slots, and the first match
// wins.
std::optional<std::string> family_shortcut_id(const AppConfig& config,
                                              std::uint32_t largest_percent,
                                              const Shortcut& shortcut) {
    const bool spectrum = config.machine == MachineKind::Spectrum;
    for (const std::uint32_t percent : VIEW_PERCENTS) {
        // The same limit as in size_items: with a largest percent of 160, the key of 175 % is not
        // answered here. A percent without a shortcut compares unequal to any key.
        if ((percent == 100 || percent <= largest_percent) &&
            size_shortcut(percent, spectrum) == shortcut) {
            return "size-" + std::to_string(percent);
        }
    }
    for (const window::LookChoice& choice : window::LOOKS) {
        if (look_shortcut(choice.look, spectrum) == shortcut) {
            return look_id(choice.look);
        }
    }
    return save_state::shortcut_id(config.machine, shortcut);
}

std::vector<Menu> menu_tree(const AppConfig& config, std::uint32_t largest_percent,
                            const commands::Marks* marks) {
    using commands::Command;
    const bool spectrum = config.machine == MachineKind::Spectrum;
    // Ticks worked out from the settings alone, for a caller that passes no marks. reinstall_menu
    // passes the marks of the running App, so that pause, warp and the like keep their ticks.
    const commands::Marks start{config};
    const auto entry = [&](Command c) { return commands::item(c, config, marks ? *marks : start); };
    // View is put together apart from the tree because its number of size items varies with
    // largest_percent. They go between the first separator and the fixed items that follow.
    std::vector<MenuItem> view = {entry(Command::FitSize), separator()};
    std::ranges::move(size_items(spectrum, largest_percent), std::back_inserter(view));
    std::ranges::move(
        std::vector<MenuItem>{
            separator(),
            entry(Command::IntegerScaling),
            border_menu(config.border),
            separator(),
            look_menu(spectrum),
            separator(),
            entry(Command::FullScreen),
        },
        std::back_inserter(view));
    // Both machines get the same tree, and joystick menus that one of them lacks are greyed out in
    // place: Joystick Port is enabled for the C64, Spectrum Joystick for the Spectrum.
    std::vector<Menu> tree = {
        {"Tovrel", {entry(Command::Quit)}},
        {"File",
         {
             entry(Command::Open),
             recent_menu(config.recent),
             entry(Command::InsertTape),
             entry(Command::InsertDisk),
             separator(),
             entry(Command::SaveSnapshot),
             entry(Command::QuickSnapshot),
             entry(Command::SaveTap),
             entry(Command::SaveTzx),
             entry(Command::TapeBrowser),
             entry(Command::ContinueTape),
             separator(),
             entry(Command::SaveScreenshot),
         }},
        {"Machine",
         {
             entry(Command::Spectrum48),
             entry(Command::Spectrum128),
             entry(Command::C64),
             separator(),
             entry(Command::Restart),
             entry(Command::Reset),
             entry(Command::ResumeSession),
             separator(),
             save_state::save_menu(config.machine),
             save_state::load_menu(config.machine),
             separator(),
             entry(Command::Pause),
             entry(Command::Warp),
             entry(Command::Rewind),
             separator(),
             MenuItem{MenuItem::Kind::Submenu,
                      "joystick-port",
                      "Joystick Port",
                      std::nullopt,
                      false,
                      !spectrum,
                      {entry(Command::JoystickPort1), entry(Command::JoystickPort2)}},
             entry(Command::SwapJoystickPorts),
             only(spectrum, spectrum_joystick_menu(config.spectrum_joystick)),
             entry(Command::Issue2Keyboard),
             entry(Command::KeyboardJoystick),
             entry(Command::SymbolicTyping),
             entry(Command::Restore),
         }},
        {"Settings",
         {
             entry(Command::RomFolder),
             separator(),
             entry(Command::Spectrum48Rom),
             entry(Command::Spectrum48RomFolder),
             entry(Command::Spectrum128Rom),
             entry(Command::Spectrum128RomFolder),
             separator(),
             entry(Command::C64Roms),
             separator(),
             modifier_menu(config.shortcut_modifier),
         }},
        {"View", std::move(view)},
        {"Sound",
         {entry(Command::LoadingSound), separator(), entry(Command::Mute),
          volume_menu(config.volume)}},
        {"Help", {entry(Command::KeyboardHelp), entry(Command::About)}},
    };
    // Done last, when the submenus are in place, so that one pass reaches their items too.
    for (Menu& menu : tree) {
        show_keys(menu.items, config.shortcut_modifier);
    }
    return tree;
}

namespace {

// Searches depth first. A greyed-out item with the right keys is passed over and the search goes
// on, so an enabled item further down can still answer the same shortcut. An item without a
// shortcut matches nothing.
std::optional<std::string> id_in(const std::vector<MenuItem>& items, const Shortcut& shortcut) {
    for (const MenuItem& item : items) {
        if (item.shortcut == shortcut && item.enabled) {
            return item.id;
        }
        if (auto found = id_in(item.items, shortcut)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// Menus are searched in bar order, and the first enabled item with these keys wins; none means
// that no item answers them.
std::optional<std::string> shortcut_id(const std::vector<Menu>& menus, const Shortcut& shortcut) {
    for (const Menu& menu : menus) {
        if (auto found = id_in(menu.items, shortcut)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<MenuBar> install_menu(Platform& platform, const AppConfig& config,
                                    std::uint32_t largest_percent, const commands::Marks* marks) {
    MenuBar bar;
    bar.menu = menu_tree(config, largest_percent, marks);
    // The result records the machine and model the menu was built for next to the tree itself.
    // When the platform does not install the menu, the caller gets none instead.
    bar.machine = config.machine;
    bar.model = config.model;
    if (!platform.install_menu(bar.menu)) {
        return std::nullopt;
    }
    return bar;
}

// The order matters: insert_medium asks for entry 1 for the Spectrum and 2 for the C64, and
// config.open_filter keeps the chosen entry as a number. An empty list of extensions stands for
// all files.
const std::vector<Filter> OPEN_FILTERS = {
    {"All supported files", media::extensions()},
    {"Spectrum", media::extensions(MachineKind::Spectrum)},
    {"Commodore 64", media::extensions(MachineKind::C64)},
    {"All files", {}},
};

// `filter` goes both ways: the entry to start with, and on return the one the dialog ended on,
// which is set even when no path was picked.
std::optional<std::string> pick_path(Platform& platform, const std::string& folder,
                                     std::size_t& filter) {
    Dialog dialog{Dialog::Kind::PickFile,
                  "Open",
                  OPEN_FILTERS,
                  "",
                  folder,
                  filter < OPEN_FILTERS.size() ? filter : 0};
    auto path = platform.show_dialog(dialog);
    // A number outside the table becomes 0, on the way in and on the way out. With four entries, 3
    // is kept and 4 turns into 0, so callers can use or store the result as an index.
    filter = dialog.filter < OPEN_FILTERS.size() ? dialog.filter : 0;
    return path;
}

std::string screenshot_name(const std::string& folder) {
    const std::filesystem::path base(folder);
    // Tries numbers from 1 up: if the names for 1 and 2 are taken, the one for 3 is offered. The
    // name is only a suggestion for the dialog; nothing is created or reserved.
    for (unsigned n = 1;; ++n) {
        const std::filesystem::path candidate = base / documents::numbered_name(n, "png");
        std::error_code error;
        // A folder that cannot be examined makes exists() return false, so the name counts as free
        // and the loop ends. The limit of 1'000'000 ends it in a folder where every name tried is
        // taken.
        if (!std::filesystem::exists(candidate, error) || n == 1'000'000) {
            return candidate.string();
        }
    }
}

// Returns the chosen paths, or an empty list when the dialog was cancelled. A kind without a row
// in SHAPES also gives the empty list.
std::vector<std::string> pick_rom_paths(Platform& platform, RomDialog kind,
                                        const std::string& folder) {
    struct Shape {
        RomDialog kind;
        Dialog::Kind dialog;
        const char* title;
    };
    static constexpr Shape SHAPES[] = {
        {RomDialog::Folder, Dialog::Kind::PickFolder, "ROM Folder"},
        {RomDialog::Spectrum48, Dialog::Kind::PickFile, "Spectrum 48K ROM"},
        {RomDialog::Spectrum128, Dialog::Kind::PickFile, "Spectrum 128K ROM"},
        {RomDialog::C64, Dialog::Kind::PickFilesOrFolder, "C64 ROMs"},
    };
    for (const Shape& shape : SHAPES) {
        if (shape.kind != kind) {
            continue;
        }
        Dialog dialog{
            shape.dialog, shape.title,
            shape.dialog == Dialog::Kind::PickFolder ? std::vector<Filter>{} : ROM_FILTERS, "",
            folder};
        auto first = platform.show_dialog(dialog);
        if (!first) {
            return {};
        }
        // The paths list is used when the dialog filled it, as a choice of several files needs;
        // otherwise the single path returned stands alone. Either way the list is not empty, and
        // callers may take its front.
        return dialog.paths.empty() ? std::vector{*first} : dialog.paths;
    }
    return {};
}

std::optional<std::string> pick_save(Platform& platform, SaveKind save,
                                     std::string default_name) {
    // titles, extensions and SAVE_EXTENSIONS are all indexed by SaveKind's number: snapshot, TAP,
    // TZX, screenshot. A new kind needs an entry in each of them, at the same position.
    static const char* const titles[] = {"Save Snapshot\u2026", "Save Tape as TAP\u2026",
                                         "Save Tape as TZX\u2026", "Save Screenshot\u2026"};
    const auto kind = static_cast<std::size_t>(save);
    if (default_name.empty()) {
        default_name = std::string("tovrel.") + SAVE_EXTENSIONS[kind];
    }
    // The names each dialog takes: the first is its own, the others choose another format.
    static const std::vector<std::string> extensions[] = {
        {"z80", "sna", "szx"}, {"tap"}, {"tzx", "pzx"}, {"png"}};
    return ask(platform, Dialog{Dialog::Kind::SaveFile,
                                titles[kind],
                                {{titles[kind], extensions[kind]}},
                                std::move(default_name)});
}

// Adds the extension without replacing another: for "tap", "tune.TAP" stays as it is, "tune"
// becomes "tune.tap" and "tune.v2" becomes "tune.v2.tap".
std::string ensure_extension(std::string_view path, std::string_view extension) {
    const auto found = media::extension_of(path);
    if (found && !found->empty() && media::equal_ignoring_case(*found, extension)) {
        return std::string(path);
    }
    return std::string(path) + "." + std::string(extension);
}

}  // namespace open_file

void App::save_settings(const AppConfig& settings, const std::optional<std::string>& forgotten) {
    // Another window's recent files stay on the list, after this one's.
    AppConfig written = settings;
    for (const std::string& path : AppConfig::load().recent) {
        // `forgotten` is skipped because it is still in the file on disk, and the merge would
        // bring it straight back. When none is given, the first test holds for every path. Paths
        // already listed are not doubled, and the list is not filled beyond RECENT_LIMIT.
        if (path != forgotten && std::ranges::find(written.recent, path) == written.recent.end() &&
            written.recent.size() < RECENT_LIMIT) {
            written.recent.push_back(path);
        }
    }
    // Only the merged list goes back into config. `settings` may be a copy of what the file holds,
    // as from rom_steps and store_recent, and its other fields must not replace those in use.
    config.recent = written.recent;
    if (auto failed = written.save()) {
        tell(*failed);
    }
}

// Branches are tried from top to bottom and the first that knows the id takes it: the command
// table, then the families whose ids are made from a table or a number. An id that no branch knows
// does nothing.
void App::user_event(std::string_view id) {
    if (const commands::Row* row = commands::find(id)) {
        row->run(*this);
        command_marks();  // a check item may have toggled its own mark
    } else if (auto slot = save_state::slot_of(id, save_state::SAVE_PREFIX)) {
        save_state(*slot);
    } else if (auto slot = save_state::slot_of(id, save_state::LOAD_PREFIX)) {
        load_state(*slot);
    } else if (auto percent = open_file::view_percent(id)) {
        apply_picture(PictureMode::Percent, *percent);
    } else if (id.starts_with("border-")) {
        for (const BorderChoice& choice : BORDER_SIZES) {
            // The prefix has already chosen this branch, so an id that matches no border size ends
            // here without effect.
            if (id == open_file::border_id(choice)) {
                set_border(choice.size);
            }
        }
    } else if (auto look = open_file::look_of(id)) {
        if (started) {
            set_look(*look);
        } else {
            look_marks();  // the item toggled its mark: the look in force keeps it
        }
    } else if (const ModifierChoice* modifier = open_file::modifier_chosen(id)) {
        // config must hold the new modifier before reinstall_menu runs, because the keys texts are
        // made from config.
        config.shortcut_modifier = modifier->modifier;
        save_settings(config);
        modifiers = {};    // the new modifier counts from its next press
        reinstall_menu();  // every shortcut's keys change
    } else if (id.starts_with(open_file::RECENT_ID_PREFIX)) {
        std::size_t number = 0;
        const std::string_view digits = id.substr(open_file::RECENT_ID_PREFIX.size());
        const auto [end, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole tail must be a number within the list. "3x" fails on the end test, "0" on the
        // lower bound, and a number too large for size_t on the error code.
        if (failed == std::errc{} && end == digits.data() + digits.size() && number >= 1 &&
            number <= config.recent.size()) {
            const std::string path = config.recent[number - 1];  // the list changes as it opens
            open_path(path);
        }
    } else if (const JoystickChoice* choice = open_file::spectrum_joystick_chosen(id)) {
        config.spectrum_joystick = choice->type;
        joystick_settings();
    } else if (id.starts_with("volume-")) {
        for (const std::uint8_t step : VOLUME_STEPS) {
            // config.volume changes only for a known step; sound_settings runs in either case and
            // sets the ticks again.
            if (id == open_file::volume_id(step)) {
                config.volume = step;
            }
        }
        sound_settings();
    } else if (id.starts_with("tape-") || id == tape_browser::CLEAR_RECORDING) {
        tape_command(id);
    }
}

// The values are given by position and several are plain flags, so two of them swapped would still
// compile and tick the wrong items.
commands::Marks App::marks() const {
    return commands::Marks{config, paused, warp, full_screen, picture_mode == PictureMode::Fit,
                           gamepad.attached()};
}

void App::command_marks() {
    // Without a platform there is no menu to mark, so the call does nothing.
    if (platform == nullptr) {
        return;
    }
    const commands::Marks now = marks();
    for (const commands::Row& row : commands::rows()) {
        // Rows without a `checked` function are plain commands and have no tick to set.
        if (row.checked != nullptr) {
            platform->set_checked(row.id, row.checked(now));
        }
    }
}

// Carries out the tape browser's commands, which arrive as ids from user_event, and is also called
// directly to open the browser after a tape with choices was loaded. Opening builds a new view and
// returns; the other ids act on the session and then refresh the browser.
void App::tape_command(std::string_view id) {
    using session::Session;
    if (id == tape_browser::OPEN) {
        release_keys();
        tape_view = tape_browser::view_of(session);
        platform->show_tape_browser(*tape_view, true);
        return;
    }
    if (id == tape_browser::PLAY) {
        session.deck(Session::Deck::Play);
    } else if (id == tape_browser::STOP) {
        session.deck(Session::Deck::Stop);
    } else if (id == tape_browser::REWIND) {
        session.deck(Session::Deck::Rewind);
    } else if (id == tape_browser::EJECT) {
        session.deck(Session::Deck::Eject);
    } else if (id == tape_browser::CLEAR_RECORDING) {
        session.clear_recording();
    } else if (id.starts_with(tape_browser::BLOCK_PREFIX)) {
        const std::string_view digits = id.substr(tape_browser::BLOCK_PREFIX.size());
        std::size_t block = 0;
        const auto [end, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), block);
        // A tail that is not wholly a number moves nothing: "12" goes to block 12, "12a" and an
        // empty tail are ignored.
        if (failed == std::errc{} && end == digits.data() + digits.size()) {
            session.go_to_block(block);
        }
    }
    refresh_tape_browser();
}

// Expects config to hold the new sound settings already; it saves them, sets the ticks and passes
// them on to the machine and the output.
void App::sound_settings() {
    save_settings(config);
    command_marks();
    settings_into_machine();
    for (const std::uint8_t step : VOLUME_STEPS) {
        // Every step is set, not just the new one: the old item has to lose its tick, and clicking
        // the item already ticked may have toggled it off.
        platform->set_checked(open_file::volume_id(step), step == config.volume);
    }
    apply_volume();
}

// Expects config.spectrum_joystick to be set by the caller. As with the volume, all items are
// marked again so that exactly the chosen type shows a tick.
void App::joystick_settings() {
    save_settings(config);
    command_marks();
    for (const JoystickChoice& choice : SPECTRUM_JOYSTICKS) {
        platform->set_checked(open_file::spectrum_joystick_id(choice),
                              choice.type == config.spectrum_joystick);
    }
    apply_joystick();
}

// The caller puts the wanted machine and model into config first, as rom_chosen does; the steps
// here then save, mark and start from that.
void App::machine_steps() {
    save_settings(config);
    set_machine_marks();
    start_machine();
}

void App::rom_steps(open_file::RomDialog kind) {
    using open_file::RomDialog;
    if (dialog_open) {
        return;
    }
    release_keys();
    dialog_open = true;
    // The folder of the last ROM dialog comes first, then the ROM folder of the settings, then an
    // empty text when neither is set.
    const std::string start = config.last_rom_folder.value_or(config.rom_folder.value_or(""));
    const auto paths = open_file::pick_rom_paths(*platform, kind, start);
    dialog_open = false;
    if (paths.empty()) {
        return;
    }
    // The next ROM dialog opens where this one ended, whatever becomes of the choice.
    const std::filesystem::path chosen(paths.front());
    std::error_code ignored;
    // A chosen folder is kept as it is, a chosen file gives the folder around it: /roms/48.rom
    // leaves /roms. A path that cannot be examined is treated as a file.
    config.last_rom_folder = config::lossy_utf8(
        (std::filesystem::is_directory(chosen, ignored) ? chosen : chosen.parent_path()).string());
    // Kept at once and alone, so that a choice refused below changes nothing else.
    AppConfig on_file = AppConfig::load();
    on_file.last_rom_folder = config.last_rom_folder;
    save_settings(on_file);
    if (kind == RomDialog::C64) {
        set_c64_roms(paths);
        return;
    }
    if (kind == RomDialog::Folder) {
        config.rom_folder = config::lossy_utf8(paths.front());
        save_settings(config);
        rom_chosen();
        return;
    }
    // Each model has its own ROM; one of the other model's size is offered to that model.
    const std::string& path = paths.front();
    auto bytes = rom_kinds::read(path);
    if (!bytes) {
        tell(bytes.error());
        return;
    }
    const std::size_t size = bytes->size();
    // A 48K ROM is half the size of the 128K's, so these two sizes are accepted and any other is
    // refused with its size in the message.
    if (size != media::ROM_128_SIZE && size != media::ROM_128_SIZE / 2) {
        tell(to_string(CoreError::unsupported_image("rom", size)));
        return;
    }
    const bool is_128 = size == media::ROM_128_SIZE;
    // True when the file's size and the dialog disagree. A full-size file picked in the 48K dialog
    // has is_128 true and kind Spectrum48, so the question offers it as the 128K ROM. A no leaves
    // both ROM settings as they were.
    if (is_128 != (kind == RomDialog::Spectrum128)) {
        const std::string other = is_128 ? "128K" : "48K";
        if (!platform->ask(std::string(media::file_name(path)) + " is a " + other +
                           " ROM. Use it as the Spectrum " + other + " ROM?")) {
            return;
        }
    }
    // The file's size decides which setting is filled, not the dialog it came from; after a yes
    // above the two differ.
    set_spectrum_rom(is_128, config::lossy_utf8(path));
}

// Settings → C64 ROMs…: each file told by its name, its bytes or its size;
// the ROMs chosen replace those set, the others stay.
void App::set_c64_roms(std::span<const std::string> paths) {
    auto files = rom_kinds::c64_files(paths);
    if (!files) {
        tell(files.error());
        return;
    }
    // Pairs each setting with what was found for it, so the loop below can treat the three ROMs
    // alike. A ROM not found among the files leaves its setting untouched.
    const std::pair<std::optional<std::string>*, const std::optional<std::string>*> roms[] = {
        {&config.kernal, &files->kernal},
        {&config.basic, &files->basic},
        {&config.chargen, &files->chargen}};
    for (const auto& [into, found] : roms) {
        if (*found) {
            *into = config::lossy_utf8(**found);
        }
    }
    save_settings(config);
    rom_chosen();
}

// A machine that could not start for want of a ROM tries again with the new
// one; a running machine keeps the ROM it has until it is restarted.
void App::rom_chosen() {
    // Three cases follow: nothing has started yet, so the start is tried again; a machine that was
    // asked for is still waiting in `wanted`; or a machine is running and the user is just told
    // when the ROM takes effect.
    dismiss_notice();
    if (!started) {
        start_machine();
    } else if (auto again = std::exchange(wanted, std::nullopt)) {
        // `wanted` was emptied as it was read, so one chosen ROM leads to one new try. Its machine
        // and model go into config first because machine_steps saves and starts from there.
        config.machine = again->machine;
        config.model = again->model;
        machine_steps();
    } else {
        inform(std::string(window::ROM_AT_RESTART));
    }
}

// A model's own ROM file, or none: the ROM folder's file then serves the model.
void App::set_spectrum_rom(bool model_128, std::optional<std::string> path) {
    (model_128 ? config.spectrum_128_rom : config.spectrum_rom) = std::move(path);
    // config is complete before the menu is rebuilt from it and before rom_chosen may start a
    // machine with it.
    save_settings(config);
    reinstall_menu();
    rom_chosen();
}

void App::choose_file() {
    if (dialog_open) {
        return;
    }
    release_keys();
    dialog_open = true;
    std::size_t filter = config.open_filter;
    auto path = open_file::pick_path(*platform, config.open_folder.value_or(""), filter);
    dialog_open = false;
    // The filter is remembered even when the dialog was cancelled, and the settings file is
    // written only if it changed. pick_path returns a valid entry number, so the cast below loses
    // nothing.
    if (filter != config.open_filter) {
        config.open_filter = static_cast<std::uint8_t>(filter);
        save_settings(config);
    }
    if (path) {
        open_path(*path);
    }
}

// Insert Tape… and Insert Disk…: into the running machine's deck or drive,
// with nothing reset or typed; the program's next load reads it.
void App::insert_medium(bool disk) {
    if (dialog_open) {
        return;
    }
    const bool fits_machine =
        session.machine().kind() == (disk ? MachineKind::C64 : MachineKind::Spectrum);
    // Tested before the dialog opens, so the user does not pick a file that has nowhere to go.
    if (!started || halted || !fits_machine) {
        tell(disk ? "Insert Disk puts a disk into a running Commodore 64's drive"
                  : "Insert Tape puts a tape into a running Spectrum's deck");
        return;
    }
    release_keys();
    dialog_open = true;
    // A local copy, so the filter used here does not replace the one choose_file remembers in the
    // settings.
    std::size_t filter = disk ? 2 : 1;  // the machine's own files
    auto path = open_file::pick_path(*platform, config.open_folder.value_or(""), filter);
    dialog_open = false;
    if (!path) {
        return;
    }
    auto bytes = launch::read_file(*path);
    if (!bytes) {
        tell(bytes.error());
        return;
    }
    const auto kind = media::kind_of(*path, *bytes);
    const media::Kind wanted = disk ? media::Kind::D64 : media::Kind::Tape;
    // A file of unknown kind has no value in `kind` and so compares unequal as well: it gets the
    // same message as a file of the wrong kind.
    if (kind != wanted) {
        tell(*path + (disk ? " is not a d64 disk image" : " is not a tap, tzx, pzx or csw tape"));
        return;
    }
    auto medium = media::open(wanted, std::move(*bytes));
    if (!medium) {
        tell(to_string(medium.error()));
        return;
    }
    // The first step that touches the machine's deck or drive; a file that cannot be read,
    // recognised or unpacked has returned before it.
    auto inserted = session.machine().insert(*medium);
    if (!inserted) {
        tell(to_string(inserted.error()));
        return;
    }
    dismiss_notice();
    if (!disk && tape_browser::offers_choices(session)) {
        tape_command(tape_browser::OPEN);
    }
    // Reached only after the insert succeeded, so refused files stay off the list. The path goes
    // into config.recent first because store_recent writes that list.
    config::add_recent(config.recent, *path);
    store_recent();
}

void App::files_dropped(std::span<const std::string> paths) {
    // A drop while a dialog shows would open a second file under it.
    if (!dialog_open && !paths.empty()) {
        // Only the first file of a drop is opened; the others are ignored.
        open_path(paths.front());
    }
}

// Opens a file of any supported kind in order: read, recognise, unpack, work out the machine it
// needs, save the settings, get that machine ready, load. Each early return belongs to a step that
// failed or was declined, and the steps after it do not happen.
void App::open_path(const std::string& path) {
    auto bytes = rom_kinds::read(path);  // a 128K ROM's first half brings the second
    if (!bytes) {
        tell(bytes.error());
        // erase gives the number removed, so the settings file and menu are touched only if the
        // path was listed. The path is passed on as forgotten, since save_settings would otherwise
        // merge it back from the file.
        if (std::erase(config.recent, path) > 0) {
            store_recent(path);  // gone or unreadable: the menu stops offering it
        }
        return;
    }
    const auto kind = media::kind_of(path, *bytes);
    if (!kind) {
        tell(media::unknown_kind(path));
        return;
    }
    // Checked and unpacked before anything changes: a file that cannot load
    // changes neither the settings nor the running machine.
    auto medium = media::open(*kind, std::move(*bytes));
    if (!medium) {
        tell(to_string(medium.error()));
        return;
    }
    // Worked out from the unpacked medium, with the machine and model of the settings as the
    // starting point. The result goes into config, while the members `machine` and `model` still
    // describe what is running; the fits test below compares against those.
    const media::Needs needs = media::needs(*medium, {config.machine, config.model});
    config.machine = needs.machine;
    config.model = needs.model;
    // A ROM opened as a file also becomes the setting for its model: one that needs the 128K goes
    // to spectrum_128_rom, any other to spectrum_rom.
    if (*kind == media::Kind::Rom) {
        (needs.model == SpectrumModel::Model128 ? config.spectrum_128_rom : config.spectrum_rom) =
            config::lossy_utf8(path);
    }
    config.open_folder = config::lossy_utf8(std::filesystem::path(path).parent_path().string());
    save_settings(config);

    // A stopped machine, or one that cannot take the file as it runs, is built
    // afresh from the settings, which now name the machine the file needs.
    if (!started || halted || !media::fits(*medium, {machine, model})) {
        if (!start_machine()) {
            return;
        }
    } else if (!keep_session()) {
        return;
    }
    // A refused file leaves the machine as it was, stopped or running.
    const scale::Size before = window::frame_size(session);
    if (auto loaded = media::load(session, std::move(*medium)); !loaded) {
        tell(to_string(loaded.error()));
    } else {
        // A snapshot brings its own model; a ROM's is the one it runs as (a
        // 16 KB ROM keeps a running 128K).
        if (*kind == media::Kind::Sna || *kind == media::Kind::Z80 ||
            *kind == media::Kind::Szx) {
            // The running model and the settings' model are set together, so the next fits test
            // and the next start agree on it.
            model = config.model = needs.model;
        } else if (*kind == media::Kind::Rom) {
            model = config.model = session.machine().model().model;
        }
        run_afresh();
        used = false;  // the file opens again as it did
        running_file = std::string(media::file_name(path));
        config::add_recent(config.recent, path);
        store_recent();
        // Comes after the file is listed and named as running; the browser opens by itself only
        // for a tape that offers choices.
        if (*kind == media::Kind::Tape && tape_browser::offers_choices(session)) {
            tape_command(tape_browser::OPEN);
        }
    }
    follow_frame_size(before);  // a tape turns a C64 into a Spectrum
}

// Only the recent files' lines of the settings file change: the rest is written
// back as the file holds it, so what lives in memory only (the command line's
// machine, the model of a loaded ROM) stays unsaved. The menu is installed
// again to list them, with the marks it shows now.
void App::store_recent(const std::optional<std::string>& forgotten) {
    AppConfig on_file = AppConfig::load();
    on_file.recent = config.recent;
    // save_settings also updates config.recent with the merged list, so it has to come before
    // reinstall_menu, which builds the submenu from config.
    save_settings(on_file, forgotten);
    reinstall_menu();
}

void App::reinstall_menu() {
    // No menu has been installed, so there is nothing to replace; the next install reads config
    // anyway.
    if (!menus) {
        return;
    }
    const commands::Marks now = marks();
    // The current marks go in with the new menu, so command items show the right ticks at once.
    // Looks and sizes are built with fixed ticks, which is why look_marks and view_marks follow.
    menus = open_file::install_menu(*platform, config, largest_percent(), &now);
    if (menus) {
        look_marks();
        view_marks();
    }
}

// Gathers the data before asking for a name, so that a missing picture or recording is told
// without a dialog. A snapshot is the exception: its format depends on the chosen name, so it is
// made after the dialog.
void App::save_as(open_file::SaveKind kind) {
    using open_file::SaveKind;
    if (!started || dialog_open) {
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (kind == SaveKind::Snapshot) {
        if (session.machine().kind() != MachineKind::Spectrum) {  // the C64 has no snapshot files
            // snapshot() is called here for its error text alone. It must fail for a machine that
            // is not a Spectrum, as error() may be read only from a failed result.
            tell(to_string(session.snapshot().error()));
            return;
        }
    } else if (kind == SaveKind::Screenshot) {
        // The picture shown, as tovrel-run writes its screenshots.
        auto png = last_frame ? screenshot::png(*last_frame)  // as shown, border trimmed
                              : std::expected<screenshot::Bytes, std::string>(
                                    std::unexpected("no picture to save"));
        if (!png) {
            tell(png.error());
            return;
        }
        bytes = std::move(*png);
    } else {
        // Asked before the TAP bytes are made: a recording with a block too long for the format
        // gets its own message, not the one for an empty recording.
        if (kind == SaveKind::Tap && !session.tap_fits()) {
            tell(std::string(spectrum::tape::TAP_BLOCK_TOO_LONG));
            return;
        }
        auto recorded = kind == SaveKind::Tap ? session.tap_bytes() : session.tzx_bytes();
        if (!recorded) {
            tell("no recording to save");
            return;
        }
        bytes = std::move(*recorded);
    }
    release_keys();
    dialog_open = true;
    // Only a screenshot brings a name, numbered in the folder last used. The empty text for the
    // other kinds makes pick_save propose "tovrel." with the kind's extension.
    auto path = open_file::pick_save(
        *platform, kind,
        kind == SaveKind::Screenshot ? open_file::screenshot_name(screenshot_folder) : "");
    dialog_open = false;
    if (!path) {
        return;
    }
    const auto chosen = media::extension_of(*path);
    const auto named = [&](std::string_view extension) {
        return chosen && media::equal_ignoring_case(*chosen, extension);
    };
    // A snapshot is the kind its name asks for, a .z80 for any other name.
    const auto snapshot_kind =
        kind == SaveKind::Snapshot ? media::snapshot_kind(*path) : std::nullopt;
    const bool pzx = kind == SaveKind::Tzx && named("pzx");  // the TZX dialog writes a PZX for such a name
    // A name that already picks a format is kept: a recognised snapshot name, or .pzx in the TZX
    // dialog. Any other name gets the kind's own extension unless it has it, so the name on disk
    // matches the bytes written.
    const std::string file =
        snapshot_kind || pzx ? *path : open_file::ensure_extension(
                                  *path, open_file::SAVE_EXTENSIONS[static_cast<std::size_t>(kind)]);
    // For a .pzx name the TZX bytes gathered before the dialog are replaced. For any other name
    // the optional is empty and they stay.
    if (auto recorded = pzx ? session.pzx_bytes() : std::nullopt) {
        bytes = std::move(*recorded);
    }
    if (kind == SaveKind::Snapshot) {
        auto snapshot = session.snapshot_as(snapshot_kind.value_or(media::Kind::Z80));
        if (!snapshot) {
            tell(to_string(snapshot.error()));
            return;
        }
        bytes = std::move(*snapshot);
    }
    // write gives a message when it fails and nothing when it succeeds, so the branch taken on a
    // value is the failure.
    if (auto failed = files::write(file, bytes)) {
        tell(*failed);
    } else {
        dismiss_notice();
        if (kind == SaveKind::Screenshot) {
            // Changed only after a successful write, so the next screenshot is proposed, with a
            // free number, in a folder that accepted one.
            screenshot_folder = std::filesystem::path(file).parent_path().string();
        }
    }
}

}  // namespace tovrel
