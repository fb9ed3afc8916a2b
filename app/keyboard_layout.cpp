/*
 * Builds the picture of each machine's keyboard: rows of labelled keys with their sizes, the host
 * keys that press each one, and notes below. The printed labels, places and sizes are fixed tables
 * here, but the host keys are found by running every known Code through the lookups in keys, so a
 * changed mapping shows up without an edit. spectrum() and c64() each build a fresh Layout, and
 * share host_keys and the notes on the joystick and the shortcut key.
 */
#include "app/keyboard_layout.hpp"

#include <functional>

#include "app/keys.hpp"

namespace tovrel::keyboard_layout {
namespace {

using keys::Code;

// The host keys for which `presses` holds, as "Left Ctrl, Right Shift".
std::string host_keys(const std::function<bool(Code)>& presses) {
    // A search backwards through a one-way mapping: several host keys may match, and they are
    // listed in the order of ALL_CODES. If none does, the text stays empty.
    std::string names;
    for (const Code code : keys::ALL_CODES) {
        if (presses(code)) {
            names += (names.empty() ? "" : ", ") + keys::key_label(code);
        }
    }
    return names;
}

struct SpectrumPlace {
    const char* label;
    keys::SpectrumKey key;
    float width = 1;
    float gap = 0;
};

// The 48K's four rows of ten keys, as printed on them.
const std::vector<std::vector<SpectrumPlace>> SPECTRUM_ROWS = {
    {{"1", {3, 0}},
     {"2", {3, 1}},
     {"3", {3, 2}},
     {"4", {3, 3}},
     {"5", {3, 4}},
     {"6", {4, 4}},
     {"7", {4, 3}},
     {"8", {4, 2}},
     {"9", {4, 1}},
     {"0", {4, 0}}},
    {{"Q", {2, 0}, 1, 0.5f},
     {"W", {2, 1}},
     {"E", {2, 2}},
     {"R", {2, 3}},
     {"T", {2, 4}},
     {"Y", {5, 4}},
     {"U", {5, 3}},
     {"I", {5, 2}},
     {"O", {5, 1}},
     {"P", {5, 0}}},
    {{"A", {1, 0}, 1, 0.75f},
     {"S", {1, 1}},
     {"D", {1, 2}},
     {"F", {1, 3}},
     {"G", {1, 4}},
     {"H", {6, 4}},
     {"J", {6, 3}},
     {"K", {6, 2}},
     {"L", {6, 1}},
     {"ENTER", {6, 0}, 1.25f}},
    {{"CAPS SHIFT", {0, 0}, 1.75f},
     {"Z", {0, 1}},
     {"X", {0, 2}},
     {"C", {0, 3}},
     {"V", {0, 4}},
     {"B", {7, 4}},
     {"N", {7, 3}},
     {"M", {7, 2}},
     {"SYMBOL SHIFT", {7, 1}},
     {"BREAK SPACE", {7, 0}, 1.75f}},
};

// What a C64 key is: one of its matrix, RESTORE (a line to the NMI) or SHIFT
// LOCK (a latched left SHIFT, which no host key holds).
enum class C64Kind { Matrix, Restore, Lock };
// As SpectrumPlace, with a kind. `key` means something only for Matrix; the other two kinds leave
// it empty in the table.
struct C64Place {
    const char* label;
    keys::C64Key key;
    float width = 1;
    float gap = 0;
    C64Kind kind = C64Kind::Matrix;
};

// In each of the first four rows the widths before the function key add up to 16, and its gap of
// 0.75 and width of 1.25 make 18, so the function keys stand in one column. The second row, for
// example, is 1.5 + 13 + 1.5. A changed width has to be made up for in the same row.
const std::vector<std::vector<C64Place>> C64_ROWS = {
    {{"\u2190", {1, 7}},
     {"1", {0, 7}},
     {"2", {3, 7}},
     {"3", {0, 1}},
     {"4", {3, 1}},
     {"5", {0, 2}},
     {"6", {3, 2}},
     {"7", {0, 3}},
     {"8", {3, 3}},
     {"9", {0, 4}},
     {"0", {3, 4}},
     {"+", {0, 5}},
     {"\u2212", {3, 5}},
     {"\u00a3", {0, 6}},
     {"CLR HOME", {3, 6}},
     {"INST DEL", {0, 0}},
     {"f1 f2", {4, 0}, 1.25f, 0.75f}},
    {{"CTRL", {2, 7}, 1.5f},
     {"Q", {6, 7}},
     {"W", {1, 1}},
     {"E", {6, 1}},
     {"R", {1, 2}},
     {"T", {6, 2}},
     {"Y", {1, 3}},
     {"U", {6, 3}},
     {"I", {1, 4}},
     {"O", {6, 4}},
     {"P", {1, 5}},
     {"@", {6, 5}},
     {"*", {1, 6}},
     {"\u2191", {6, 6}},
     {"RESTORE", {}, 1.5f, 0, C64Kind::Restore},
     {"f3 f4", {5, 0}, 1.25f, 0.75f}},
    {{"RUN STOP", {7, 7}},
     {"SHIFT LOCK", {}, 1.25f, 0, C64Kind::Lock},
     {"A", {2, 1}},
     {"S", {5, 1}},
     {"D", {2, 2}},
     {"F", {5, 2}},
     {"G", {2, 3}},
     {"H", {5, 3}},
     {"J", {2, 4}},
     {"K", {5, 4}},
     {"L", {2, 5}},
     {":", {5, 5}},
     {";", {2, 6}},
     {"=", {5, 6}},
     {"RETURN", {1, 0}, 1.75f},
     {"f5 f6", {6, 0}, 1.25f, 0.75f}},
    {{"C=", {5, 7}},
     {"SHIFT", {7, 1}, 1.5f},
     {"Z", {4, 1}},
     {"X", {7, 2}},
     {"C", {4, 2}},
     {"V", {7, 3}},
     {"B", {4, 3}},
     {"N", {7, 4}},
     {"M", {4, 4}},
     {",", {7, 5}},
     {".", {4, 5}},
     {"/", {7, 6}},
     {"SHIFT", {4, 6}, 1.5f},
     {"CRSR \u21c5", {7, 0}},
     {"CRSR \u21c4", {2, 0}},
     {"f7 f8", {3, 0}, 1.25f, 0.75f}},
    {{"SPACE", {4, 7}, 9, 3}},
};

// The modifier's name comes from its menu choice, so the note follows the current setting.
std::string shortcut_note(ShortcutModifier modifier) {
    const std::string name(modifier_choice(modifier).label);
    return name +
           " with a key that is a menu shortcut runs the menu's command (Settings \u2192 "
           "Shortcut Key chooses Alt, Super or Ctrl); with any other key it is the "
           "machine's key, if the machine has one there.";
}

std::string joystick_note(std::string_view where) {
    // The index is the bit number that joystick_bit returns, so the order must stay the same as
    // there.
    static const char* const directions[] = {"right", "left", "down", "up", "fire"};
    std::string note = std::string(where) + ":";
    for (std::uint8_t bit = 0; bit < std::size(directions); ++bit) {
        // A code that is no joystick key gives nullopt, which equals no bit, not even 0.
        const std::string host =
            host_keys([bit](Code code) { return keys::joystick_bit(code) == bit; });
        note += " " + host + " " + directions[bit] + ",";
    }
    // Every part ends in a comma, and the last one becomes the full stop: "→ right, ← left, ↓
    // down, ↑ up, Right Alt fire."
    note.back() = '.';
    return note;
}

}  // namespace

Layout spectrum(ShortcutModifier modifier) {
    Layout layout{"ZX Spectrum", {}, {}};
    for (const auto& places : SPECTRUM_ROWS) {
        auto& row = layout.rows.emplace_back();
        for (const SpectrumPlace& place : places) {
            // Only single keys are matched here, so the combined keys appear in the first note and
            // not on the keys. SYMBOL SHIFT gets two names, as Left Ctrl and Right Shift both give
            // {7, 1}.
            row.push_back({place.label, host_keys([&](Code code) {
                               return keys::spectrum_key(code) == place.key;
                           }),
                           place.width, place.gap});
        }
    }
    // The combined keys, as their table names them.
    std::string edits;
    for (const keys::SpectrumCombo& combo : keys::SPECTRUM_COMBOS) {
        edits += (edits.empty() ? "" : ", ") + std::string(combo.host) + " is " +
                 std::string(combo.spectrum);
    }
    layout.notes = {
        edits + ".",
        joystick_note("The joystick (Machine \u2192 Spectrum Joystick)"),
        "Machine \u2192 Symbolic Typing: each character you type reaches the Spectrum as the "
        "keys that make it there.",
        shortcut_note(modifier),
    };
    return layout;
}

Layout c64(ShortcutModifier modifier) {
    Layout layout{"Commodore 64", {}, {}};
    for (const auto& places : C64_ROWS) {
        auto& row = layout.rows.emplace_back();
        for (const C64Place& place : places) {
            // Stays empty for SHIFT LOCK, which matches neither branch below.
            std::string host;
            // The kind is tested before the key is used, because RESTORE and SHIFT LOCK have no
            // matrix place to compare.
            if (place.kind == C64Kind::Restore) {
                host = keys::key_label(keys::C64_RESTORE);
            } else if (place.kind == C64Kind::Matrix) {
                host = host_keys([&](Code code) {
                    // The function keys are not in c64_key, so both lookups are asked. The SHIFT
                    // flag is ignored, which puts F1 and F2 together on the key labelled "f1 f2".
                    const auto function = keys::c64_function_key(code);
                    return keys::c64_key(code) == place.key ||
                           (function && function->key == place.key);
                });
            }
            row.push_back({place.label, std::move(host), place.width, place.gap});
        }
    }
    layout.notes = {
        "F2, F4, F6 and F8 are SHIFT with f1, f3, f5 and f7; hold Shift with the arrow keys "
        "for CRSR left and up.",
        joystick_note("With Machine \u2192 Keyboard Joystick checked, the joystick"),
        "Machine \u2192 Symbolic Typing: each character you type reaches the C64 as the keys "
        "that make it there.",
        shortcut_note(modifier),
    };
    return layout;
}

}  // namespace tovrel::keyboard_layout
