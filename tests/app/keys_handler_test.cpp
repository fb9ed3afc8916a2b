#include <span>

#include "app/save_state.hpp"
#include "app_fixture.hpp"

namespace tovrel::testing_app {
namespace {

using keys::Code;

// Shared helpers for the key tests. A Modifiers value is written {command, shift}, and key_event
// takes the key, whether it is down, and whether the event is an auto-repeat.
class KeysTest : public AppTest {
  protected:
    App& running() {
        // The ROMs must be in place before the launch: without them the app comes up with no
        // machine started and letter keys go nowhere.
        install_spectrum_roms();
        return launch();
    }
    void press(App& a, Code code, Modifiers modifiers = {}) {
        // The modifiers are sent before the key, because they decide whether the key is a shortcut
        // or goes to the machine. Leaving the argument out sends "none held", so a plain press
        // also ends a Command left over from an earlier one.
        a.modifiers_changed(modifiers);
        a.key_event(code, true, false);
    }
    // Leaves the modifiers as they are, so a key can be let go while Command still counts as held.
    void release(App& a, Code code) { a.key_event(code, false, false); }
};

TEST_F(KeysTest, SymbolShiftKeysShareOneBit) {
    App& a = running();
    auto& rows = a.session.spectrum()->ports.rows;
    press(a, Code::ShiftRight);
    press(a, Code::ControlLeft);
    EXPECT_EQ(rows[7], 0x02);
    release(a, Code::ShiftRight);
    EXPECT_EQ(rows[7], 0x00);
    press(a, Code::KeyA);
    a.key_event(Code::KeyA, true, true);  // auto-repeat ignored
    a.key_event(Code::KeyA, false, true);
    EXPECT_EQ(rows[1], 0x01);
    release(a, Code::KeyA);
    EXPECT_EQ(rows[1], 0x00);
    press(a, Code::ArrowUp);
    press(a, Code::AltRight);
    EXPECT_EQ(a.session.spectrum()->ports.joystick, 0x18);
    press(a, Code::F4);
    press(a, Code::F10);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
}

// Backspace, Caps Lock and Escape are the Spectrum's DELETE, CAPS LOCK and
// EDIT, CAPS SHIFT with 0, 2 and 1, however the keys type; CAPS SHIFT stays
// while Shift is held. In full screen Escape leaves it and presses nothing.
TEST_F(KeysTest, SpectrumEditingKeys) {
    App& a = running();
    auto& rows = a.session.spectrum()->ports.rows;
    const struct {
        Code code;
        std::uint8_t row;
        std::uint8_t bit;
    } keys[] = {{Code::Backspace, 4, 0x01}, {Code::CapsLock, 3, 0x02}, {Code::Escape, 3, 0x01}};
    for (const bool symbolic : {false, true}) {
        a.config.symbolic_typing = symbolic;
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(keys::code_name(k.code)) + (symbolic ? ", symbolic" : ""));
            press(a, k.code);
            EXPECT_EQ(rows[k.row], k.bit);
            EXPECT_EQ(rows[0], 0x01);
            release(a, k.code);
            EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
        }
    }
    a.config.symbolic_typing = false;
    press(a, Code::ShiftLeft, Modifiers{.shift = true});
    press(a, Code::Backspace, Modifiers{.shift = true});
    release(a, Code::Backspace);
    EXPECT_EQ(rows[0], 0x01);  // Shift still held
    EXPECT_EQ(rows[4], 0x00);
    release(a, Code::ShiftLeft);
    a.modifiers_changed({});
    EXPECT_EQ(rows[0], 0x00);

    a.user_event("full-screen");
    ASSERT_TRUE(a.full_screen);
    press(a, Code::Escape);
    EXPECT_FALSE(a.full_screen);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
    release(a, Code::Escape);
}

// The Spectrum's keys, one table per way of typing: what the machine holds
// while the keys of a case are down (pressed in order; the Shift modifier
// follows the host Shift keys held), what it holds once the last is let go
// again, and nothing once all are.
struct Typed {
    Code code;
    char32_t typed = 0;
};
struct SpectrumCase {
    std::vector<Typed> keys;
    bool keyboard_joystick;
    std::array<std::uint8_t, 8> rows;
    std::uint8_t joystick = 0;
    std::optional<std::array<std::uint8_t, 8>> last_let_go = std::nullopt;
};
using Rows = std::array<std::uint8_t, 8>;

