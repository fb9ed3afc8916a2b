/*
 * Turns a host key into a Code, and a Code into a name for people or a place among the emulated
 * machine's keys. A raw scancode enters through from_scancode, and the Code it gives is the input
 * to the other lookups. They keep no state: a key without a meaning gives nullopt, or Unidentified
 * for a scancode, and only spectrum_combo also depends on the current modes. The Spectrum, C64 and
 * joystick tables are separate, so one Code may have a place in several of them, and the caller
 * decides which counts.
 */
#include "app/keys.hpp"

namespace tovrel::keys {

// Scancodes here are 8 above the evdev numbers in the key list, as X11 keycodes are: scancode 9 is
// looked up as 1. Values below 8 are turned away first, because the unsigned subtraction would
// wrap round to a huge number.
Code from_scancode(std::uint32_t scancode) {
    if (scancode < 8) {
        return Code::Unidentified;
    }
    switch (scancode - 8) {
#define TOVREL_KEY_CASE(name, evdev) \
    case evdev: return Code::name;
        // The key list expands to one case per key, so a key added to it is known here and in
        // code_name at once. Two entries with the same number would not compile.
        TOVREL_KEY_CODES(TOVREL_KEY_CASE)
#undef TOVREL_KEY_CASE
    default: return Code::Unidentified;
    }
}

// The text is the enumerator's own spelling, made by the preprocessor from the same key list. It
// is a string literal, so the returned view stays valid for the whole run.
std::string_view code_name(Code code) {
    switch (code) {
#define TOVREL_KEY_NAME(name, evdev) \
    case Code::name: return #name;
        TOVREL_KEY_CODES(TOVREL_KEY_NAME)
#undef TOVREL_KEY_NAME
    case Code::Unidentified: break;
    }
    // Reached for Unidentified, and for a value that is no enumerator at all.
    return "Unidentified";
}

// Keys whose code name would read badly are spelled out in the switch; the others get their label
// from code_name.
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
    // Cuts the prefix from letters and digits: KeyA becomes "A" and Digit5 becomes "5". A name
    // with neither prefix, such as Space or F1, is returned as it is.
    for (const std::string_view prefix : {"Key", "Digit"}) {
        if (name.starts_with(prefix)) {
            return std::string(name.substr(prefix.size()));
        }
    }
    return std::string(name);
}

// The first entry for the code decides: if its condition does not hold, the result is nullopt and
// later entries for that code are not looked at. The order of SPECTRUM_COMBOS therefore matters if
// a code is listed twice.
std::optional<SpectrumKey> spectrum_combo(Code code, const ComboContext& context) {
    for (const SpectrumCombo& combo : SPECTRUM_COMBOS) {
        if (combo.code != code) {
            continue;
        }
        switch (combo.when) {
        case ComboWhen::Always: return combo.key;
        case ComboWhen::CursorKeys:
            // With the keyboard joystick on, these entries give way, since joystick_bit uses the
            // arrow keys for directions.
            return context.keyboard_joystick ? std::nullopt : std::optional(combo.key);
        case ComboWhen::SymbolicShift:
            // Needs both symbolic typing and a held Shift; either one alone gives nullopt.
            return context.symbolic && context.shift ? std::optional(combo.key) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The first number picks one of eight half rows of five keys, the second counts from the
// keyboard's outer edge towards the middle. So 1 to 5 are {3, 0} to {3, 4}, while 0 down to 6 are
// {4, 0} to {4, 4}. The right-hand halves run backwards, which is easy to get wrong when editing.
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
    // Two host keys reach this one place, so a place cannot be turned back into a single host key.
    case ControlLeft: return SpectrumKey{7, 1};  // Symbol Shift
    case ShiftRight: return SpectrumKey{7, 1};   // Symbol Shift
    case KeyM: return SpectrumKey{7, 2};
    case KeyN: return SpectrumKey{7, 3};
    case KeyB: return SpectrumKey{7, 4};
    default: return std::nullopt;
    }
}

// The numbers are the bit positions kempston_bits uses: right is 0 and gives 0x01, fire is 4 and
// gives 0x10. The joystick note in the keyboard layout lists its direction names in this order
// too.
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

// Places in the C64's 8 by 8 matrix. Unlike on the Spectrum, the two Shift keys have places of
// their own, {7, 1} and {4, 6}. RESTORE is not in the matrix, so it has no case here, and F1 to F8
// are in c64_function_key because half of them also need SHIFT.
std::optional<C64Key> c64_key(Code code) {
    using enum Code;
    switch (code) {
    case Backspace: return C64Key{0, 0};  // INST/DEL
    case Enter: return C64Key{1, 0};      // RETURN
    // Both horizontal arrows press the same key, so this result alone cannot tell left from right;
    // the vertical pair below works the same way.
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

// Four keys serve eight functions: the flag says whether SHIFT must be held as well. F1 and F2
// both give {4, 0}, with false and true. F7 and F8 are at {3, 0}, out of step with the rising
// numbers of the other three pairs.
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

// Tells whether the key can mean anything to the machine, whatever modes are on: joystick keys
// count even while the keyboard joystick is off.
bool is_machine_key(MachineKind machine, Code code) {
    if (machine == MachineKind::C64) {
        // RESTORE is outside the matrix and so is tested by itself. Of the joystick keys only
        // AltRight, fire, has to be named, because c64_key already covers the four arrows.
        return c64_key(code).has_value() || c64_function_key(code).has_value() ||
               code == C64_RESTORE || code == Code::AltRight;
    }
    return spectrum_key(code).has_value() || joystick_bit(code).has_value();
}

}  // namespace tovrel::keys
