#include "app/open_file.hpp"

#include <charconv>

#include "app/about.hpp"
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

// Forgets a model's own ROM file, so that the ROM folder serves it again.
MenuItem use_folder(std::string id, std::string_view model, bool chosen) {
    MenuItem item = normal(std::move(id), "Use ROM Folder for " + std::string(model));
    item.enabled = chosen;
    return item;
}

// An item for one machine only: the other shows it greyed out.
MenuItem only(bool machine_has_it, MenuItem item) {
    item.enabled = machine_has_it;
    return item;
}

MenuItem separator() {
    return MenuItem{MenuItem::Kind::Separator};
}

Shortcut command(keys::Code key, bool shift = false) {
    return Shortcut{true, shift, key};
}

// F1–F8 are the C64's function keys: the window's are on Command there.
Shortcut window_key(keys::Code key, bool spectrum) {
    return Shortcut{!spectrum, false, key};
}

// The looks' keys, F1–F3 (with Command on the C64, as window_key says).
constexpr keys::Code LOOK_KEYS[] = {keys::Code::F1, keys::Code::F2, keys::Code::F3};

const std::vector<Filter> ROM_FILTERS = {{"ROM", {"rom", "bin"}}};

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
        menu.items.push_back(
            check(id_of(choice), std::string(choice.label), choice.*field == chosen));
    }
    return menu;
}

// The choice whose item id is `id`, or null.
template <typename Choice, std::size_t N>
const Choice* choice_of(std::string_view id, const Choice (&choices)[N],
                        std::string (*id_of)(const Choice&)) {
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

std::string volume_id(std::uint8_t percent) {
    return "volume-" + std::to_string(percent);
}

MenuItem volume_menu(std::uint8_t chosen) {
    MenuItem menu{MenuItem::Kind::Submenu, "volume", "Volume"};
    for (const std::uint8_t step : VOLUME_STEPS) {
        menu.items.push_back(check(volume_id(step), std::to_string(step) + "%", step == chosen));
    }
    return menu;
}

std::string border_id(const BorderChoice& choice) {
    return "border-" + std::string(choice.setting);
}

MenuItem border_menu(BorderSize chosen) {
    return choice_menu("border", "Border", BORDER_SIZES, &BorderChoice::size, chosen, border_id);
}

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
        menu.items.push_back(normal(std::string(RECENT_ID_PREFIX) + std::to_string(i + 1),
                                    std::string(media::file_name(recent[i]))));
    }
    if (menu.items.empty()) {
        MenuItem none = normal("", "No Recent Files");
        none.enabled = false;
        menu.items.push_back(std::move(none));
    }
    return menu;
}

MenuItem percent_item(std::uint32_t percent, std::optional<Shortcut> shortcut) {
    return check("size-" + std::to_string(percent), std::to_string(percent) + "%", false, shortcut);
}

std::string look_id(std::uint8_t look) {
    return "look-" + std::to_string(look);
}