// The combined keys, alike in both ways of typing: CAPS SHIFT (half-row 0,
// bit 0) with another key.
const SpectrumCase COMBINED_KEYS[] = {
    {{{Code::Backspace}}, true, {0x01, 0, 0, 0, 0x01, 0, 0, 0}},      // DELETE: 0
    {{{Code::Escape}}, true, {0x01, 0, 0, 0x01, 0, 0, 0, 0}},         // EDIT: 1
    {{{Code::CapsLock}}, true, {0x01, 0, 0, 0x02, 0, 0, 0, 0}},       // CAPS LOCK: 2
    {{{Code::ArrowLeft}}, false, {0x01, 0, 0, 0x10, 0, 0, 0, 0}},     // 5
    {{{Code::ArrowDown}}, false, {0x01, 0, 0, 0, 0x10, 0, 0, 0}},     // 6
    {{{Code::ArrowUp}}, false, {0x01, 0, 0, 0, 0x08, 0, 0, 0}},       // 7
    {{{Code::ArrowRight}}, false, {0x01, 0, 0, 0, 0x04, 0, 0, 0}},    // 8
    {{{Code::ArrowUp}, {Code::AltRight}}, true, {}, 0x18},            // the joystick
    {{{Code::AltRight}}, false, {}},                                  // no fire
    {{{Code::ControlRight}}, false, {0x01, 0, 0, 0, 0, 0, 0, 0x02}},  // extended mode
    {{{Code::ControlRight}, {Code::ControlLeft}}, true, {0x01, 0, 0, 0, 0, 0, 0, 0x02}},
    {{{Code::Backspace}, {Code::ArrowLeft}},
     false,
     {0x01, 0, 0, 0x10, 0x01, 0, 0, 0},
     0,
     Rows{0x01, 0, 0, 0, 0x01, 0, 0, 0}},  // DELETE still held: so is CAPS SHIFT
};

const SpectrumCase BY_POSITION[] = {
    {{{Code::ShiftLeft}, {Code::Space}}, true, {0x01, 0, 0, 0, 0, 0, 0, 0x01}},  // BREAK
    {{{Code::ShiftRight}, {Code::Space}}, true, {0, 0, 0, 0, 0, 0, 0, 0x03}},    // SYMBOL, SPACE
    {{{Code::ShiftLeft}, {Code::Backspace}},
     true,
     {0x01, 0, 0, 0, 0x01, 0, 0, 0},
     0,
     Rows{0x01, 0, 0, 0, 0, 0, 0, 0}},  // the left Shift still holds CAPS SHIFT
    {{{Code::ShiftLeft}, {Code::KeyA, U'A'}}, true, {0x01, 0x01, 0, 0, 0, 0, 0, 0}},
    {{{Code::Quote, U'\''}}, true, {}},  // no key of the Spectrum
    {{{Code::ControlLeft}, {Code::KeyP}}, true, {0, 0, 0, 0, 0, 0x01, 0, 0x02}},
};

const SpectrumCase SYMBOLICALLY[] = {
    {{{Code::ShiftLeft}, {Code::Space, U' '}}, true, {0x01, 0, 0, 0, 0, 0, 0, 0x01}},   // BREAK
    {{{Code::ShiftRight}, {Code::Space, U' '}}, true, {0x01, 0, 0, 0, 0, 0, 0, 0x01}},  // BREAK
    {{{Code::Space, U' '}}, true, {0, 0, 0, 0, 0, 0, 0, 0x01}},
    {{{Code::ShiftLeft}}, true, {}},  // the host's Shift presses nothing
    {{{Code::ShiftLeft}, {Code::Backspace}},
     true,
     {0x01, 0, 0, 0, 0x01, 0, 0, 0},
     0,
     Rows{}},  // nor keeps CAPS SHIFT down
    {{{Code::ShiftLeft}, {Code::KeyA, U'A'}}, true, {0x01, 0x01, 0, 0, 0, 0, 0, 0}},
    {{{Code::Quote, U'"'}}, true, {0, 0, 0, 0, 0, 0x01, 0, 0x02}},  // SYMBOL SHIFT+P
    {{{Code::ControlLeft}}, true, {0, 0, 0, 0, 0, 0, 0, 0x02}},     // Control: SYMBOL SHIFT
    {{{Code::ControlLeft}, {Code::KeyP}}, true, {0, 0, 0, 0, 0, 0x01, 0, 0x02}},  // P: no character
    {{{Code::ControlRight}, {Code::Quote, U'"'}},
     true,
     {0x01, 0, 0, 0, 0, 0x01, 0, 0x02},
     0,
     Rows{0x01, 0, 0, 0, 0, 0, 0, 0x02}},  // extended mode still held: both shifts
};

