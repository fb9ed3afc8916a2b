// The typed load command: the keys a machine with a tape and a ROM is given
// to load it (LOAD "" ENTER in 48K BASIC, ENTER on the 128K's menu, whose
// first entry is the tape loader), as a key script the session plays frame
// by frame, and how the ROM's BASIC wants its keywords typed.
//
//   session.scripts = tape::load_prompt(is_128, tape::basic_entry(rom));
//
// Left out: any other menu or BASIC than these two (a ROM of its own is typed
// at as the 48K's or the 128K's is).
#pragma once

#include <cstdint>
#include <span>

#include "core/script.hpp"

namespace tovrel::spectrum::tape {

inline constexpr script::KeyHold KEY_ENTER{6, 0x01};
inline constexpr script::KeyHold KEY_J{6, 0x08};  // LOAD at the start of a 48K line
inline constexpr script::KeyHold KEY_SYMBOL_SHIFT{7, 0x02};
inline constexpr script::KeyHold KEY_P{5, 0x01};  // with SYMBOL SHIFT: a double quote
inline constexpr script::KeyHold KEY_L{6, 0x02};
inline constexpr script::KeyHold KEY_O{5, 0x02};
inline constexpr script::KeyHold KEY_A{1, 0x01};
inline constexpr script::KeyHold KEY_D{1, 0x04};

// How a ROM's BASIC takes its keywords: one key each at the start of a line
// (Sinclair's ROMs: J is LOAD), or spelt out letter by letter (OpenSE BASIC).
enum class Entry : std::uint8_t { Keywords, Letters };

// Read off the ROM image's keyboard tables. Sinclair's decoder keeps the 39
// plain keys ("BHY65TGV...") followed by the extended-mode table, whose 26
// entries are all keyword tokens; a BASIC without keyword entry has no such
// table there. A ROM without the plain key table (or with nothing after it)
// keeps the keyword entry of the 48K ROM.
Entry basic_entry(std::span<const std::uint8_t> rom);

// After 100 idle frames (48K): LOAD "" ENTER, with LOAD the J keyword or spelt
// L, O, A, D as the ROM's entry asks. After 80 (128K menu): ENTER.
script::Script load_prompt(bool is_128, Entry entry = Entry::Keywords);

}  // namespace tovrel::spectrum::tape
