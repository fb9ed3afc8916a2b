// Symbolic typing: a typed character reaches the machine as the key
// combination that makes it there, whatever keys made it on the host.
//
// On the Spectrum `"` is SYMBOL SHIFT+P and a capital A is CAPS SHIFT+A (its
// combined keys, Backspace as DELETE and the rest, are keys::SPECTRUM_COMBOS in
// either way of typing); on the C64 `=` is its own key, `"` is SHIFT+2 and the
// up and left arrows are the cursor keys with SHIFT. Keys that type nothing
// there (Control, the C64's C= and RUN/STOP, its function keys) keep their
// places on the keyboard, and the host's Shift keys press nothing: the
// character says whether the machine's shift is wanted.
//
//   typing::spectrum_chord(Code::Quote, U'"');   // P (half-row 5, bit 0) with Symbol
//
// Left out: characters the machine types only in another mode (the Spectrum's
// [ ] { } ~ | \ and ©, which need its extended mode) press nothing; the
// combined key for that mode is there to type them.
#pragma once

#include <cstdint>
#include <optional>

#include "app/keys.hpp"

namespace tovrel::typing {

// The machine's shift the combination holds besides its key. On the C64 Caps
// is SHIFT and Symbol is not used.
enum class Shift : std::uint8_t { None, Caps, Symbol };

// A key of the machine's matrix (the Spectrum's half-row and bit, the C64's
// row and column) and the shift held with it.
struct Chord {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    Shift shift = Shift::None;
    friend bool operator==(const Chord&, const Chord&) = default;
};

// The combination for a key pressed: by the key for those that type no
// character (Enter; on the C64 also Backspace and the arrows), else by the
// character it typed (0: none).
std::optional<Chord> spectrum_chord(keys::Code code, char32_t typed);
std::optional<Chord> c64_chord(keys::Code code, char32_t typed);

// Host keys whose only work is to make characters: the Shift keys.
bool only_shifts(keys::Code code);

}  // namespace tovrel::typing