void expect_spectrum_keys(App& a, bool symbolic, std::span<const SpectrumCase> cases) {
    auto& ports = a.session.spectrum()->ports;
    a.config.symbolic_typing = symbolic;
    for (const SpectrumCase& c : cases) {
        std::string name = symbolic ? "symbolically:" : "by position:";
        for (const Typed& k : c.keys) {
            name += " " + std::string(keys::code_name(k.code));
        }
        SCOPED_TRACE(name + (c.keyboard_joystick ? ", keyboard joystick" : ""));
        a.config.spectrum_keyboard_joystick = c.keyboard_joystick;
        std::vector<Code> down;
        const auto shift_held = [&] {
            return std::ranges::any_of(down, [](Code code) {
                return code == Code::ShiftLeft || code == Code::ShiftRight;
            });
        };
        for (const Typed& k : c.keys) {
            down.push_back(k.code);
            a.modifiers_changed({false, shift_held()});
            a.key_event(k.code, true, false, k.typed);
        }
        EXPECT_EQ(ports.rows, c.rows);
        EXPECT_EQ(ports.joystick, c.joystick);
        while (!down.empty()) {
            const Code code = down.back();
            down.pop_back();
            a.key_event(code, false, false);
            a.modifiers_changed({false, shift_held()});
            if (c.last_let_go && down.size() + 1 == c.keys.size()) {
                EXPECT_EQ(ports.rows, *c.last_let_go);
            }
        }
        EXPECT_EQ(ports.rows, Rows{});
        EXPECT_EQ(ports.joystick, 0);
    }
}

TEST_F(KeysTest, SpectrumKeysByPosition) {
    App& a = running();
    expect_spectrum_keys(a, false, COMBINED_KEYS);
    expect_spectrum_keys(a, false, BY_POSITION);
}

// Symbolic Typing: the combined keys as by position; Shift+Space is BREAK,
// Control still SYMBOL SHIFT.
TEST_F(KeysTest, SpectrumKeysSymbolically) {
    App& a = running();
    expect_spectrum_keys(a, true, COMBINED_KEYS);
    expect_spectrum_keys(a, true, SYMBOLICALLY);
}

// Machine → Keyboard Joystick on the Spectrum: not chosen, it is on while no
// gamepad is connected and Symbolic Typing is off; once chosen it is kept, and
// the C64's is a setting of its own.
TEST_F(KeysTest, SpectrumKeyboardJoystickSetting) {
    App& a = running();
    a.redraw();
    EXPECT_TRUE(platform.marks["keyboard-joystick"]);
    auto& ports = a.session.spectrum()->ports;
    press(a, Code::ArrowUp);
    EXPECT_EQ(ports.joystick, 0x08);
    a.user_event("symbolic-typing");  // lets go of it too
    EXPECT_EQ(ports.joystick, 0);
    EXPECT_FALSE(platform.marks["keyboard-joystick"]);
    press(a, Code::ArrowUp);
    EXPECT_EQ(ports.rows[4], 0x08);  // cursor up
    EXPECT_EQ(AppConfig::load().spectrum_keyboard_joystick, std::nullopt);

    a.user_event("keyboard-joystick");  // on, chosen: Symbolic Typing no longer decides
    EXPECT_EQ(ports.rows, (std::array<std::uint8_t, 8>{}));
    EXPECT_TRUE(platform.marks["keyboard-joystick"]);
    press(a, Code::ArrowUp);
    EXPECT_EQ(ports.joystick, 0x08);
    release(a, Code::ArrowUp);
    a.user_event("symbolic-typing");
    EXPECT_TRUE(platform.marks["keyboard-joystick"]);
    a.user_event("keyboard-joystick");
    EXPECT_FALSE(platform.marks["keyboard-joystick"]);
    const AppConfig saved = AppConfig::load();
    EXPECT_EQ(saved.spectrum_keyboard_joystick, false);
    EXPECT_FALSE(saved.keyboard_joystick);

    // The C64 shows its own, and the Spectrum's comes back with the Spectrum.
    install_c64_roms();
    a.user_event("machine-c64");
    EXPECT_FALSE(platform.marks["keyboard-joystick"]);
    a.user_event("keyboard-joystick");
    EXPECT_TRUE(a.config.keyboard_joystick);
    EXPECT_EQ(a.config.spectrum_keyboard_joystick, false);
    a.user_event("machine-48");
    EXPECT_FALSE(platform.marks["keyboard-joystick"]);
}

