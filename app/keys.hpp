// Keys: host keys by physical position, and the machines' key maps.
//
// The window reports a native scan code (X11/Wayland: evdev code + 8); it
// becomes a W3C UI Events `code` (KeyA, Digit1, ShiftLeft …), so the maps do
// not depend on the host's keyboard layout.
//
//   keys::Code code = keys::from_scancode(event.nativeScanCode());
//   if (auto key = keys::spectrum_key(code)) ports.rows[key->row] |= 1 << key->bit;
//
// The combined keys (SPECTRUM_COMBOS) press a key with CAPS SHIFT: Backspace is
// DELETE, the arrows are the cursor keys while they are not the joystick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/media.hpp"

namespace tovrel::keys {

// Every code the tables know, in the order of the evdev codes that produce them.
#define TOVREL_KEY_CODES(X)                                                                        \
    X(Escape, 1)                                                                                   \
    X(Digit1, 2)                                                                                   \
    X(Digit2, 3)                                                                                   \
    X(Digit3, 4)                                                                                   \
    X(Digit4, 5)                                                                                   \
    X(Digit5, 6)                                                                                   \
    X(Digit6, 7)                                                                                   \
    X(Digit7, 8)                                                                                   \
    X(Digit8, 9)                                                                                   \
    X(Digit9, 10)                                                                                  \
    X(Digit0, 11)                                                                                  \
    X(Minus, 12)                                                                                   \
    X(Equal, 13)                                                                                   \
    X(Backspace, 14)                                                                               \
    X(Tab, 15) X(KeyQ, 16) X(KeyW, 17) X(KeyE, 18) X(KeyR, 19) X(KeyT, 20) X(KeyY, 21) X(KeyU, 22) \
        X(KeyI, 23) X(KeyO, 24) X(KeyP, 25) X(BracketLeft, 26) X(BracketRight, 27) X(Enter, 28)    \
            X(ControlLeft, 29) X(KeyA, 30) X(KeyS, 31) X(KeyD, 32) X(KeyF, 33) X(KeyG, 34)         \
                X(KeyH, 35) X(KeyJ, 36) X(KeyK, 37) X(KeyL, 38) X(Semicolon, 39) X(Quote, 40) X(   \
                    Backquote, 41) X(ShiftLeft, 42) X(Backslash, 43) X(KeyZ, 44) X(KeyX, 45)       \
                    X(KeyC, 46) X(KeyV, 47) X(KeyB, 48) X(KeyN, 49) X(KeyM, 50) X(Comma, 51) X(    \
                        Period, 52) X(Slash, 53) X(ShiftRight, 54) X(NumpadMultiply, 55)           \
                        X(AltLeft, 56) X(Space, 57) X(CapsLock, 58) X(F1, 59) X(F2, 60) X(F3, 61)  \
                            X(F4, 62) X(F5, 63) X(F6, 64) X(F7, 65) X(F8, 66) X(F9, 67) X(F10, 68) \
                                X(NumLock, 69) X(ScrollLock, 70) X(Numpad7, 71) X(Numpad8, 72) X(  \
                                    Numpad9, 73) X(NumpadSubtract, 74) X(Numpad4, 75)              \
                                    X(Numpad5, 76) X(Numpad6, 77) X(NumpadAdd, 78) X(Numpad1, 79)  \
                                        X(Numpad2, 80) X(Numpad3, 81) X(Numpad0, 82) X(            \
                                            NumpadDecimal, 83) X(IntlBackslash, 86) X(F11, 87)     \
                                            X(F12, 88) X(NumpadEnter, 96) X(ControlRight, 97)      \
                                                X(NumpadDivide, 98) X(PrintScreen, 99)             \
                                                    X(AltRight, 100) X(Home, 102) X(ArrowUp, 103)  \
                                                        X(PageUp, 104) X(ArrowLeft, 105)           \
                                                            X(ArrowRight, 106) X(End, 107) X(      \
                                                                ArrowDown, 108) X(PageDown, 109)   \
                                                                X(Insert, 110) X(Delete, 111)      \
                                                                    X(Pause, 119) X(MetaLeft, 125) \
                                                                        X(MetaRight, 126)          \
                                                                            X(ContextMenu, 127)

enum class Code : std::uint8_t {
    Unidentified,
#define TOVREL_KEY_ENUM(name, evdev) name,
    TOVREL_KEY_CODES(TOVREL_KEY_ENUM)
#undef TOVREL_KEY_ENUM
};

// Every code the tables know, in the order above.
inline constexpr Code ALL_CODES[] = {
#define TOVREL_KEY_ALL(name, evdev) Code::name,
    TOVREL_KEY_CODES(TOVREL_KEY_ALL)
#undef TOVREL_KEY_ALL
};

// The code of an X11/Wayland keycode (evdev code + 8); Unidentified when unknown.
Code from_scancode(std::uint32_t scancode);
// The W3C name ("KeyA"), or "Unidentified".
std::string_view code_name(Code code);
// What a person calls the key, as menus and the keyboard picture name it:
// "A", "1", "F5", "=", "Left Shift", "Page Up", "←".
std::string key_label(Code code);

// A key of the Spectrum's matrix: half-row 0–7 (port 0xFEFE … 0x7FFE) and bit 0–4.
struct SpectrumKey {
    std::uint8_t row;
    std::uint8_t bit;
    friend bool operator==(const SpectrumKey&, const SpectrumKey&) = default;
};
std::optional<SpectrumKey> spectrum_key(Code code);
inline constexpr SpectrumKey CAPS_SHIFT{0, 0};
inline constexpr SpectrumKey SYMBOL_SHIFT{7, 1};

// When a combined key of SPECTRUM_COMBOS presses its combination.
enum class ComboWhen : std::uint8_t {
    Always,
    // The arrows: while they are not the keyboard joystick.
    CursorKeys,
    // With Shift held and Symbolic Typing on (by position the left Shift is
    // CAPS SHIFT already).
    SymbolicShift,
};

// The host keys that press a Spectrum key together with CAPS SHIFT, in either
// way of typing: the keys the Spectrum+ keyboard has of its own, the cursor
// keys, extended mode and BREAK. Escape leaves full screen before it is EDIT.
// The list a keyboard help shows, in its order.
struct SpectrumCombo {
    Code code;
    SpectrumKey key;  // held with CAPS SHIFT
    ComboWhen when;
    std::string_view host;      // the host key, as its cap reads
    std::string_view spectrum;  // what it is on the Spectrum
};
inline constexpr SpectrumCombo SPECTRUM_COMBOS[] = {
    {Code::Backspace, {4, 0}, ComboWhen::Always, "Backspace", "DELETE (CAPS SHIFT+0)"},
    {Code::Escape, {3, 0}, ComboWhen::Always, "Escape", "EDIT (CAPS SHIFT+1), out of full screen"},
    {Code::CapsLock, {3, 1}, ComboWhen::Always, "Caps Lock", "CAPS LOCK (CAPS SHIFT+2)"},
    {Code::ArrowLeft, {3, 4}, ComboWhen::CursorKeys, "Left", "cursor left (CAPS SHIFT+5)"},
    {Code::ArrowDown, {4, 4}, ComboWhen::CursorKeys, "Down", "cursor down (CAPS SHIFT+6)"},
    {Code::ArrowUp, {4, 3}, ComboWhen::CursorKeys, "Up", "cursor up (CAPS SHIFT+7)"},
    {Code::ArrowRight, {4, 2}, ComboWhen::CursorKeys, "Right", "cursor right (CAPS SHIFT+8)"},
    {Code::ControlRight, SYMBOL_SHIFT, ComboWhen::Always, "Right Control",
     "extended mode (CAPS SHIFT+SYMBOL SHIFT)"},
    {Code::Space, {7, 0}, ComboWhen::SymbolicShift, "Shift+Space", "BREAK (CAPS SHIFT+SPACE)"},
};

// What decides whether a combined key presses its combination.
struct ComboContext {
    bool shift = false;              // a host Shift key is held
    bool symbolic = false;           // Machine → Symbolic Typing
    bool keyboard_joystick = false;  // the arrows are the joystick
};
// The key the host key holds with CAPS SHIFT now, if it is a combined key.
std::optional<SpectrumKey> spectrum_combo(Code code, const ComboContext& context);

// The Kempston joystick bit (0 right, 1 left, 2 down, 3 up, 4 fire).
std::optional<std::uint8_t> joystick_bit(Code code);

// A key of the C64's matrix: row (CIA 1 port B bit) and column (port A bit).
struct C64Key {
    std::uint8_t row;
    std::uint8_t column;
    friend bool operator==(const C64Key&, const C64Key&) = default;
};
std::optional<C64Key> c64_key(Code code);

// The C64's function keys on host F1–F8: F2, F4, F6 and F8 are its F1, F3,
// F5 and F7 with SHIFT.
struct C64FunctionKey {
    C64Key key;
    bool shifted;
    friend bool operator==(const C64FunctionKey&, const C64FunctionKey&) = default;
};
std::optional<C64FunctionKey> c64_function_key(Code code);
// The C64's left SHIFT.
inline constexpr C64Key C64_LEFT_SHIFT{7, 1};
// The C64's RESTORE, which is no key of its matrix but a line to the NMI.
inline constexpr Code C64_RESTORE = Code::PageUp;

// Whether the key is one of the machine's own (a key of its keyboard or, on
// the Spectrum, of the keyboard joystick).
bool is_machine_key(MachineKind machine, Code code);

}  // namespace tovrel::keys
