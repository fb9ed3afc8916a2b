// Typing: the characters each machine's keyboard types, as the key
// combination (a key of its matrix and the shift held with it) that makes
// each; and text turned into a key script from them.
//
// One table a machine serves the window's Symbolic Typing (a typed character
// sent as the machine's keys for it) and the headless runner's --type.
//
// Spectrum: lower-case letters, digits and space are the plain keys, capitals
// add CAPS SHIFT, the red legends' symbols (`"` P, `=` L, `£` X …) SYMBOL SHIFT;
// a line feed is ENTER, a backspace DELETE (CAPS SHIFT+0). C64: letters of
// either case are the plain keys, which type capitals in the mode the C64
// starts in (SHIFT with a letter types a graphics character there); `=`, `+`,
// `-`, `@`, `*`, `:`, `;`, `£` and `^` (↑) are keys of their own, SHIFT gives
// !"#$%&'() on the digits, [ ] < > ? on : ; , . / and π on ↑; `_` and `` ` ``
// are ←; a line feed is RETURN, a backspace INST/DEL.
//
//   typing::chord_for(MachineKind::Spectrum, U'"');   // P (half-row 5, bit 0), Symbol
//   auto script = typing::script_for("print 6*7\n", MachineKind::Spectrum);
//   typing::hold(step, spectrum.ports.rows, true);    // once per frame, then release
//
// Left out: the Spectrum's [ ] { } ~ | \ and ©, which it types only in its
// extended mode, and the C64's graphics characters.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/media.hpp"
#include "core/script.hpp"

namespace tovrel::typing {

// The machine's shift the combination holds besides its key. On the C64 Caps
// is SHIFT and Symbol is not used.
enum class Shift : std::uint8_t { None, Caps, Symbol };

// A key of the machine's matrix (the Spectrum's half-row and bit, the C64's
// row and column: keys[8 * row + column]) and the shift held with it.
struct Chord {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    Shift shift = Shift::None;
    friend bool operator==(const Chord&, const Chord&) = default;
};

// The combination that types the character; none for one the machine's
// keyboard does not type (and for 0).
std::optional<Chord> chord_for(MachineKind machine, char32_t typed);

// The keys a combination holds, shift first.
script::Step step_of(MachineKind machine, const Chord& chord);

// Each character (a byte) held for script::PRESS_STEPS frames and released for
// script::RELEASE_STEPS; after a line feed half a second without keys while
// the ROM takes the line. "cannot type X" for a character it cannot.
std::expected<script::Script, std::string> script_for(std::string_view text, MachineKind machine);

// Presses (or releases) a step's keys in the Spectrum matrix rows.
void hold(const script::Step& step, std::array<std::uint8_t, 8>& rows, bool pressed);
// Presses (or releases) a step's keys in the C64 matrix (keys[8 * row + column]).
void hold(const script::Step& step, std::array<std::uint8_t, 64>& keys, bool pressed);

}  // namespace tovrel::typing
