// The window's keys: what a host key does to the machine, the menus and the
// window (the key maps themselves are in key_tables.cpp).
#include "app/keys.hpp"

#include <algorithm>

#include "app/window.hpp"

namespace tovrel {

// Every shortcut is a menu item's, and runs here rather than in the window
// system's menus: the same keys in the window, in full screen (no menu bar)
// and in the tape browser, with the modifier of the settings.
std::optional<std::string> App::shortcut_for(keys::Code code, Modifiers held) const {
    const open_file::Shortcut pressed{held.command, held.shift, code};
    if (const commands::Row* row = commands::by_shortcut(config, pressed)) {
        return std::string(row->id);
    }
    return open_file::family_shortcut_id(config, largest_percent(), pressed);
}

bool App::run_shortcut(keys::Code code, Modifiers held) {
    const auto id = shortcut_for(code, held);
    if (!id) {
        return false;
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
        machine::Machine& c64 = session.machine();
        if (c64.kind() != MachineKind::C64) {
            return;
        }
        const auto set = [&](keys::C64Key key, bool down) {
            const script::KeyHold held{static_cast<std::uint8_t>(key.row & 7u),
                                       static_cast<std::uint8_t>(1u << (key.column & 7u))};
            down ? c64.press(held) : c64.release(held);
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
    machine::Machine& spectrum = session.machine();
    if (spectrum.kind() != MachineKind::Spectrum) {
        return;
    }
    const auto set = [&](keys::SpectrumKey key, bool down) {
        const script::KeyHold held{key.row, static_cast<std::uint8_t>(1u << key.bit)};
        down ? spectrum.press(held) : spectrum.release(held);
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
    if (symbolic_typing::only_shifts(code)) {
        return true;  // the character typed says whether the machine's shift is wanted
    }
    if (!pressed) {
        return let_go_chord(code);
    }
    const auto chord = symbolic_typing::chord_for(
        session.machine().kind(), code, typed);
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
    machine::Machine& running = session.machine();
    const auto set_bit = [&](std::uint8_t row, std::uint8_t bit, bool on) {
        const script::KeyHold key{static_cast<std::uint8_t>(row & 7u),
                                  static_cast<std::uint8_t>(1u << (bit & 7u))};
        on ? running.press(key) : running.release(key);
    };
    if (running.kind() == MachineKind::C64) {
        set_bit(chord.row, chord.column, down);
        if (chord.shift != typing::Shift::None) {
            const keys::C64Key shift = keys::C64_LEFT_SHIFT;
            set_bit(shift.row, shift.column, wanted(chord.shift) || c64_shift != 0);
        }
    } else {
        set_bit(chord.row, chord.column, down);
        // A shift the chord holds, as its shift or as its key, stays down while
        // any chord still held holds it.
        const std::pair<typing::Shift, keys::SpectrumKey> shifts[] = {
            {typing::Shift::Caps, keys::CAPS_SHIFT}, {typing::Shift::Symbol, keys::SYMBOL_SHIFT}};
        for (const auto& [shift, key] : shifts) {
            const auto holds = [&](const typing::Chord& c) {
                return c.shift == shift || (c.row == key.row && c.column == key.bit);
            };
            if (holds(chord)) {
                set_bit(key.row, key.bit,
                        std::ranges::any_of(typed_keys,
                                            [&](const auto& held) { return holds(held.second); }));
            }
        }
    }
}

}  // namespace tovrel
