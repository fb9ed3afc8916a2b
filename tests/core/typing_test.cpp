// The characters each keyboard types and the key scripts made of them.
#include "core/typing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace tovrel::typing {
namespace {

using script::KeyHold;
using script::Step;

// The cases compare the whole optional, so a right key with a wrong shift fails too. An expected
// nullopt means the machine has no single chord for that character.
TEST(Typing, ChordsPerMachine) {
    const struct {
        MachineKind machine;
        char32_t typed;
        std::optional<Chord> chord;
    } cases[] = {
        {MachineKind::Spectrum, U'a', Chord{1, 0, Shift::None}},
        {MachineKind::Spectrum, U'A', Chord{1, 0, Shift::Caps}},
        {MachineKind::Spectrum, U'0', Chord{4, 0, Shift::None}},
        {MachineKind::Spectrum, U' ', Chord{7, 0, Shift::None}},
        {MachineKind::Spectrum, U'\n', Chord{6, 0, Shift::None}},
        {MachineKind::Spectrum, U'\b', Chord{4, 0, Shift::Caps}},  // DELETE
        {MachineKind::Spectrum, U'"', Chord{5, 0, Shift::Symbol}},
        {MachineKind::Spectrum, U'£', Chord{0, 2, Shift::Symbol}},
        {MachineKind::Spectrum, U'*', Chord{7, 4, Shift::Symbol}},
        {MachineKind::Spectrum, U'[', std::nullopt},  // extended mode
        {MachineKind::Spectrum, U'\x01', std::nullopt},
        {MachineKind::Spectrum, 0, std::nullopt},
        {MachineKind::C64, U'a', Chord{2, 1, Shift::None}},
        {MachineKind::C64, U'A', Chord{2, 1, Shift::None}},  // capitals: the plain letters
        {MachineKind::C64, U'z', Chord{4, 1, Shift::None}},
        {MachineKind::C64, U' ', Chord{4, 7, Shift::None}},
        {MachineKind::C64, U'\n', Chord{1, 0, Shift::None}},
        {MachineKind::C64, U'\b', Chord{0, 0, Shift::None}},  // INST/DEL
        {MachineKind::C64, U'=', Chord{5, 6, Shift::None}},
        {MachineKind::C64, U'"', Chord{3, 7, Shift::Caps}},
        {MachineKind::C64, U'?', Chord{7, 6, Shift::Caps}},
        {MachineKind::C64, U'π', Chord{6, 6, Shift::Caps}},
        {MachineKind::C64, U'£', Chord{0, 6, Shift::None}},
        {MachineKind::C64, U'`', Chord{1, 7, Shift::None}},  // ←
        {MachineKind::C64, U'{', std::nullopt},
        {MachineKind::C64, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print the code point as a number; C++20 deletes stream output
        // of char32_t to a narrow stream.
        SCOPED_TRACE(static_cast<std::uint32_t>(c.typed));
        EXPECT_EQ(chord_for(c.machine, c.typed), c.chord);
    }
}

// Every character of either table is typed by exactly one key: no legend is
// written on two keys.
TEST(Typing, EveryPrintableCharacterHasOneChord) {
    for (const MachineKind machine : {MachineKind::Spectrum, MachineKind::C64}) {
        // The set is made anew for each machine, since the two keyboards may use the same row,
        // column and shift for different characters.
        std::set<std::tuple<std::uint8_t, std::uint8_t, Shift>> taken;
        for (char32_t c = U' '; c < 0x7F; ++c) {
            const bool capital = c >= U'A' && c <= U'Z';
            // Characters without a chord are skipped. C64 capitals are left out because they give
            // the chord of the small letter: 'A' and 'a' are both row 2, column 1, and the second
            // would count as a duplicate.
            if (auto chord = chord_for(machine, c); chord && !(machine == MachineKind::C64 && capital)) {
                SCOPED_TRACE(static_cast<char>(c));
                EXPECT_LT(chord->row, 8);
                // The Spectrum's eight half-rows have five keys each, while the C64's matrix is 8
                // by 8.
                EXPECT_LT(chord->column, machine == MachineKind::C64 ? 8 : 5);
                // emplace reports false for a chord already in the set. '_' (0x5F) comes just
                // before '`' (0x60), so on the C64 it is the second of them that finds the chord
                // taken.
                EXPECT_TRUE(taken.emplace(chord->row, chord->column, chord->shift).second ||
                            c == U'_' || c == U'`');  // the C64's ← types both
            }
        }
        // Letters, digits and space, at least, on both.
        for (const char32_t c : std::u32string_view(U"az09 ")) {
            // The loop above passes over a missing chord without failing, so this check is what
            // catches an empty table.
            EXPECT_TRUE(chord_for(machine, c));
        }
    }
}

// Each character takes PRESS_STEPS held steps, then RELEASE_STEPS empty ones, so character n
// starts at n * step and its release at n * step + held.
TEST(Typing, Scripts) {
    constexpr std::size_t held = script::PRESS_STEPS;
    constexpr std::size_t step = script::PRESS_STEPS + script::RELEASE_STEPS;
    const auto spectrum = script_for("A\n", MachineKind::Spectrum);
    ASSERT_TRUE(spectrum);
    ASSERT_EQ(spectrum->size(), 2 * step + 25);  // ENTER then half a second idle
    // The second number of a KeyHold is a bit mask of columns: column 0 is 0x01, column 7 is 0x80.
    EXPECT_EQ((*spectrum)[0], (Step{KeyHold{0, 0x01}, KeyHold{1, 0x01}}));  // CAPS SHIFT, A
    EXPECT_EQ((*spectrum)[held], Step{});
    EXPECT_EQ((*spectrum)[step], (Step{KeyHold{6, 0x01}}));
    const auto c64 = script_for("\"a", MachineKind::C64);
    ASSERT_TRUE(c64);
    EXPECT_EQ((*c64)[0], (Step{KeyHold{7, 0x02}, KeyHold{3, 0x80}}));  // SHIFT, 2
    EXPECT_EQ((*c64)[step], (Step{KeyHold{2, 0x02}}));
    EXPECT_EQ(script_for("A", MachineKind::C64), script_for("a", MachineKind::C64));
    // The characters before the bracket can be typed, yet the whole script is refused and the
    // error names the one that cannot.
    EXPECT_EQ(script_for("print [1]", MachineKind::Spectrum).error(), "cannot type [");
    EXPECT_EQ(script_for("a\tb", MachineKind::C64).error(), "cannot type \t");

    std::array<std::uint8_t, 8> rows{};
    // The Spectrum form keeps one byte per row and sets column bits in it. Here rows 0 and 1 each
    // get bit 0.
    hold((*spectrum)[0], rows, true);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{0x01, 0x01, 0, 0, 0, 0, 0, 0}));
    hold((*spectrum)[0], rows, false);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
    std::array<std::uint8_t, 64> keys{};
    // The C64 form keeps one byte per key at row * 8 + column, so row 7, mask 0x02 becomes index
    // 57, and row 3, mask 0x80 becomes index 31.
    hold((*c64)[0], keys, true);
    EXPECT_EQ(keys[7 * 8 + 1], 1);
    EXPECT_EQ(keys[3 * 8 + 7], 1);
    hold((*c64)[0], keys, false);
    EXPECT_EQ(keys, (std::array<std::uint8_t, 64>{}));
}

}  // namespace
}  // namespace tovrel::typing