// Machine → Spectrum Joystick: the arrow keys reach the program through the
// chosen interface, as the number keys it presses; the choice is kept.
TEST_F(KeysTest, SpectrumJoystickInterfaces) {
    App& a = running();
    spectrum::io::Ports& ports = a.session.spectrum()->ports;
    press(a, Code::ArrowLeft);
    EXPECT_EQ(ports.input(0x001F), 0x02);
    const struct {
        const char* id;
        std::uint16_t port;  // the half-row the left direction is on
        std::uint8_t read;
    } cases[] = {
        {"spectrum-joystick-sinclair1", 0xEFFE, 0x0F},  // 6
        {"spectrum-joystick-sinclair2", 0xF7FE, 0x1E},  // 1
        {"spectrum-joystick-cursor", 0xF7FE, 0x0F},     // 5
    };
    for (const auto& c : cases) {
        a.user_event(c.id);
        EXPECT_TRUE(platform.marks[c.id]);
        EXPECT_FALSE(platform.marks["spectrum-joystick-kempston"]);
        EXPECT_EQ(ports.input(c.port) & 0x1F, c.read) << c.id;
        EXPECT_FALSE(ports.attached(0x001F));
    }
    EXPECT_EQ(config::load_from(config::config_file()).spectrum_joystick,
              spectrum::io::Joystick::Cursor);
    a.user_event("spectrum-joystick-kempston");
    EXPECT_EQ(ports.input(0x001F), 0x02);
    release(a, Code::ArrowLeft);
}

// Machine → Issue 2 Keyboard: EAR answers the MIC bit too on the running
// 48K from the next display tick, and the choice is kept.
TEST_F(KeysTest, KeyboardIssue) {
    App& a = running();
    spectrum::machine::Machine& spectrum = *a.session.spectrum();
    spectrum.ports.output(0x00FE, 0x08, spectrum.memory);  // MIC high, the beeper low
    EXPECT_EQ(spectrum.ports.input(0xFFFE), 0xBF);
    a.user_event("issue-2-keyboard");
    EXPECT_TRUE(platform.marks["issue-2-keyboard"]);
    EXPECT_TRUE(config::load_from(config::config_file()).issue_2_keyboard);
    platform.clock += window::FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(a.session.spectrum()->ports.input(0xFFFE), 0xFF);
    a.user_event("issue-2-keyboard");
    EXPECT_FALSE(config::load_from(config::config_file()).issue_2_keyboard);
}

TEST_F(KeysTest, CommandShortcuts) {
    App& a = running();
    auto& rows = a.session.spectrum()->ports.rows;
    press(a, Code::KeyS, {true, false});  // Command+S: save a snapshot
    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(platform.dialogs[0].title, "Save Snapshot\u2026");
    press(a, Code::KeyS, {true, true});  // Command+Shift+S: S on the Spectrum
    EXPECT_EQ(rows[1], 0x02);
    press(a, Code::KeyT, {true, false});  // Command+T: T on the Spectrum
    EXPECT_EQ(rows[2], 0x10);
    ::testing::internal::CaptureStderr();
    press(a, Code::KeyT, {true, true});  // Command+Shift+T: save TAP, nothing recorded
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrel: no recording to save\n");
    press(a, Code::F2);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Soft edge");
    press(a, Code::F5);
    EXPECT_EQ(platform.sizes.back(), std::make_pair(360u, 280u));
}

TEST_F(KeysTest, F9ResumesAPausedTape) {
    App& a = running();
    press(a, Code::F9);  // no tape: nothing
    spectrum::machine::Machine& spectrum = *a.session.spectrum();
    spectrum.tape = spectrum::tape::Playback{};
    spectrum.tape->edges.assign(4, spectrum::tape::Edge{100, 0, false});
    spectrum.tape->paused = true;
    press(a, Code::F9);
    EXPECT_FALSE(spectrum.tape->paused);
}

