// Symbolic Typing: a typed character reaches the machine as the key
// combination that makes it there (core/typing's tables), whatever keys made
// it on the host.
//
// On the Spectrum `"` is SYMBOL SHIFT+P and a capital A is CAPS SHIFT+A (its
// combined keys, Backspace as DELETE and the rest, are keys::SPECTRUM_COMBOS in
// either way of typing); on the C64 `=` is its own key, `"` is SHIFT+2, a
// capital A the plain A key and the up and left arrows are the cursor keys
// with SHIFT. Keys that type nothing there (Control, the C64's C= and RUN/STOP,
// its function keys) keep their places on the keyboard, and the host's Shift
// keys press nothing: the character says whether the machine's shift is wanted.
//
//   symbolic_typing::chord_for(MachineKind::Spectrum, Code::Quote, U'"');   // P with Symbol
//
// Left out: characters the machine types only in another mode (the Spectrum's
// [ ] { } ~ | \ and ©, which need its extended mode) press nothing; the
// combined key for that mode is there to type them.
#pragma once

#include <optional>

#include "app/keys.hpp"
#include "core/typing.hpp"

namespace tovrel::symbolic_typing {

// The combination for a key pressed: by the key for those that type no
// character (Enter; on the C64 also Backspace and the arrows), else by the
// character it typed (0: none).
std::optional<typing::Chord> chord_for(MachineKind machine, keys::Code code, char32_t typed);

// Host keys whose only work is to make characters: the Shift keys.
bool only_shifts(keys::Code code);

}  // namespace tovrel::symbolic_typing