std::optional<std::uint8_t> look_of(std::string_view id) {
    for (std::uint8_t look = 0; look < std::size(window::LOOK_NAMES); ++look) {
        if (id == look_id(look)) {
            return look;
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
    for (std::uint8_t look = 0; look < std::size(window::LOOK_NAMES); ++look) {
        menu.items.push_back(check(look_id(look), std::string(window::LOOK_NAMES[look]), look == 0,
                                   window_key(LOOK_KEYS[look], spectrum)));
    }
    return menu;
}

MenuItem modifier_menu(ShortcutModifier chosen) {
    return choice_menu("shortcut-modifier", "Shortcut Key", SHORTCUT_MODIFIERS,
                       &ModifierChoice::modifier, chosen, modifier_id);
}

// View's sizes up to `largest`: 125–200 % on F5–F8, 300 and 400 % on Command+=
// and Command+Shift+= (Command+1–4 are the state slots').
std::vector<MenuItem> size_items(bool spectrum, std::uint32_t largest) {
    using keys::Code;
    const auto key_of = [spectrum](std::uint32_t percent) -> std::optional<Shortcut> {
        switch (percent) {
        case 125: return window_key(Code::F5, spectrum);
        case 150: return window_key(Code::F6, spectrum);
        case 175: return window_key(Code::F7, spectrum);
        case 200: return window_key(Code::F8, spectrum);
        case 300: return command(Code::Equal);
        case 400: return command(Code::Equal, true);
        default: return std::nullopt;
        }
    };
    std::vector<MenuItem> items;
    for (const std::uint32_t percent : VIEW_PERCENTS) {
        if (percent == 100 || percent <= largest) {
            items.push_back(percent_item(percent, key_of(percent)));
        }
    }
    return items;
}

// Each shortcut's keys shown beside its item.
void show_keys(std::vector<MenuItem>& items, ShortcutModifier modifier) {
    for (MenuItem& item : items) {
        if (item.shortcut && item.keys.empty()) {
            item.keys = shortcut_text(*item.shortcut, modifier);
        }
        show_keys(item.items, modifier);
    }
}

}  // namespace

std::vector<Menu> menu_tree(const AppConfig& config, std::uint32_t largest_percent) {
    using keys::Code;
    const bool spectrum = config.machine == MachineKind::Spectrum;
    const std::string modifier(modifier_choice(config.shortcut_modifier).label);
    // The key is held, so it is named beside the item, not made a shortcut
    // (which would fire once on the press).
    const auto held = [](MenuItem item, std::string keys) {
        item.keys = "Hold " + std::move(keys);
        return item;
    };
    std::vector<MenuItem> view = {check("size-fit", "Fit", true), separator()};
    std::ranges::move(size_items(spectrum, largest_percent), std::back_inserter(view));
    std::ranges::move(
        std::vector<MenuItem>{
            separator(),
            check("integer-scaling", "Integer scaling", config.integer_scaling),
            border_menu(config.border),
            separator(),
            look_menu(spectrum),
            separator(),
            check("full-screen", "Full Screen", false, Shortcut{false, false, Code::F10}),
        },
        std::back_inserter(view));
    std::vector<Menu> tree = {
        // Quit on Command+Q like every other command: Control is a key of both machines.
        {"Tovrel", {MenuItem{MenuItem::Kind::Quit, "quit", "Quit", command(Code::KeyQ)}}},
        {"File",
         {
             normal("open", "Open\u2026", command(Code::KeyO)),
             recent_menu(config.recent),
             only(spectrum, normal(std::string(INSERT_TAPE), "Insert Tape\u2026")),
             only(!spectrum, normal(std::string(INSERT_DISK), "Insert Disk\u2026")),
             separator(),
             only(spectrum, normal("save-sna", "Save Snapshot\u2026", command(Code::KeyS))),
             only(spectrum, normal(std::string(QUICK_SNAPSHOT), "Quick Snapshot",
                                   Shortcut{false, false, Code::F11})),
             only(spectrum,
                  normal("save-tap", "Save Tape as TAP\u2026", command(Code::KeyT, true))),
             only(spectrum,
                  normal("save-tzx", "Save Tape as TZX\u2026", command(Code::KeyZ, true))),
             only(spectrum,
                  normal(std::string(tape_browser::OPEN), "Tape\u2026", command(Code::KeyB))),
             only(spectrum, normal(std::string(CONTINUE_TAPE), "Continue Tape",
                                   Shortcut{false, false, Code::F9})),
             separator(),
             normal("save-screenshot", "Save Screenshot\u2026", command(Code::KeyP, true)),
         }},
        {"Machine",
         {
             check("machine-48", "Spectrum 48K",
                   spectrum && config.model == SpectrumModel::Model48),
             check("machine-128", "Spectrum 128K",
                   spectrum && config.model == SpectrumModel::Model128),
             check("machine-c64", "Commodore 64", config.machine == MachineKind::C64),
             separator(),
             normal("machine-start", "Restart", command(Code::KeyR)),
             normal(std::string(RESET), "Reset", Shortcut{false, false, Code::F12}),
             normal(std::string(save_state::RESUME_ID), "Resume Last Session"),
             separator(),
             save_state::save_menu(config.machine),
             save_state::load_menu(config.machine),
             separator(),
             check("pause", "Pause", false, command(Code::KeyP)),
             held(check("warp", "Warp", false), "Tab"),
             held(normal("rewind", "Rewind"), spectrum ? "`" : modifier + "+`"),
             separator(),
             MenuItem{MenuItem::Kind::Submenu,
                      "joystick-port",
                      "Joystick Port",
                      std::nullopt,
                      false,
                      !spectrum,
                      {check("joystick-port-1", "Port 1", config.joystick_port == 1),
                       check("joystick-port-2", "Port 2", config.joystick_port != 1)}},
             only(!spectrum, normal("joystick-swap", "Swap Joystick Ports", command(Code::KeyJ))),
             only(spectrum, spectrum_joystick_menu(config.spectrum_joystick)),
             only(spectrum && config.model == SpectrumModel::Model48,
                  check("issue-2-keyboard", "Issue 2 Keyboard", config.issue_2_keyboard)),
             // The Spectrum's mark follows the gamepad too (App sets it).
             check("keyboard-joystick", "Keyboard Joystick",
                   config.keyboard_joystick_on(config.machine, false)),
             check("symbolic-typing", "Symbolic Typing", config.symbolic_typing),
             // Held like the key on the machine, so named rather than a shortcut.
             only(!spectrum,
                  held(normal("restore", "Restore"), keys::key_label(keys::C64_RESTORE))),
         }},
        {"Settings",
         {
             normal("set-rom-folder", "ROM Folder\u2026"),
             separator(),
             normal("set-spectrum-rom", "Spectrum 48K ROM\u2026"),
             use_folder("spectrum-rom-folder", "48K", config.spectrum_rom.has_value()),
             normal("set-spectrum-128-rom", "Spectrum 128K ROM\u2026"),
             use_folder("spectrum-128-rom-folder", "128K", config.spectrum_128_rom.has_value()),
             separator(),
             normal("set-c64-roms", "C64 ROMs\u2026"),
             separator(),
             modifier_menu(config.shortcut_modifier),
         }},
        {"View", std::move(view)},
        {"Sound",
         {check("loading-sound", "Loading sound", false, window_key(Code::F4, spectrum)),
          separator(), check("mute", "Mute", config.mute), volume_menu(config.volume)}},
        {"Help",
         {normal(std::string(HELP_KEYBOARD), "Keyboard\u2026"),
          normal(std::string(ABOUT), "About Tovrel")}},
    };
    for (Menu& menu : tree) {
        show_keys(menu.items, config.shortcut_modifier);
    }
    return tree;
}

namespace {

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

std::optional<std::string> shortcut_id(const std::vector<Menu>& menus, const Shortcut& shortcut) {
    for (const Menu& menu : menus) {
        if (auto found = id_in(menu.items, shortcut)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<MenuBar> install_menu(Platform& platform, const AppConfig& config,
                                    std::uint32_t largest_percent) {
    MenuBar bar;
    bar.menu = menu_tree(config, largest_percent);
    bar.machine = config.machine;
    bar.model = config.model;
    if (!platform.install_menu(bar.menu)) {
        return std::nullopt;
    }
    return bar;
}

const std::vector<Filter> OPEN_FILTERS = {
    {"All supported files", media::extensions()},
    {"Spectrum", media::extensions(MachineKind::Spectrum)},
    {"Commodore 64", media::extensions(MachineKind::C64)},
    {"All files", {}},
};

std::optional<std::string> pick_path(Platform& platform, const std::string& folder,
                                     std::size_t& filter) {
    Dialog dialog{Dialog::Kind::PickFile,
                  "Open",
                  OPEN_FILTERS,
                  "",
                  folder,
                  filter < OPEN_FILTERS.size() ? filter : 0};
    auto path = platform.show_dialog(dialog);
    filter = dialog.filter < OPEN_FILTERS.size() ? dialog.filter : 0;
    return path;
}

std::string screenshot_name(const std::string& folder) {
    const std::filesystem::path base(folder);
    for (unsigned n = 1;; ++n) {
        const std::filesystem::path candidate = base / documents::numbered_name(n, "png");
        std::error_code error;
        if (!std::filesystem::exists(candidate, error) || n == 1'000'000) {
            return candidate.string();
        }
    }
}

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
        return dialog.paths.empty() ? std::vector{*first} : dialog.paths;
    }
    return {};
}

std::optional<std::string> pick_save(Platform& platform, int kind, std::string default_name) {
    static const char* const titles[] = {"Save Snapshot\u2026", "Save Tape as TAP\u2026",
                                         "Save Tape as TZX\u2026", "Save Screenshot\u2026"};
    if (kind < 0 || kind > 3) {
        return std::nullopt;
    }
    if (default_name.empty()) {
        default_name = std::string("tovrel.") + SAVE_EXTENSIONS[kind];
    }
    // The names each dialog takes: the first is its own, the others choose another format.
    static const std::vector<std::string> extensions[] = {
        {"z80", "sna"}, {"tap"}, {"tzx", "pzx"}, {"png"}};
    return ask(platform, Dialog{Dialog::Kind::SaveFile,
                                titles[kind],
                                {{titles[kind], extensions[kind]}},
                                std::move(default_name)});
}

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
        if (path != forgotten && std::ranges::find(written.recent, path) == written.recent.end() &&
            written.recent.size() < RECENT_LIMIT) {
            written.recent.push_back(path);
        }
    }
    config.recent = written.recent;
    if (auto failed = written.save()) {
        tell(*failed);
    }
}

void App::user_event(std::string_view id) {
    if (id == "open") {
        choose_file();
    } else if (id == open_file::INSERT_TAPE || id == open_file::INSERT_DISK) {
        insert_medium(id == open_file::INSERT_DISK);
    } else if (id == "save-screenshot") {
        save_as(3);
    } else if (id == "save-sna" || id == "save-tap" || id == "save-tzx") {
        save_as(id == "save-sna" ? 0 : id == "save-tap" ? 1 : 2);
    } else if (auto slot = save_state::slot_of(id, save_state::SAVE_PREFIX)) {
        save_state(*slot);
    } else if (auto slot = save_state::slot_of(id, save_state::LOAD_PREFIX)) {
        load_state(*slot);
    } else if (id == "size-fit") {
        apply_picture(PictureMode::Fit, 0);
    } else if (auto percent = open_file::view_percent(id)) {
        apply_picture(PictureMode::Percent, *percent);
    } else if (id.starts_with("border-")) {
        for (const BorderChoice& choice : BORDER_SIZES) {
            if (id == open_file::border_id(choice)) {
                set_border(choice.size);
            }
        }
    } else if (id == "integer-scaling") {
        config.integer_scaling = !config.integer_scaling;
        save_settings(config);
        view_marks();
    } else if (id == "machine-48" || id == "machine-128") {
        config.machine = MachineKind::Spectrum;
        config.model = id == "machine-48" ? SpectrumModel::Model48 : SpectrumModel::Model128;
        machine_steps();
    } else if (id == "machine-c64") {
        config.machine = MachineKind::C64;
        machine_steps();
    } else if (id == "quit") {
        close_requested();
    } else if (id == "pause") {
        set_paused(!paused);
    } else if (id == "warp") {
        set_warp(!warp);
    } else if (id == "rewind") {
        step_back(window::REWIND_ITEM_STEP);
        if (!rewind_held) {
            set_rewinding(false);
        }
    } else if (id == "full-screen") {
        set_full_screen(!full_screen);
    } else if (id == "machine-start") {
        start_machine();
    } else if (id == save_state::RESUME_ID) {
        resume_session();
    } else if (auto look = open_file::look_of(id)) {
        if (started) {
            set_look(*look);
        } else {
            look_marks();  // the item toggled its mark: the look in force keeps it
        }
    } else if (id == open_file::RESET) {
        if (started && keep_session()) {
            session.reset();
            used = false;
            run_afresh();
        }
    } else if (id == open_file::QUICK_SNAPSHOT) {
        if (!started) {
            return;
        }
        if (auto snapshot = session.snapshot()) {
            write_document("quick snapshot", "sna", *snapshot);
        } else {
            tell(to_string(snapshot.error()));
        }
    } else if (id == open_file::CONTINUE_TAPE) {
        if (started) {
            session.continue_tape();
        }
    } else if (const ModifierChoice* modifier = open_file::modifier_chosen(id)) {
        config.shortcut_modifier = modifier->modifier;
        save_settings(config);
        modifiers = {};    // the new modifier counts from its next press
        reinstall_menu();  // every shortcut's keys change
    } else if (id == open_file::HELP_KEYBOARD) {
        release_keys();
        platform->show_keyboard({keyboard_layout::spectrum(config.shortcut_modifier),
                                 keyboard_layout::c64(config.shortcut_modifier)},
                                machine == MachineKind::C64 ? 1 : 0);
    } else if (id == open_file::ABOUT) {
        release_keys();
        platform->show_about(about::text());
    } else if (id == "set-rom-folder") {
        rom_steps(open_file::RomDialog::Folder);
    } else if (id == "set-spectrum-rom") {
        rom_steps(open_file::RomDialog::Spectrum48);
    } else if (id == "set-c64-roms") {
        rom_steps(open_file::RomDialog::C64);
    } else if (id == "set-spectrum-128-rom") {
        rom_steps(open_file::RomDialog::Spectrum128);
    } else if (id == "spectrum-rom-folder" || id == "spectrum-128-rom-folder") {
        set_spectrum_rom(id == "spectrum-128-rom-folder", std::nullopt);
    } else if (id.starts_with(open_file::RECENT_ID_PREFIX)) {
        std::size_t number = 0;
        const std::string_view digits = id.substr(open_file::RECENT_ID_PREFIX.size());
        const auto [end, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (failed == std::errc{} && end == digits.data() + digits.size() && number >= 1 &&
            number <= config.recent.size()) {
            const std::string path = config.recent[number - 1];  // the list changes as it opens
            open_path(path);
        }
    } else if (id == "joystick-port-1" || id == "joystick-port-2" || id == "joystick-swap") {
        config.joystick_port = id == "joystick-port-1"   ? 1
                               : id == "joystick-port-2" ? 2
                                                         : (config.joystick_port == 1 ? 2 : 1);
        joystick_settings();
    } else if (const JoystickChoice* choice = open_file::spectrum_joystick_chosen(id)) {
        config.spectrum_joystick = choice->type;
        joystick_settings();
    } else if (id == "mute" || id.starts_with("volume-")) {
        if (id == "mute") {
            config.mute = !config.mute;
        }
        for (const std::uint8_t step : VOLUME_STEPS) {
            if (id == open_file::volume_id(step)) {
                config.volume = step;
            }
        }
        sound_settings();
    } else if (id == "symbolic-typing") {
        release_keys();  // nothing held in one mode is let go in the other
        config.symbolic_typing = !config.symbolic_typing;
        platform->set_checked(id, config.symbolic_typing);
        joystick_settings();  // the Spectrum's keyboard joystick may follow it
    } else if (id == "issue-2-keyboard") {
        config.issue_2_keyboard = !config.issue_2_keyboard;
        save_settings(config);
        platform->set_checked(id, config.issue_2_keyboard);
    } else if (id == "keyboard-joystick") {
        const bool on = !keyboard_joystick();
        release_keys();  // the arrows held in one role are let go in the other
        if (config.machine == MachineKind::C64) {
            config.keyboard_joystick = on;
        } else {
            config.spectrum_keyboard_joystick = on;
        }
        joystick_settings();
    } else if (id == "restore") {
        restore_pulse = true;
        press_restore(true);
    } else if (id.starts_with("tape-") || id == tape_browser::CLEAR_RECORDING) {
        tape_command(id);
    } else if (id == "loading-sound" && menus) {
        const bool on = platform->is_checked(menus->loading_sound);
        session.machine().set_loading_sound(on);
    }
}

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
        if (failed == std::errc{} && end == digits.data() + digits.size()) {
            session.go_to_block(block);
        }
    }
    refresh_tape_browser();
}