TEST_F(KeysTest, F11WritesOneQuickSnapshotWhileHeld) {
    App& a = running();
    a.redraw();
    const fs::path documents = root / "documents" / "Tovrel";
    ::testing::internal::CaptureStderr();
    press(a, Code::F11);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs::exists(documents / "tovrel-1.sna"));
    EXPECT_EQ(fs::file_size(documents / "tovrel-1.sna"), 49179u);
    EXPECT_EQ(platform.notice(),
              "quick snapshot written to " + (documents / "tovrel-1.sna").string());
    a.key_event(Code::F11, true, true);
    a.key_event(Code::F11, false, false);
    EXPECT_FALSE(fs::exists(documents / "tovrel-2.sna"));
    EXPECT_FALSE(fs::exists("tovrel.sna"));  // nothing in the working folder
}

TEST_F(KeysTest, BeforeAnyMachineOnlyRestartAndOpenAct) {
    ::testing::internal::CaptureStderr();
    App& a = launch();
    press(a, Code::F11);
    press(a, Code::F2);
    press(a, Code::KeyA);
    EXPECT_FALSE(fs::exists(root / "documents"));
    EXPECT_EQ(a.session.spectrum()->ports.rows[1], 0);
    EXPECT_EQ(platform.titles, std::vector<std::string>{"Tovrel"});
    press(a, Code::KeyO, {true, false});
    EXPECT_EQ(platform.dialogs.size(), 1u);
    install_spectrum_roms();
    press(a, Code::KeyR, {true, false});
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.started);
}

}  // namespace
}  // namespace tovrel::testing_app

namespace tovrel::testing_app {
namespace {

TEST_F(KeysTest, C64KeysAndTheMissingRomMessages) {
    const auto rom = [](const char* name) { return read(fs::path(TOVREL_FIXTURES) / name); };
    LaunchFiles files;
    files.machine = MachineKind::C64;
    files.kernal = rom("kernal.bin");
    EXPECT_EQ(window::session_from(files).error(), "missing C64 basic ROM");
    files.basic = rom("basic.bin");
    EXPECT_EQ(window::session_from(files).error(), "missing C64 chargen ROM");
    files.chargen = rom("chargen.bin");
    files.prg = std::vector<std::uint8_t>(16387 + 2, 0);
    files.prg->at(1) = 0xC0;
    EXPECT_EQ(window::session_from(files).error(), "prg 0x01 is not supported");
    files.prg.reset();

    install_c64_roms();
    AppConfig config;
    config.machine = MachineKind::C64;
    App& a = launch(config);
    ASSERT_TRUE(a.started);
    ASSERT_NE(a.session.c64(), nullptr);
    auto& matrix = a.session.c64()->map.keys;
    press(a, Code::ArrowLeft);
    press(a, Code::ArrowRight);
    EXPECT_EQ(matrix[2 * 8 + 0], 1);
    release(a, Code::ArrowRight);  // one key for both arrows: released
    EXPECT_EQ(matrix[2 * 8 + 0], 0);
    press(a, Code::Escape);
    EXPECT_EQ(matrix[7 * 8 + 7], 1);
    release(a, Code::Escape);
    press(a, Code::Minus);  // the C64's + where a US keyboard has it
    EXPECT_EQ(matrix[0 * 8 + 5], 1);
    release(a, Code::Minus);

    // F1–F8 are the C64's function keys, the even ones its odd ones with SHIFT.
    constexpr std::size_t F1 = 4 * 8, F5 = 6 * 8, SHIFT = 7 * 8 + 1;
    press(a, Code::F5);
    EXPECT_EQ(matrix[F5], 1);
    EXPECT_EQ(matrix[SHIFT], 0);
    EXPECT_TRUE(platform.sizes.empty());
    release(a, Code::F5);
    press(a, Code::F2);
    EXPECT_EQ(matrix[F1], 1);
    EXPECT_EQ(matrix[SHIFT], 1);
    press(a, Code::ShiftLeft);
    release(a, Code::F2);  // the Shift key still holds SHIFT
    EXPECT_EQ(matrix[F1], 0);
    EXPECT_EQ(matrix[SHIFT], 1);
    release(a, Code::ShiftLeft);
    EXPECT_EQ(matrix[SHIFT], 0);
    // The window's F-keys are on Command: 125 % of the C64's 384 × 264 frame.
    press(a, Code::F5, Modifiers{true, false});
    EXPECT_EQ(platform.sizes.back(), std::make_pair(480u, 330u));
    EXPECT_EQ(matrix[F5], 0);
    release(a, Code::F5);
    a.modifiers_changed({});

    // ` is the C64's ← key; with Command it rewinds.
    press(a, Code::Backquote);
    EXPECT_EQ(matrix[1 * 8 + 7], 1);
    EXPECT_FALSE(a.rewind_held);
    release(a, Code::Backquote);
    press(a, Code::Backquote, Modifiers{true, false});
    EXPECT_TRUE(a.rewind_held);
    EXPECT_EQ(matrix[1 * 8 + 7], 0);
    a.modifiers_changed({});
    release(a, Code::Backquote);  // Command let go first: the rewind still ends
    EXPECT_FALSE(a.rewind_held);
    press(a, Code::F9);  // no tape on a C64: nothing
    // F11 saves the quick state, which has no snapshot format there.
    ::testing::internal::CaptureStderr();
    press(a, Code::F11);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_regular_file(save_state::path_of(MachineKind::C64, save_state::QUICK)));
    a.user_event("loading-sound");  // only the mark changes
}

}  // namespace
}  // namespace tovrel::testing_app

