#include "app/keys.hpp"

#include <algorithm>

#include "app/window.hpp"

namespace tovrel::keys {

Code from_scancode(std::uint32_t scancode) {
    if (scancode < 8) {
        return Code::Unidentified;
    }
    switch (scancode - 8) {
#define TOVREL_KEY_CASE(name, evdev) \
    case evdev: return Code::name;
        TOVREL_KEY_CODES(TOVREL_KEY_CASE)
#undef TOVREL_KEY_CASE
    default: return Code::Unidentified;
    }
}

std::string_view code_name(Code code) {
    switch (code) {
#define TOVREL_KEY_NAME(name, evdev) \
    case Code::name: return #name;
        TOVREL_KEY_CODES(TOVREL_KEY_NAME)
#undef TOVREL_KEY_NAME
    case Code::Unidentified: break;
    }
    return "Unidentified";
}

std::string key_label(Code code) {
    using enum Code;
    switch (code) {
    case ShiftLeft: return "Left Shift";
    case ShiftRight: return "Right Shift";
    case ControlLeft: return "Left Ctrl";
    case ControlRight: return "Right Ctrl";
    case AltLeft: return "Left Alt";
    case AltRight: return "Right Alt";
    case MetaLeft: return "Left Super";
    case MetaRight: return "Right Super";
    case Escape: return "Esc";
    case CapsLock: return "Caps Lock";
    case PageUp: return "Page Up";
    case PageDown: return "Page Down";
    case Minus: return "-";
    case Equal: return "=";
    case BracketLeft: return "[";
    case BracketRight: return "]";
    case Semicolon: return ";";
    case Quote: return "'";
    case Backquote: return "`";
    case Backslash: return "\\";
    case IntlBackslash: return "\\ (ISO)";
    case Comma: return ",";
    case Period: return ".";
    case Slash: return "/";
    case ArrowLeft: return "\u2190";
    case ArrowUp: return "\u2191";
    case ArrowRight: return "\u2192";
    case ArrowDown: return "\u2193";
    default: break;
    }
    const std::string_view name = code_name(code);
    for (const std::string_view prefix : {"Key", "Digit"}) {
        if (name.starts_with(prefix)) {
            return std::string(name.substr(prefix.size()));
        }
    }
    return std::string(name);
}

std::optional<SpectrumKey> spectrum_combo(Code code, const ComboContext& context) {
    for (const SpectrumCombo& combo : SPECTRUM_COMBOS) {
        if (combo.code != code) {
            continue;
        }
        switch (combo.when) {
        case ComboWhen::Always: return combo.key;
        case ComboWhen::CursorKeys:
            return context.keyboard_joystick ? std::nullopt : std::optional(combo.key);
        case ComboWhen::SymbolicShift:
            return context.symbolic && context.shift ? std::optional(combo.key) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<SpectrumKey> spectrum_key(Code code) {
    using enum Code;
    switch (code) {
    case ShiftLeft: return SpectrumKey{0, 0};
    case KeyZ: return SpectrumKey{0, 1};
    case KeyX: return SpectrumKey{0, 2};
    case KeyC: return SpectrumKey{0, 3};
    case KeyV: return SpectrumKey{0, 4};
    case KeyA: return SpectrumKey{1, 0};
    case KeyS: return SpectrumKey{1, 1};
    case KeyD: return SpectrumKey{1, 2};
    case KeyF: return SpectrumKey{1, 3};
    case KeyG: return SpectrumKey{1, 4};
    case KeyQ: return SpectrumKey{2, 0};
    case KeyW: return SpectrumKey{2, 1};
    case KeyE: return SpectrumKey{2, 2};
    case KeyR: return SpectrumKey{2, 3};
    case KeyT: return SpectrumKey{2, 4};
    case Digit1: return SpectrumKey{3, 0};
    case Digit2: return SpectrumKey{3, 1};
    case Digit3: return SpectrumKey{3, 2};
    case Digit4: return SpectrumKey{3, 3};
    case Digit5: return SpectrumKey{3, 4};
    case Digit0: return SpectrumKey{4, 0};
    case Digit9: return SpectrumKey{4, 1};
    case Digit8: return SpectrumKey{4, 2};
    case Digit7: return SpectrumKey{4, 3};
    case Digit6: return SpectrumKey{4, 4};
    case KeyP: return SpectrumKey{5, 0};
    case KeyO: return SpectrumKey{5, 1};
    case KeyI: return SpectrumKey{5, 2};
    case KeyU: return SpectrumKey{5, 3};
    case KeyY: return SpectrumKey{5, 4};
    case Enter: return SpectrumKey{6, 0};
    case KeyL: return SpectrumKey{6, 1};
    case KeyK: return SpectrumKey{6, 2};
    case KeyJ: return SpectrumKey{6, 3};
    case KeyH: return SpectrumKey{6, 4};
    case Space: return SpectrumKey{7, 0};
    case ControlLeft: return SpectrumKey{7, 1};  // Symbol Shift
    case ShiftRight: return SpectrumKey{7, 1};   // Symbol Shift
    case KeyM: return SpectrumKey{7, 2};
    case KeyN: return SpectrumKey{7, 3};
    case KeyB: return SpectrumKey{7, 4};
    default: return std::nullopt;
    }
}

std::optional<std::uint8_t> joystick_bit(Code code) {
    switch (code) {
    case Code::ArrowRight: return 0;
    case Code::ArrowLeft: return 1;
    case Code::ArrowDown: return 2;
    case Code::ArrowUp: return 3;
    case Code::AltRight: return 4;  // fire
    default: return std::nullopt;
    }
}

std::optional<C64Key> c64_key(Code code) {
    using enum Code;
    switch (code) {
    case Backspace: return C64Key{0, 0};  // INST/DEL
    case Enter: return C64Key{1, 0};      // RETURN
    case ArrowLeft: return C64Key{2, 0};  // CRSR left/right; SHIFT gives the direction
    case ArrowRight: return C64Key{2, 0};
    case ArrowUp: return C64Key{7, 0};  // CRSR up/down
    case ArrowDown: return C64Key{7, 0};
    case Digit3: return C64Key{0, 1};
    case KeyW: return C64Key{1, 1};
    case KeyA: return C64Key{2, 1};
    case Digit4: return C64Key{3, 1};
    case KeyZ: return C64Key{4, 1};
    case KeyS: return C64Key{5, 1};
    case KeyE: return C64Key{6, 1};
    case ShiftLeft: return C64Key{7, 1};
    case Digit5: return C64Key{0, 2};
    case KeyR: return C64Key{1, 2};
    case KeyD: return C64Key{2, 2};
    case Digit6: return C64Key{3, 2};
    case KeyC: return C64Key{4, 2};
    case KeyF: return C64Key{5, 2};
    case KeyT: return C64Key{6, 2};
    case KeyX: return C64Key{7, 2};
    case Digit7: return C64Key{0, 3};
    case KeyY: return C64Key{1, 3};
    case KeyG: return C64Key{2, 3};
    case Digit8: return C64Key{3, 3};
    case KeyB: return C64Key{4, 3};
    case KeyH: return C64Key{5, 3};
    case KeyU: return C64Key{6, 3};
    case KeyV: return C64Key{7, 3};
    case Digit9: return C64Key{0, 4};
    case KeyI: return C64Key{1, 4};
    case KeyJ: return C64Key{2, 4};
    case Digit0: return C64Key{3, 4};
    case KeyM: return C64Key{4, 4};
    case KeyK: return C64Key{5, 4};
    case KeyO: return C64Key{6, 4};
    case KeyN: return C64Key{7, 4};
    case KeyP: return C64Key{1, 5};
    case KeyL: return C64Key{2, 5};
    case Period: return C64Key{4, 5};
    case Comma: return C64Key{7, 5};
    case ShiftRight: return C64Key{4, 6};
    case Slash: return C64Key{7, 6};
    case Digit1: return C64Key{0, 7};
    case Digit2: return C64Key{3, 7};
    case ControlLeft: return C64Key{2, 7};  // CTRL
    case Space: return C64Key{4, 7};
    case AltLeft: return C64Key{5, 7};  // C=
    case KeyQ: return C64Key{6, 7};
    case Escape:
        return C64Key{7, 7};  // RUN/STOP
    // The keys right of the letters and digits, where a US keyboard has them.
    case Minus: return C64Key{0, 5};         // +
    case Equal: return C64Key{3, 5};         // −
    case Semicolon: return C64Key{5, 5};     // :
    case BracketLeft: return C64Key{6, 5};   // @
    case BracketRight: return C64Key{1, 6};  // *
    case Quote: return C64Key{2, 6};         // ;
    case Home: return C64Key{3, 6};          // CLR/HOME
    case Backslash: return C64Key{5, 6};     // =
    case Insert: return C64Key{0, 6};        // £
    case Delete: return C64Key{6, 6};        // ↑
    case Backquote: return C64Key{1, 7};     // ←
    default: return std::nullopt;
    }
}

std::optional<C64FunctionKey> c64_function_key(Code code) {
    using enum Code;
    switch (code) {
    case F1: return C64FunctionKey{{4, 0}, false};
    case F2: return C64FunctionKey{{4, 0}, true};
    case F3: return C64FunctionKey{{5, 0}, false};
    case F4: return C64FunctionKey{{5, 0}, true};
    case F5: return C64FunctionKey{{6, 0}, false};
    case F6: return C64FunctionKey{{6, 0}, true};
    case F7: return C64FunctionKey{{3, 0}, false};
    case F8: return C64FunctionKey{{3, 0}, true};
    default: return std::nullopt;
    }
}

bool is_machine_key(MachineKind machine, Code code) {
    if (machine == MachineKind::C64) {
        return c64_key(code).has_value() || c64_function_key(code).has_value() ||
               code == C64_RESTORE || code == Code::AltRight;
    }
    return spectrum_key(code).has_value() || joystick_bit(code).has_value();
}

}  // namespace tovrel::keys

namespace tovrel {

// Every shortcut is a menu item's, and runs here rather than in the window
// system's menus: the same keys in the window, in full screen (no menu bar)
// and in the tape browser, with the modifier of the settings.
std::optional<std::string> App::shortcut_for(keys::Code code, Modifiers held) const {
    const open_file::Shortcut pressed{held.command, held.shift, code};
    return open_file::shortcut_id(open_file::menu_tree(config, largest_percent()), pressed);
}

bool App::run_shortcut(keys::Code code, Modifiers held) {
    const auto id = shortcut_for(code, held);
    if (!id) {
        return false;
    }
    if (menus && *id == menus->loading_sound) {
        platform->set_checked(*id, !platform->is_checked(*id));  // as the item toggles
    }
    user_event(*id);
    return true;
}

void App::key_event(keys::Code code, bool pressed, bool repeat, char32_t typed) {
    using keys::Code;
    if (repeat || code == Code::Unidentified) {
        return;
    }
    // Held Tab warps; it is no key of either machine.
    if (code == Code::Tab) {
        warp_held = pressed;
        show_title();
        return;
    }
    // Held Backquote rewinds; on the C64, whose ← key it is, with Command.
    if (code == Code::Backquote &&
        (machine != MachineKind::C64 || modifiers.command || rewind_held)) {
        set_rewinding(pressed && started);
        return;
    }
    if (pressed) {
        // Escape leaves full screen on a machine that has no key there (the
        // C64's is RUN/STOP); F10, the menu's own shortcut, always does.
        if (code == Code::Escape && full_screen && !keys::is_machine_key(machine, code)) {
            set_full_screen(false);
            return;
        }
        if (run_shortcut(code, modifiers)) {
            return;
        }
        if (!started) {
            return;
        }
        // A key of the machine or of its joystick, or a character typed: a
        // modifier held for a shortcut is none.
        used = used || keys::is_machine_key(machine, code) || typed != 0 ||
               std::ranges::any_of(keys::SPECTRUM_COMBOS, [&](const keys::SpectrumCombo& combo) {
                   return combo.code == code;
               });
    } else if (!started) {
        return;
    }

    // An arrow key or Right Alt as the keyboard joystick's direction or fire.
    const auto hold_joystick = [&](std::uint8_t bit) {
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        key_joystick =
            pressed ? (key_joystick | mask) : (key_joystick & static_cast<std::uint8_t>(~mask));
        apply_joystick();
    };
    if (machine == MachineKind::C64) {
        if (code == keys::C64_RESTORE) {
            press_restore(pressed);
            return;
        }
        if (auto bit = keys::joystick_bit(code); bit && keyboard_joystick()) {
            hold_joystick(*bit);
            return;
        }
        if (config.symbolic_typing && type_symbolically(code, pressed, typed)) {
            return;
        }
        auto* c64 = presenter.c64();
        if (c64 == nullptr) {
            return;
        }
        const auto set = [&](keys::C64Key key, bool down) {
            c64->map.keys[(key.row & 7u) * 8 + (key.column & 7u)] = down ? 1 : 0;
        };
        // SHIFT is held while the left Shift or a shifted function key is.
        const auto mark = [](std::uint8_t& held, std::uint8_t bit, bool down) {
            held = down ? (held | bit) : (held & static_cast<std::uint8_t>(~bit));
        };
        auto function = keys::c64_function_key(code);
        if (function && (!modifiers.command || !pressed)) {
            set(function->key, pressed);
            if (function->shifted) {
                mark(c64_shift, static_cast<std::uint8_t>(2u << (function->key.row & 3u)), pressed);
            }
        } else if (code == Code::ShiftLeft) {
            mark(c64_shift, 1, pressed);
        } else if (auto key = keys::c64_key(code)) {
            set(*key, pressed);
            return;
        } else {
            return;
        }
        set(keys::C64_LEFT_SHIFT, c64_shift != 0);
        return;
    }
    auto* spectrum = presenter.spectrum();
    if (spectrum == nullptr) {
        return;
    }
    const auto set = [&](keys::SpectrumKey key, bool down) {
        const auto bit = static_cast<std::uint8_t>(1u << key.bit);
        std::uint8_t& row = spectrum->ports.rows[key.row];
        row = down ? (row | bit) : (row & static_cast<std::uint8_t>(~bit));
    };
    // A combination is let go with its key, whichever way of typing made it.
    if (!pressed && let_go_chord(code)) {
        return;
    }
    const bool symbolic = config.symbolic_typing;
    const bool arrows_joystick = keyboard_joystick();
    if (pressed) {
        const keys::ComboContext context{modifiers.shift, symbolic, arrows_joystick};
        if (auto key = keys::spectrum_combo(code, context)) {
            press_chord(code, {key->row, key->bit, typing::Shift::Caps});
            return;
        }
        // By position the left Shift is CAPS SHIFT, held as the combinations
        // hold it, so that one let go while it is down leaves it down.
        if (!symbolic && code == Code::ShiftLeft) {
            press_chord(code, {keys::CAPS_SHIFT.row, keys::CAPS_SHIFT.bit, typing::Shift::None});
            return;
        }
    }
    if (symbolic && type_symbolically(code, pressed, typed)) {
        return;
    }
    if (auto key = keys::spectrum_key(code)) {
        set(*key, pressed);
    } else if (auto bit = keys::joystick_bit(code); bit && arrows_joystick) {
        hold_joystick(*bit);
    }
}

bool App::type_symbolically(keys::Code code, bool pressed, char32_t typed) {
    if (typing::only_shifts(code)) {
        return true;  // the character typed says whether the machine's shift is wanted
    }
    if (!pressed) {
        return let_go_chord(code);
    }
    const auto chord = presenter.c64() != nullptr ? typing::c64_chord(code, typed)
                                                  : typing::spectrum_chord(code, typed);
    if (!chord) {
        return false;
    }
    press_chord(code, *chord);
    return true;
}

void App::press_chord(keys::Code code, const typing::Chord& chord) {
    typed_keys.emplace_back(code, chord);
    hold_chord(chord, true);
}

bool App::let_go_chord(keys::Code code) {
    const auto held = std::ranges::find(typed_keys, code, &decltype(typed_keys)::value_type::first);
    if (held == typed_keys.end()) {
        return false;
    }
    const typing::Chord chord = held->second;
    typed_keys.erase(held);
    hold_chord(chord, false);
    return true;
}

// A chord's key, and its shift while any typed chord still wants it.
void App::hold_chord(const typing::Chord& chord, bool down) {
    const auto wanted = [&](typing::Shift shift) {
        return std::ranges::any_of(typed_keys,
                                   [&](const auto& held) { return held.second.shift == shift; });
    };
    const auto set_bit = [](std::uint8_t& row, std::uint8_t bit, bool on) {
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        row = on ? (row | mask) : (row & static_cast<std::uint8_t>(~mask));
    };
    if (auto* c64 = presenter.c64()) {
        c64->map.keys[(chord.row & 7u) * 8 + (chord.column & 7u)] = down ? 1 : 0;
        if (chord.shift != typing::Shift::None) {
            const keys::C64Key shift = keys::C64_LEFT_SHIFT;
            c64->map.keys[shift.row * 8 + shift.column] = wanted(chord.shift) || c64_shift != 0;
        }
    } else if (auto* spectrum = presenter.spectrum()) {
        auto& rows = spectrum->ports.rows;
        set_bit(rows[chord.row & 7u], chord.column, down);
        // A shift the chord holds, as its shift or as its key, stays down while
        // any chord still held holds it.
        const std::pair<typing::Shift, keys::SpectrumKey> shifts[] = {
            {typing::Shift::Caps, keys::CAPS_SHIFT}, {typing::Shift::Symbol, keys::SYMBOL_SHIFT}};
        for (const auto& [shift, key] : shifts) {
            const auto holds = [&](const typing::Chord& c) {
                return c.shift == shift || (c.row == key.row && c.column == key.bit);
            };
            if (holds(chord)) {
                set_bit(rows[key.row], key.bit,
                        std::ranges::any_of(typed_keys,
                                            [&](const auto& held) { return holds(held.second); }));
            }
        }
    }
}

}  // namespace tovrel
