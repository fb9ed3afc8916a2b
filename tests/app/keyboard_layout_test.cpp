/*
 * Compares the keyboard pictures of the Spectrum and the C64 with the key map, so that the two
 * cannot drift apart unnoticed. Each test builds a layout, counts its keys and hands it to
 * expect_keys with a few labels to check exactly and a predicate that picks the machine's host
 * keys. The notes under the picture are checked against the combined keys and the shortcut
 * modifier.
 */
#include "app/keyboard_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/keys.hpp"

namespace tovrel::keyboard_layout {
namespace {

using keys::Code;

// Gives the first key with this label, or null if there is none. The pointer leads into the
// layout, which has to outlive it.
const Key* find(const Layout& layout, std::string_view label) {
    for (const auto& row : layout.rows) {
        for (const Key& key : row) {
            if (key.label == label) {
                return &key;
            }
        }
    }
    return nullptr;
}

// The host key names written on the picture's keys.
std::set<std::string> host_names(const Layout& layout) {
    std::set<std::string> names;
    for (const auto& row : layout.rows) {
        for (const Key& key : row) {
            // "Left Ctrl, Right Shift" splits at 9, and the next name starts at 11. For the last
            // name find gives npos, so substr runs to the end and start is set to the size, which
            // ends the loop. A key without host keys adds nothing.
            for (std::size_t start = 0; start < key.host.size();) {
                const std::size_t comma = key.host.find(", ", start);
                names.insert(key.host.substr(start, comma - start));
                start = comma == std::string::npos ? key.host.size() : comma + 2;
            }
        }
    }
    return names;
}

// Each key's host keys are the wanted ones, and every host key of the key map
// (`mapped`) is on some key.
void expect_keys(const Layout& layout,
                 std::initializer_list<std::pair<const char*, const char*>> keys,
                 bool (*mapped)(Code)) {
    for (const auto& [label, host] : keys) {
        // Stops before the null pointer would be read below; it leaves only this helper, and the
        // calling test goes on.
        ASSERT_NE(find(layout, label), nullptr) << label;
        EXPECT_EQ(find(layout, label)->host, host) << label;
    }
    const std::set<std::string> names = host_names(layout);
    // Goes one way only: a mapped key missing from the picture fails, while a name on the picture
    // that the map lacks passes here.
    for (const Code code : keys::ALL_CODES) {
        if (mapped(code)) {
            EXPECT_TRUE(names.contains(keys::key_label(code))) << keys::code_name(code);
        }
    }
}

std::size_t key_count(const Layout& layout) {
    std::size_t count = 0;
    for (const auto& row : layout.rows) {
        count += row.size();
    }
    return count;
}

TEST(KeyboardLayout, TheSpectrumsFortyKeysWithTheHostKeysOfTheKeyMap) {
    const Layout layout = spectrum(ShortcutModifier::Alt);
    EXPECT_EQ(layout.title, "ZX Spectrum");
    ASSERT_EQ(layout.rows.size(), 4u);
    for (const auto& row : layout.rows) {
        EXPECT_EQ(row.size(), 10u);
    }
    expect_keys(layout,
                {{"CAPS SHIFT", "Left Shift"},
                 {"SYMBOL SHIFT", "Left Ctrl, Right Shift"},
                 {"ENTER", "Enter"},
                 {"BREAK SPACE", "Space"},
                 {"0", "0"},
                 {"Q", "Q"}},
                [](Code code) { return keys::spectrum_key(code).has_value(); });
    // The combined keys, from their table.
    EXPECT_EQ(layout.notes[0].substr(0, 72),
              "Backspace is DELETE (CAPS SHIFT+0), Escape is EDIT (CAPS SHIFT+1), out o");
    // Searches the whole note, in any order, so a combination added to the table fails until the
    // note names it too.
    for (const keys::SpectrumCombo& combo : keys::SPECTRUM_COMBOS) {
        EXPECT_NE(
            layout.notes[0].find(std::string(combo.host) + " is " + std::string(combo.spectrum)),
            std::string::npos)
            << combo.host;
    }
    EXPECT_EQ(layout.notes[1],
              "The joystick (Machine \u2192 Spectrum Joystick): \u2192 right, "
              "\u2190 left, \u2193 down, \u2191 up, Right Alt fire.");
    EXPECT_TRUE(layout.notes[3].starts_with("Alt with a key that is a menu shortcut"));
    EXPECT_TRUE(spectrum(ShortcutModifier::Ctrl).notes[3].starts_with("Ctrl with"));
}

TEST(KeyboardLayout, TheC64sSixtySixKeys) {
    const Layout layout = c64(ShortcutModifier::Super);
    EXPECT_EQ(layout.title, "Commodore 64");
    EXPECT_EQ(key_count(layout), 66u);
    expect_keys(layout,
                {{"RESTORE", "Page Up"},
                 {"SHIFT LOCK", ""},
                 {"f1 f2", "F1, F2"},
                 {"C=", "Left Alt"},
                 {"RUN STOP", "Esc"},
                 {"CRSR \u21c4", "\u2190, \u2192"},
                 {"\u00a3", "Insert"},
                 {"INST DEL", "Backspace"}},
                [](Code code) {
                    // A host key may reach the C64 in any of three ways: as a key, as a function
                    // key or as RESTORE. F1 and F2 each need their name on the picture, and the
                    // one key "f1 f2" gives both.
                    return keys::c64_key(code) || keys::c64_function_key(code) ||
                           code == keys::C64_RESTORE;
                });
    EXPECT_TRUE(layout.notes.back().starts_with("Super with"));
}

}  // namespace
}  // namespace tovrel::keyboard_layout