namespace tovrel::testing_app {
namespace {

// Every menu item of the machine that has a shortcut, with the shortcut.
std::vector<std::pair<std::string, open_file::Shortcut>> shortcuts(const AppConfig& config) {
    std::vector<std::pair<std::string, open_file::Shortcut>> found;
    const auto walk = [&found](const auto& self,
                               const std::vector<open_file::MenuItem>& items) -> void {
        for (const auto& item : items) {
            if (item.shortcut && item.enabled) {
                found.emplace_back(item.id, *item.shortcut);
            }
            self(self, item.items);
        }
    };
    for (const auto& menu : open_file::menu_tree(config)) {
        walk(walk, menu.items);
    }
    return found;
}

// Each shortcut of the menus does what its item does, in the window and in full
// screen alike (where the window system's menu bar is hidden and the keys reach App).
TEST_F(KeysTest, EveryShortcutWorksInAndOutOfFullScreen) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full screen" : "window");
        App& a = running();
        a.redraw();
        if (full) {
            a.user_event("full-screen");
        }
        const auto dialog_titled = [&](const char* title) {
            return [&, title] {
                return !platform.dialogs.empty() && platform.dialogs.back().title == title;
            };
        };
        const auto sized = [&](std::uint32_t width, std::uint32_t height) {
            return [&, width, height] {
                return platform.sizes.back() == std::make_pair(width, height);
            };
        };
        std::string said;
        std::uint8_t port_before = 0;
        const auto saved = [&](std::size_t slot) {
            return [&, slot] {
                return said.empty() &&
                       fs::is_regular_file(save_state::path_of(MachineKind::Spectrum, slot)) &&
                       platform.notice() == "State saved to slot " + std::to_string(slot);
            };
        };
        const auto loaded = [&](std::size_t slot) {
            return [&, slot] {
                return said.empty() &&
                       platform.notice() == "State loaded from slot " + std::to_string(slot);
            };
        };
        const auto looks = [&](window::Look look) {
            return [&, look] {
                return window::look_of(a.session.look) == look &&
                       platform.marks[open_file::look_id(look)] &&
                       platform.titles.back() == window::title_for_look(look);
            };
        };
        const std::map<std::string, std::function<bool()>> effects = {
            {"joystick-swap", [&] { return a.config.joystick_port != port_before; }},
            {"quit", [&] { return platform.exited; }},
            {"open", dialog_titled("Open")},
            {"save-sna", dialog_titled("Save Snapshot\u2026")},
            {"save-tap", [&] { return said == "tovrel: no recording to save\n"; }},
            {"save-tzx", [&] { return said == "tovrel: no recording to save\n"; }},
            {"save-screenshot", dialog_titled("Save Screenshot\u2026")},
            {"tape-browser",
             [&] { return !platform.tape_views.empty() && platform.tape_views.back().second; }},
            {"machine-start", [&] { return !a.last_frame; }},
            {"pause", [&] { return a.paused && platform.status() == "Paused"; }},
            {"size-125", sized(360, 280)},
            {"size-150", sized(432, 336)},
            {"size-175", sized(504, 392)},
            {"size-200", sized(576, 448)},
            {"size-300", sized(864, 672)},
            {"size-400", sized(1152, 896)},
            {"full-screen", [&] { return a.full_screen != full; }},
            // Each slot is saved before it is loaded (the Save State menu comes first).
            {"save-state-1", saved(1)},
            {"save-state-2", saved(2)},
            {"save-state-3", saved(3)},
            {"save-state-4", saved(4)},
            {"load-state-1", loaded(1)},
            {"load-state-2", loaded(2)},
            {"load-state-3", loaded(3)},
            {"load-state-4", loaded(4)},
            {"loading-sound", [&] { return a.session.spectrum()->loading_sound; }},
            {"quick-snapshot",
             [&] { return fs::is_regular_file(root / "documents" / "Tovrel" / "tovrel-1.sna"); }},
            {"continue-tape",
             [&] {
                 const auto& tape = a.session.spectrum()->tape;
                 return tape && !tape->paused;
             }},
            // A reset keeps the picture, a restart does not; neither is rewound across.
            {"machine-reset", [&] { return a.rewind_frames.size() == 0 && a.last_frame; }},
            {"look-0", looks(window::Look::Sharp)},
            {"look-1", looks(window::Look::SoftEdge)},
            {"look-2", looks(window::Look::TemporalColor)},
        };
        ASSERT_TRUE(a.session.insert_tape(header_tap()));
        a.session.spectrum()->tape->paused = true;  // at a stop marker
        for (const auto& [id, shortcut] : shortcuts(a.config)) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(effects.contains(id)) << "a new shortcut wants its effect here";
            a.redraw();
            a.paused = false;
            ::testing::internal::CaptureStderr();
            port_before = a.config.joystick_port;
            press(a, shortcut.key, {shortcut.command, shortcut.shift});
            said = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(effects.at(id)());
            a.modifiers_changed({});
            a.key_event(shortcut.key, false, false);
        }
        EXPECT_EQ(a.session.spectrum()->ports.rows, (std::array<std::uint8_t, 8>{}));
    }
}