void App::sound_settings() {
    save_settings(config);
    platform->set_checked("mute", config.mute);
    for (const std::uint8_t step : VOLUME_STEPS) {
        platform->set_checked(open_file::volume_id(step), step == config.volume);
    }
    apply_volume();
}

void App::joystick_settings() {
    save_settings(config);
    platform->set_checked("joystick-port-1", config.joystick_port == 1);
    platform->set_checked("joystick-port-2", config.joystick_port != 1);
    for (const JoystickChoice& choice : SPECTRUM_JOYSTICKS) {
        platform->set_checked(open_file::spectrum_joystick_id(choice),
                              choice.type == config.spectrum_joystick);
    }
    platform->set_checked("keyboard-joystick", keyboard_joystick());
    apply_joystick();
}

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
    const std::string start = config.last_rom_folder.value_or(config.rom_folder.value_or(""));
    const auto paths = open_file::pick_rom_paths(*platform, kind, start);
    dialog_open = false;
    if (paths.empty()) {
        return;
    }
    // The next ROM dialog opens where this one ended, whatever becomes of the choice.
    const std::filesystem::path chosen(paths.front());
    std::error_code ignored;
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
    if (size != media::ROM_128_SIZE && size != media::ROM_128_SIZE / 2) {
        tell(to_string(CoreError::unsupported_image("rom", size)));
        return;
    }
    const bool is_128 = size == media::ROM_128_SIZE;
    if (is_128 != (kind == RomDialog::Spectrum128)) {
        const std::string other = is_128 ? "128K" : "48K";
        if (!platform->ask(std::string(media::file_name(path)) + " is a " + other +
                           " ROM. Use it as the Spectrum " + other + " ROM?")) {
            return;
        }
    }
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
    dismiss_notice();
    if (!started) {
        start_machine();
    } else if (auto again = std::exchange(wanted, std::nullopt)) {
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
    if (!started || halted || !fits_machine) {
        tell(disk ? "Insert Disk puts a disk into a running Commodore 64's drive"
                  : "Insert Tape puts a tape into a running Spectrum's deck");
        return;
    }
    release_keys();
    dialog_open = true;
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
    if (kind != wanted) {
        tell(*path + (disk ? " is not a d64 disk image" : " is not a tap, tzx, pzx or csw tape"));
        return;
    }
    auto medium = media::open(wanted, std::move(*bytes));
    if (!medium) {
        tell(to_string(medium.error()));
        return;
    }
    auto inserted = session.machine().insert(*medium);
    if (!inserted) {
        tell(to_string(inserted.error()));
        return;
    }
    dismiss_notice();
    if (!disk && tape_browser::offers_choices(session)) {
        tape_command(tape_browser::OPEN);
    }
    config::add_recent(config.recent, *path);
    store_recent();
}

