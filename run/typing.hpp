// Typing: text turned into key strokes on the Spectrum's or the C64's keyboard matrix.
//
// Each character becomes one script::Step of the keys held together (a letter, or
// a shift and a key), held for script::PRESS_STEPS frames and released for
// script::RELEASE_STEPS, exactly as the session types the load command. A
// line feed is ENTER (RETURN on the C64), followed by half a second without
// keys while the ROM takes the line; a backspace is DELETE (CAPS SHIFT + 0) or
// the C64's INST/DEL.
//
//   auto script = typing::script_for("print 6*7\n", MachineKind::Spectrum);
//   machine::type_step(script, cursor, held, session.machine());   // once per frame
//
// Spectrum: lower-case letters are plain keys, capitals add CAPS SHIFT, and
// the punctuation on the keys' red legends adds SYMBOL SHIFT. C64: letters of
// either case are the plain keys (the upper-case mode), shifted digits give
// !"#$%&'(). Characters that need the Spectrum's extended mode (brackets,
// braces, backslash, tilde …) or the C64's graphics are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/launch.hpp"
#include "core/script.hpp"

namespace tovrel::typing {

// Spectrum: KeyHold{half-row, key bits}. C64: KeyHold{port B row, 1 << port A column}.
std::expected<script::Script, std::string> script_for(std::string_view text, MachineKind machine);

}  // namespace tovrel::typing