// A combined key is no other key: not one of the Spectrum's own (Space only
// with Shift, the arrows only while they are not the joystick), not Tab (warp)
// or ` (rewind), and no menu shortcut of either machine without Command.
TEST(SpectrumCombos, ClashWithNoOtherKey) {
    AppConfig spectrum;
    AppConfig c64;
    c64.machine = MachineKind::C64;
    std::vector<Code> plain;
    for (const AppConfig* config : {&spectrum, &c64}) {
        for (const auto& [id, shortcut] : shortcuts(*config)) {
            if (!shortcut.command) {
                plain.push_back(shortcut.key);
            }
        }
    }
    ASSERT_FALSE(plain.empty());
    for (const keys::SpectrumCombo& combo : keys::SPECTRUM_COMBOS) {
        SCOPED_TRACE(combo.host);
        EXPECT_EQ(keys::spectrum_key(combo.code).has_value(),
                  combo.when == keys::ComboWhen::SymbolicShift);
        EXPECT_EQ(keys::joystick_bit(combo.code).has_value(),
                  combo.when == keys::ComboWhen::CursorKeys);
        EXPECT_NE(combo.code, Code::Tab);
        EXPECT_NE(combo.code, Code::Backquote);
        EXPECT_EQ(std::ranges::count(plain, combo.code), 0);
    }
}

TEST_F(KeysTest, ControlQIsSymbolShiftAndQNotQuit) {
    App& a = running();
    press(a, Code::ControlLeft);
    press(a, Code::KeyQ);
    EXPECT_FALSE(platform.exited);
    EXPECT_EQ(a.session.spectrum()->ports.rows[7], 0x02);
    EXPECT_EQ(a.session.spectrum()->ports.rows[2], 0x01);
}

TEST_F(KeysTest, EscapeLeavesFullScreenOnlyWhereTheMachineHasNoEscapeKey) {
    install_c64_roms();
    AppConfig config;
    config.machine = MachineKind::C64;
    App& a = launch(config);
    a.user_event("full-screen");
    press(a, Code::Escape);  // RUN/STOP
    EXPECT_TRUE(a.full_screen);
    EXPECT_EQ(a.session.c64()->map.keys[7 * 8 + 7], 1);
    release(a, Code::Escape);
    press(a, Code::F10);
    EXPECT_FALSE(a.full_screen);
}

