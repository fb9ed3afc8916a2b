/*
 * Keeps the one-item menu commands in a single constant table, whose rows join an id and keys to a
 * function that acts on App. Lookups by command, id or shortcut all lead to rows of that table,
 * and item combines one with the settings and marks of the moment. Short actions are lambdas in
 * the table, longer ones static functions of Handlers, which holds no state. A handler that
 * changes a setting writes it to config before it calls the step that applies or saves it. One
 * availability test serves both the menu items and the shortcuts, so the two agree.
 */
#include "app/commands.hpp"

#include <algorithm>

#include "app/about.hpp"
#include "app/save_state.hpp"
#include "app/tape_browser.hpp"
#include "app/window.hpp"

namespace tovrel::commands {

// What each command does. App lets this one struct reach its own steps
// (machine_steps, rom_steps …), which nothing else calls from outside.
struct Handlers {
    // The model is stored only for a Spectrum, so choosing the C64 keeps the last Spectrum model
    // in the settings. The choice goes into config before machine_steps, which is given no
    // arguments and so has to find it in App.
    static void machine(App& app, MachineKind kind, SpectrumModel model) {
        app.config.machine = kind;
        if (kind == MachineKind::Spectrum) {
            app.config.model = model;
        }
        app.machine_steps();
    }
    // Does nothing until the machine has started. The session gives either a snapshot, which goes
    // to write_document as an sna, or an error, whose text goes to tell.
    static void quick_snapshot(App& app) {
        if (!app.started) {
            return;
        }
        if (auto snapshot = app.session.snapshot()) {
            app.write_document("quick snapshot", "sna", *snapshot);
        } else {
            app.tell(to_string(snapshot.error()));
        }
    }
    static void continue_tape(App& app) {
        if (app.started) {
            app.session.continue_tape();
        }
    }
    static void reset(App& app) {
        // keep_session is asked only for a started machine, and before the reset, as it concerns
        // the session the reset changes. When it returns false nothing is touched.
        if (app.started && app.keep_session()) {
            app.session.reset();
            // Cleared between the reset and run_afresh, so that the fresh run begins with the flag
            // already down.
            app.used = false;
            app.run_afresh();
        }
    }
    // Steps back once by REWIND_ITEM_STEP. While rewind_held is set the rewinding state is left
    // alone; otherwise it is ended at once, so that a single choice from the menu does not leave
    // App rewinding.
    static void rewind(App& app) {
        app.step_back(window::REWIND_ITEM_STEP);
        if (!app.rewind_held) {
            app.set_rewinding(false);
        }
    }
    // Shared by the Port 1, Port 2 and swap rows, which pass only 1 or 2. The swap passes the
    // other port: with 1 in config it passes 2, and with 2 it passes 1.
    static void joystick_port(App& app, std::uint8_t port) {
        app.config.joystick_port = port;
        app.joystick_settings();
    }
    // Tests no model itself: the row's enabled function, spectrum_48, limits the item to the 48K
    // Spectrum. The change is saved at once.
    static void issue_2_keyboard(App& app) {
        app.config.issue_2_keyboard = !app.config.issue_2_keyboard;
        app.save_settings(app.config);
    }
    static void keyboard_joystick(App& app) {
        // Asks App for the state in effect rather than reading the stored field, as the Spectrum's
        // field can be empty and then has no on or off to turn round. It is read before the keys
        // are released or a setting changes.
        const bool on = !app.keyboard_joystick();
        app.release_keys();  // the arrows held in one role are let go in the other
        // Each machine has a field of its own, so a change for one leaves the other as it was. The
        // Spectrum's is an optional: once on or off is stored there, keyboard_joystick_on returns
        // that choice and no longer derives it from the gamepad and the typing mode.
        if (app.config.machine == MachineKind::C64) {
            app.config.keyboard_joystick = on;
        } else {
            app.config.spectrum_keyboard_joystick = on;
        }
        app.joystick_settings();
    }
    static void symbolic_typing(App& app) {
        app.release_keys();  // nothing held in one mode is let go in the other
        app.config.symbolic_typing = !app.config.symbolic_typing;
        app.joystick_settings();  // the Spectrum's keyboard joystick may follow it
    }
    static void restore(App& app) {
        // Set before the press, so that the flag is already in place when press_restore runs. Only
        // the press is made here, not the release.
        app.restore_pulse = true;
        app.press_restore(true);
    }
    // Only passes the call on: the lambdas in the table are not members of Handlers, so they go
    // through it to reach App's own steps.
    static void rom_steps(App& app, open_file::RomDialog kind) { app.rom_steps(kind); }
    // An empty optional stands for no file of the model's own. False clears the 48K's choice and
    // true the 128K's; the other model keeps its file.
    static void rom_folder_serves(App& app, bool model_128) {
        app.set_spectrum_rom(model_128, std::nullopt);
    }
    // The item is a check item whose mark is read from config, so view_marks comes after the flip;
    // called earlier it would still see the old value.
    static void integer_scaling(App& app) {
        app.config.integer_scaling = !app.config.integer_scaling;
        app.save_settings(app.config);
        app.view_marks();
    }
    // Neither this nor mute saves anything here: both flip their field and leave the rest to
    // sound_settings.
    static void loading_sound(App& app) {
        app.config.loading_sound = !app.config.loading_sound;
        app.sound_settings();
    }
    static void mute(App& app) {
        app.config.mute = !app.config.mute;
        app.sound_settings();
    }
    static void keyboard_help(App& app) {
        // The keys are let go before the help is shown, so that none pressed now stays down in the
        // machine meanwhile.
        app.release_keys();
        // The last argument is the position in the list of the layout for app.machine: 0 for the
        // Spectrum, 1 for the C64. Reordering the two layouts means changing these numbers as
        // well.
        app.platform->show_keyboard({keyboard_layout::spectrum(app.config.shortcut_modifier),
                                     keyboard_layout::c64(app.config.shortcut_modifier)},
                                    app.machine == MachineKind::C64 ? 1 : 0);
    }
    // Releases the keys first, as the keyboard help does. The text is built afresh at each call.
    static void about(App& app) {
        app.release_keys();
        app.platform->show_about(about::text());
    }
};

namespace {

using keys::Code;
using open_file::Shortcut;
using Kind = open_file::MenuItem::Kind;

// Stands for no keys in a row. shortcut_of compares with it, so a row without keys has to use this
// value and not a shortcut that is only partly filled in.
constexpr Shortcut NONE{};

// Keys pressed with the shortcut modifier, and with Shift too when asked: command(Code::KeyT,
// true) is Command+Shift+T. Which modifier key is shown for it depends on the settings, not on the
// row.
constexpr Shortcut command(Code key, bool shift = false) {
    return Shortcut{true, shift, key};
}

// A key on its own, without the modifier or Shift, such as F11 for the quick snapshot. It suits
// only keys that the machine itself does not need.
constexpr Shortcut plain(Code key) {
    return Shortcut{false, false, key};
}

// The machine is tested as well as the model, because the model stays in the settings while the
// C64 is chosen; by the model alone, a Spectrum item would be ticked beside the C64's. It also
// serves as the enabled test of Issue 2 Keyboard.
bool spectrum_48(const AppConfig& c) {
    return c.machine == MachineKind::Spectrum && c.model == SpectrumModel::Model48;
}

// The counterpart for the 128K, used for its check mark. On the C64 both tests are false, whatever
// model is stored.
bool spectrum_128(const AppConfig& c) {
    return c.machine == MachineKind::Spectrum && c.model == SpectrumModel::Model128;
}

// The rows in menu order. F1–F8 are the C64's function keys: the window's
// take Command there; Quit is on Command+Q like every other command, as
// Control is a key of both machines.
constexpr Row ROWS[] = {
    {Command::Quit, "quit", "Quit", command(Code::KeyQ), command(Code::KeyQ), false,
     Offered::Both, Kind::Quit, nullptr, nullptr, [](App& a) { a.close_requested(); }},
    {Command::Open, "open", "Open\u2026", command(Code::KeyO), command(Code::KeyO), false,
     Offered::Both, Kind::Normal, nullptr, nullptr, [](App& a) { a.choose_file(); }},
    {Command::InsertTape, "insert-tape", "Insert Tape\u2026", NONE, NONE, false,
     Offered::Spectrum, Kind::Normal, nullptr, nullptr, [](App& a) { a.insert_medium(false); }},
    {Command::InsertDisk, "insert-disk", "Insert Disk\u2026", NONE, NONE, false,
     Offered::C64, Kind::Normal, nullptr, nullptr, [](App& a) { a.insert_medium(true); }},
    {Command::SaveSnapshot, "save-sna", "Save Snapshot\u2026", command(Code::KeyS),
     command(Code::KeyS), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     [](App& a) { a.save_as(open_file::SaveKind::Snapshot); }},
    {Command::QuickSnapshot, "quick-snapshot", "Quick Snapshot", plain(Code::F11),
     plain(Code::F11), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     Handlers::quick_snapshot},
    {Command::SaveTap, "save-tap", "Save Tape as TAP\u2026", command(Code::KeyT, true),
     command(Code::KeyT, true), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     [](App& a) { a.save_as(open_file::SaveKind::Tap); }},
    {Command::SaveTzx, "save-tzx", "Save Tape as TZX\u2026", command(Code::KeyZ, true),
     command(Code::KeyZ, true), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     [](App& a) { a.save_as(open_file::SaveKind::Tzx); }},
    {Command::TapeBrowser, tape_browser::OPEN, "Tape\u2026", command(Code::KeyB),
     command(Code::KeyB), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     [](App& a) { a.tape_command(tape_browser::OPEN); }},
    {Command::ContinueTape, "continue-tape", "Continue Tape", plain(Code::F9),
     plain(Code::F9), false, Offered::Spectrum, Kind::Normal, nullptr, nullptr,
     Handlers::continue_tape},
    {Command::SaveScreenshot, "save-screenshot", "Save Screenshot\u2026",
     command(Code::KeyP, true), command(Code::KeyP, true), false, Offered::Both, Kind::Normal,
     nullptr, nullptr, [](App& a) { a.save_as(open_file::SaveKind::Screenshot); }},
    {Command::Spectrum48, "machine-48", "Spectrum 48K", NONE, NONE, false, Offered::Both,
     Kind::Check, [](const Marks& m) { return spectrum_48(m.config); }, nullptr,
     [](App& a) { Handlers::machine(a, MachineKind::Spectrum, SpectrumModel::Model48); }},
    {Command::Spectrum128, "machine-128", "Spectrum 128K", NONE, NONE, false, Offered::Both,
     Kind::Check, [](const Marks& m) { return spectrum_128(m.config); }, nullptr,
     [](App& a) { Handlers::machine(a, MachineKind::Spectrum, SpectrumModel::Model128); }},
    {Command::C64, "machine-c64", "Commodore 64", NONE, NONE, false, Offered::Both, Kind::Check,
     [](const Marks& m) { return m.config.machine == MachineKind::C64; }, nullptr,
     [](App& a) { Handlers::machine(a, MachineKind::C64, a.config.model); }},
    {Command::Restart, "machine-start", "Restart", command(Code::KeyR), command(Code::KeyR), false,
     Offered::Both, Kind::Normal, nullptr, nullptr, [](App& a) { a.start_machine(); }},
    {Command::Reset, "machine-reset", "Reset", plain(Code::F12), plain(Code::F12), false,
     Offered::Both, Kind::Normal, nullptr, nullptr, Handlers::reset},
    {Command::ResumeSession, "resume", "Resume Last Session", NONE, NONE, false,
     Offered::Both, Kind::Normal, nullptr, nullptr, [](App& a) { a.resume_session(); }},
    {Command::Pause, "pause", "Pause", command(Code::KeyP), command(Code::KeyP), false,
     Offered::Both, Kind::Check, [](const Marks& m) { return m.paused; }, nullptr,
     [](App& a) { a.set_paused(!a.paused); }},
    {Command::Warp, "warp", "Warp", plain(Code::Tab), plain(Code::Tab), true, Offered::Both,
     Kind::Check, [](const Marks& m) { return m.warp; }, nullptr,
     [](App& a) { a.set_warp(!a.warp); }},
    // Backquote is the C64's ← key: the rewind holds it with Command there.
    {Command::Rewind, "rewind", "Rewind", plain(Code::Backquote), command(Code::Backquote), true,
     Offered::Both, Kind::Normal, nullptr, nullptr, Handlers::rewind},
    {Command::JoystickPort1, "joystick-port-1", "Port 1", NONE, NONE, false, Offered::Both,
     Kind::Check, [](const Marks& m) { return m.config.joystick_port == 1; }, nullptr,
     [](App& a) { Handlers::joystick_port(a, 1); }},
    {Command::JoystickPort2, "joystick-port-2", "Port 2", NONE, NONE, false, Offered::Both,
     Kind::Check, [](const Marks& m) { return m.config.joystick_port != 1; }, nullptr,
     [](App& a) { Handlers::joystick_port(a, 2); }},
    {Command::SwapJoystickPorts, "joystick-swap", "Swap Joystick Ports", command(Code::KeyJ),
     command(Code::KeyJ), false, Offered::C64, Kind::Normal, nullptr, nullptr,
     [](App& a) { Handlers::joystick_port(a, a.config.joystick_port == 1 ? 2 : 1); }},
    {Command::Issue2Keyboard, "issue-2-keyboard", "Issue 2 Keyboard", NONE, NONE, false,
     Offered::Spectrum, Kind::Check, [](const Marks& m) { return m.config.issue_2_keyboard; },
     spectrum_48, Handlers::issue_2_keyboard},
    // The Spectrum's mark follows the gamepad too.
    {Command::KeyboardJoystick, "keyboard-joystick", "Keyboard Joystick", NONE, NONE, false,
     Offered::Both, Kind::Check,
     [](const Marks& m) { return m.config.keyboard_joystick_on(m.config.machine, m.gamepad); },
     nullptr, Handlers::keyboard_joystick},
    {Command::SymbolicTyping, "symbolic-typing", "Symbolic Typing", NONE, NONE, false,
     Offered::Both, Kind::Check, [](const Marks& m) { return m.config.symbolic_typing; }, nullptr,
     Handlers::symbolic_typing},
    // Held like the key on the machine.
    {Command::Restore, "restore", "Restore", plain(keys::C64_RESTORE), plain(keys::C64_RESTORE),
     true, Offered::C64, Kind::Normal, nullptr, nullptr, Handlers::restore},
    {Command::RomFolder, "set-rom-folder", "ROM Folder\u2026", NONE, NONE, false, Offered::Both,
     Kind::Normal, nullptr, nullptr,
     [](App& a) { Handlers::rom_steps(a, open_file::RomDialog::Folder); }},
    {Command::Spectrum48Rom, "set-spectrum-rom", "Spectrum 48K ROM\u2026", NONE, NONE, false,
     Offered::Both, Kind::Normal, nullptr, nullptr,
     [](App& a) { Handlers::rom_steps(a, open_file::RomDialog::Spectrum48); }},
    // Forgets a model's own ROM file, so that the ROM folder serves it again.
    {Command::Spectrum48RomFolder, "spectrum-rom-folder", "Use ROM Folder for 48K", NONE, NONE,
     false, Offered::Both, Kind::Normal, nullptr,
     [](const AppConfig& c) { return c.spectrum_rom.has_value(); },
     [](App& a) { Handlers::rom_folder_serves(a, false); }},
    {Command::Spectrum128Rom, "set-spectrum-128-rom", "Spectrum 128K ROM\u2026", NONE, NONE, false,
     Offered::Both, Kind::Normal, nullptr, nullptr,
     [](App& a) { Handlers::rom_steps(a, open_file::RomDialog::Spectrum128); }},
    {Command::Spectrum128RomFolder, "spectrum-128-rom-folder", "Use ROM Folder for 128K", NONE,
     NONE, false, Offered::Both, Kind::Normal, nullptr,
     [](const AppConfig& c) { return c.spectrum_128_rom.has_value(); },
     [](App& a) { Handlers::rom_folder_serves(a, true); }},
    {Command::C64Roms, "set-c64-roms", "C64 ROMs\u2026", NONE, NONE, false, Offered::Both,
     Kind::Normal, nullptr, nullptr,
     [](App& a) { Handlers::rom_steps(a, open_file::RomDialog::C64); }},
    {Command::FitSize, "size-fit", "Fit", NONE, NONE, false, Offered::Both, Kind::Check,
     [](const Marks& m) { return m.fit; }, nullptr,
     [](App& a) { a.apply_picture(PictureMode::Fit, 0); }},
    {Command::IntegerScaling, "integer-scaling", "Integer scaling", NONE, NONE, false,
     Offered::Both, Kind::Check, [](const Marks& m) { return m.config.integer_scaling; }, nullptr,
     Handlers::integer_scaling},
    {Command::FullScreen, "full-screen", "Full Screen", plain(Code::F10), plain(Code::F10), false,
     Offered::Both, Kind::Check, [](const Marks& m) { return m.full_screen; }, nullptr,
     [](App& a) { a.set_full_screen(!a.full_screen); }},
    {Command::LoadingSound, "loading-sound", "Loading sound", plain(Code::F4), command(Code::F4),
     false, Offered::Both, Kind::Check, [](const Marks& m) { return m.config.loading_sound; },
     nullptr, Handlers::loading_sound},
    {Command::Mute, "mute", "Mute", NONE, NONE, false, Offered::Both, Kind::Check,
     [](const Marks& m) { return m.config.mute; }, nullptr, Handlers::mute},
    {Command::KeyboardHelp, "help-keyboard", "Keyboard\u2026", NONE, NONE, false,
     Offered::Both, Kind::Normal, nullptr, nullptr, Handlers::keyboard_help},
    {Command::About, "about", "About Tovrel", NONE, NONE, false, Offered::Both,
     Kind::Normal, nullptr, nullptr, Handlers::about},
};

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run, and so do the
// pointers and references to rows that the lookups below return.
std::span<const Row> rows() {
    return ROWS;
}

// Relies on every Command having a row: the search result is dereferenced without a test for the
// end of the table. A new enumerator therefore needs its row before anything asks for it.
const Row& row(Command command) {
    return *std::ranges::find(ROWS, command, &Row::command);
}

// Compares the whole id, case included, and reaches the end of the table for ids made by other
// modules, which gives null. Whether the row is available at present is not tested here; available
// answers that.
const Row* find(std::string_view id) {
    const auto found = std::ranges::find(ROWS, id, &Row::id);
    return found == std::end(ROWS) ? nullptr : &*found;
}

bool available(const Row& row, const AppConfig& config) {
    // For a row of one machine, the two comparisons must agree. A C64 row on the C64 gives false
    // == false, so it is offered; a Spectrum row there gives true == false, so it is not. This
    // works because there are two machines: a third would be treated like the C64.
    const bool offered = row.offered == Offered::Both ||
                         (row.offered == Offered::Spectrum) ==
                             (config.machine == MachineKind::Spectrum);
    // The row's own test runs only when the machine offers the command, so an enabled function is
    // not called for a machine that does not have it.
    return offered && (row.enabled == nullptr || row.enabled(config));
}

// Loading sound, for example, gives F4 for the Spectrum and Command+F4 for the C64. Warp gives
// none for either, although its row names Tab, because it is held.
std::optional<Shortcut> shortcut_of(const Row& row, MachineKind machine) {
    const Shortcut& keys = machine == MachineKind::C64 ? row.c64 : row.spectrum;
    if (row.held || keys == NONE) {
        return std::nullopt;
    }
    return keys;
}

// Tries the rows in table order and returns the first that fits, so two available rows with the
// same keys on one machine would leave the later one out of reach.
const Row* by_shortcut(const AppConfig& config, const Shortcut& shortcut) {
    for (const Row& row : ROWS) {
        // An empty optional equals no shortcut, so rows that are held or have no keys cannot
        // match, even if the caller passes an empty shortcut. A row that is not available is
        // passed over: Command+J finds the port swap on the C64 and null on the Spectrum.
        if (shortcut_of(row, config.machine) == shortcut && available(row, config)) {
            return &row;
        }
    }
    return nullptr;
}

// Works from the arguments alone, so the item shows the moment it was made. After a change of
// settings or marks it has to be made again, or its mark, keys and enabled state are out of date.
open_file::MenuItem item(Command command, const AppConfig& config, const Marks& marks) {
    const Row& made = row(command);
    // The id and label are copied out of the table into the item's own strings. A held row gets an
    // empty shortcut here.
    open_file::MenuItem menu_item{made.kind, std::string(made.id), std::string(made.label),
                                  shortcut_of(made, config.machine)};
    // A row without a mark function is unticked; the pointer is tested before the call, as plain
    // commands leave it null.
    menu_item.checked = made.checked != nullptr && made.checked(marks);
    menu_item.enabled = available(made, config);
    // Read from the row directly, because shortcut_of gives nothing for held keys and their text
    // is needed just below.
    const Shortcut& keys = config.machine == MachineKind::C64 ? made.c64 : made.spectrum;
    // Held keys are shown as words and not as a shortcut: Warp reads "Hold Tab". On the C64 the
    // rewind's text includes the modifier, which shortcut_text names from the settings.
    if (made.held) {
        menu_item.keys = "Hold " + open_file::shortcut_text(keys, config.shortcut_modifier);
    }
    return menu_item;
}

}  // namespace tovrel::commands