void App::files_dropped(std::span<const std::string> paths) {
    // A drop while a dialog shows would open a second file under it.
    if (!dialog_open && !paths.empty()) {
        open_path(paths.front());
    }
}

void App::open_path(const std::string& path) {
    auto bytes = rom_kinds::read(path);  // a 128K ROM's first half brings the second
    if (!bytes) {
        tell(bytes.error());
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
    const media::Needs needs = media::needs(*medium, {config.machine, config.model});
    config.machine = needs.machine;
    config.model = needs.model;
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
        if (*kind == media::Kind::Sna || *kind == media::Kind::Z80) {
            model = config.model = needs.model;
        } else if (*kind == media::Kind::Rom) {
            model = config.model = session.machine().model().model;
        }
        run_afresh();
        used = false;  // the file opens again as it did
        running_file = std::string(media::file_name(path));
        config::add_recent(config.recent, path);
        store_recent();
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
    save_settings(on_file, forgotten);
    reinstall_menu();
}

void App::reinstall_menu() {
    if (!menus) {
        return;
    }
    const bool loading_sound = platform->is_checked(menus->loading_sound);
    menus = open_file::install_menu(*platform, config, largest_percent());
    if (menus) {
        look_marks();
        platform->set_checked(menus->loading_sound, loading_sound);
        platform->set_checked(menus->pause, paused);
        platform->set_checked(menus->warp, warp);
        platform->set_checked(menus->full_screen, full_screen);
        platform->set_checked("keyboard-joystick", keyboard_joystick());
        view_marks();
    }
}

void App::save_as(int kind) {
    if (!started || dialog_open) {
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (kind == 0) {
        if (session.machine().kind() != MachineKind::Spectrum) {  // the C64 has no snapshot files
            tell(to_string(session.snapshot().error()));
            return;
        }
    } else if (kind == 3) {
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
        if (kind == 1 && !session.tap_fits()) {
            tell(std::string(spectrum::tape::TAP_BLOCK_TOO_LONG));
            return;
        }
        auto recorded = kind == 1 ? session.tap_bytes() : session.tzx_bytes();
        if (!recorded) {
            tell("no recording to save");
            return;
        }
        bytes = std::move(*recorded);
    }
    release_keys();
    dialog_open = true;
    auto path = open_file::pick_save(
        *platform, kind, kind == 3 ? open_file::screenshot_name(screenshot_folder) : "");
    dialog_open = false;
    if (!path) {
        return;
    }
    const auto chosen = media::extension_of(*path);
    const auto named = [&](std::string_view extension) {
        return chosen && media::equal_ignoring_case(*chosen, extension);
    };
    const bool sna = kind == 0 && named("sna");
    const bool pzx = kind == 2 && named("pzx");  // the TZX dialog writes a PZX for such a name
    const std::string file =
        sna || pzx ? *path : open_file::ensure_extension(*path, open_file::SAVE_EXTENSIONS[kind]);
    if (auto recorded = pzx ? session.pzx_bytes() : std::nullopt) {
        bytes = std::move(*recorded);
    }
    if (kind == 0) {
        // What the name asks for: an SNA, or a .z80, which every machine state fits.
        auto snapshot = sna ? session.snapshot() : session.z80_snapshot();
        if (!snapshot) {
            tell(to_string(snapshot.error()));
            return;
        }
        bytes = std::move(*snapshot);
    }
    if (auto failed = files::write(file, bytes)) {
        tell(*failed);
    } else {
        dismiss_notice();
        if (kind == 3) {
            screenshot_folder = std::filesystem::path(file).parent_path().string();
        }
    }
}

}  // namespace tovrel