// Keys released where the window cannot see it (in a dialog, in another window)
// must not stay held in the machine.
TEST_F(KeysTest, LosingFocusOrOpeningADialogLetsEveryKeyGo) {
    App& a = running();
    auto& spectrum = *a.session.spectrum();
    press(a, Code::ShiftLeft);
    press(a, Code::KeyA);
    press(a, Code::ArrowUp);
    press(a, Code::Tab);
    EXPECT_NE(spectrum.ports.rows[0], 0);
    EXPECT_TRUE(a.warping());
    a.focus_lost();
    EXPECT_EQ(spectrum.ports.rows, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(spectrum.ports.joystick, 0);
    EXPECT_FALSE(a.warping());
    EXPECT_EQ(platform.status(), "");

    press(a, Code::ShiftLeft);
    press(a, Code::KeyO, {true, true});   // Command+Shift+O: O, shifted
    press(a, Code::KeyO, {true, false});  // Command+O: the Open dialog
    EXPECT_EQ(platform.dialogs.back().title, "Open");
    EXPECT_EQ(spectrum.ports.rows, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(a.modifiers, Modifiers{});
}

TEST_F(KeysTest, TheStatusMarkShowsPauseWarpAndRewind) {
    App& a = running();
    a.user_event("pause");
    EXPECT_EQ(platform.status(), "Paused");
    a.user_event("pause");
    EXPECT_EQ(platform.status(), "");
    a.user_event("warp");
    EXPECT_EQ(platform.status(), "Warp");
    // Rewind hides Warp in the status while the key is held, but does not switch it off: Warp is
    // back after the release.
    press(a, Code::Backquote);
    EXPECT_EQ(platform.status(), "Rewind");
    release(a, Code::Backquote);
    EXPECT_EQ(platform.status(), "Warp");
    a.user_event("warp");
    EXPECT_EQ(platform.status(), "");
}

// On the C64: the keyboard joystick (arrows and Right Alt) and the gamepad drive
// the chosen control port; Page Up and Machine → Restore are the RESTORE key.
TEST_F(KeysTest, C64JoystickPortsKeyboardJoystickAndRestore) {
    install_c64_roms();
    AppConfig config;
    config.machine = MachineKind::C64;
    App& a = launch(config);
    ASSERT_TRUE(a.started);
    c64::machine::Machine& c64 = *a.session.c64();

    press(a, Code::ArrowUp);  // the keyboard joystick is off: a cursor key
    EXPECT_EQ(c64.map.keys[7 * 8 + 0], 1);
    EXPECT_EQ(c64.map.joystick2, 0);
    release(a, Code::ArrowUp);

    a.user_event("keyboard-joystick");
    EXPECT_TRUE(a.config.keyboard_joystick);
    EXPECT_TRUE(platform.marks["keyboard-joystick"]);
    const struct {
        Code key;
        std::uint8_t bits;  // control port: up, down, left, right, fire
    } keys[] = {{Code::ArrowUp, 0x01},
                {Code::ArrowDown, 0x02},
                {Code::ArrowLeft, 0x04},
                {Code::ArrowRight, 0x08},
                {Code::AltRight, 0x10}};
    for (const auto& k : keys) {
        press(a, k.key);
        EXPECT_EQ(c64.map.joystick2, k.bits);
        EXPECT_EQ(c64.map.joystick1, 0);
        release(a, k.key);
        EXPECT_EQ(c64.map.joystick2, 0);
    }
    EXPECT_EQ(c64.map.keys[7 * 8 + 0], 0);  // no longer a cursor key

    press(a, Code::ArrowLeft);
    a.user_event("joystick-swap");  // a held direction moves with the port
    EXPECT_EQ(a.config.joystick_port, 1);
    EXPECT_TRUE(platform.marks["joystick-port-1"]);
    EXPECT_FALSE(platform.marks["joystick-port-2"]);
    EXPECT_EQ(c64.map.joystick1, 0x04);
    EXPECT_EQ(c64.map.joystick2, 0);
    EXPECT_NE(read(config::config_file()).size(), 0u);
    EXPECT_EQ(config::load_from(config::config_file()).joystick_port, 1);
    a.user_event("joystick-port-2");
    EXPECT_EQ(c64.map.joystick2, 0x04);
    release(a, Code::ArrowLeft);

    press(a, Code::PageUp);
    EXPECT_TRUE(c64.map.restore);
    release(a, Code::PageUp);
    EXPECT_FALSE(c64.map.restore);
    a.user_event("restore");  // held for one tick
    EXPECT_TRUE(c64.map.restore);
    platform.clock += window::FRAME_PERIOD;
    a.redraw();
    EXPECT_FALSE(c64.map.restore);
}

}  // namespace
}  // namespace tovrel::testing_app
