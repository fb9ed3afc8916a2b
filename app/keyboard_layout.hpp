// Keyboard layout: the emulated keyboards as Help → Keyboard draws them, each
// key with the host keys that press it.
//
// The rows are the machines' own, key by key; which host keys press a key is
// read from the key maps (app/keys), so the picture cannot disagree with them.
//
//   for (const auto& row : keyboard_layout::spectrum(config.shortcut_modifier).rows) …
#pragma once

#include <string>
#include <vector>

#include "app/config.hpp"

namespace tovrel::keyboard_layout {

struct Key {
    std::string label;  // as the machine's key says: "CAPS SHIFT", "Q", "f1 f2"
    std::string host;   // the host keys that press it: "Left Shift"; empty: none
    float width = 1;    // in widths of a letter key
    float gap = 0;      // room before the key, in the same widths
    friend bool operator==(const Key&, const Key&) = default;
};

struct Layout {
    std::string title;  // "ZX Spectrum", "Commodore 64"
    std::vector<std::vector<Key>> rows;
    // The host keys that are no single key of the machine: combinations, the
    // joystick, the shortcut key.
    std::vector<std::string> notes;
};

Layout spectrum(ShortcutModifier modifier);
Layout c64(ShortcutModifier modifier);

}  // namespace tovrel::keyboard_layout
