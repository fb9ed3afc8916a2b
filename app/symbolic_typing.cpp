#include "app/symbolic_typing.hpp"

namespace tovrel::symbolic_typing {

using keys::Code;
using typing::Chord;
using typing::Shift;

std::optional<Chord> chord_for(MachineKind machine, Code code, char32_t typed) {
    const bool c64 = machine == MachineKind::C64;
    switch (code) {
    case Code::Enter: return typing::chord_for(machine, U'\n');
    case Code::Backspace:
        if (c64) {
            return typing::chord_for(machine, U'\b');
        }
        return std::nullopt;  // the Spectrum's is a combined key
    case Code::ArrowRight:
    case Code::ArrowDown:
    case Code::ArrowLeft:
    case Code::ArrowUp:
        if (const auto key = c64 ? keys::c64_key(code) : std::nullopt) {
            // The C64's cursor keys go right and down, with SHIFT left and up.
            const bool shifted = code == Code::ArrowLeft || code == Code::ArrowUp;
            return Chord{key->row, key->column, shifted ? Shift::Caps : Shift::None};
        }
        return std::nullopt;
    default: break;
    }
    // Control characters (Backspace's, Control with a letter) are keys, not characters.
    if (typed < U' ') {
        return std::nullopt;
    }
    return typing::chord_for(machine, typed);
}

bool only_shifts(Code code) {
    return code == Code::ShiftLeft || code == Code::ShiftRight;
}

}  // namespace tovrel::symbolic_typing
