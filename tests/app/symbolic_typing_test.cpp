// Symbolic Typing: the combination each typed character makes on each
// machine, and the key handler pressing and letting go of it.
#include "app/symbolic_typing.hpp"

#include "app_fixture.hpp"

namespace tovrel::testing_app {
namespace {

using keys::Code;
using typing::Chord;
using typing::Shift;

// A Chord lists matrix row, column and shift. The typed character picks the chord rather than the
// host key: Code::Equal makes {6, 1} for = but {6, 2} for +, both with SYMBOL SHIFT. Enter types
// no character (0), so its chord can come only from the code.
TEST(Typing, SpectrumChords) {
    const struct {
        Code code;
        char32_t typed;
        Chord chord;
    } cases[] = {
        {Code::KeyA, U'a', {1, 0, Shift::None}},
        {Code::KeyA, U'A', {1, 0, Shift::Caps}},
        {Code::Digit7, U'7', {4, 3, Shift::None}},
        {Code::Space, U' ', {7, 0, Shift::None}},
        {Code::Quote, U'"', {5, 0, Shift::Symbol}},   // P
        {Code::Equal, U'=', {6, 1, Shift::Symbol}},   // L
        {Code::Equal, U'+', {6, 2, Shift::Symbol}},   // K
        {Code::Minus, U'-', {6, 3, Shift::Symbol}},   // J
        {Code::Digit2, U'@', {3, 1, Shift::Symbol}},  // 2
        {Code::Digit0, U')', {4, 1, Shift::Symbol}},  // 9
        {Code::Semicolon, U':', {0, 1, Shift::Symbol}},
        {Code::Comma, U'<', {2, 3, Shift::Symbol}},   // R
        {Code::Digit6, U'^', {6, 4, Shift::Symbol}},  // H: ↑
        {Code::Digit3, U'£', {0, 2, Shift::Symbol}},  // X
        {Code::Enter, 0, {6, 0, Shift::None}},
    };
    for (const auto& c : cases) {
        // The cast prints the character as a number, since C++20 deletes stream output of char32_t
        // to a narrow stream.
        EXPECT_EQ(symbolic_typing::chord_for(MachineKind::Spectrum, c.code, c.typed), c.chord)
            << keys::code_name(c.code) << " " << static_cast<std::uint32_t>(c.typed);
    }
    // Extended-mode characters and keys that type nothing make no chord; nor do
    // the combined keys (Backspace, the arrows), which keys::spectrum_combo
    // presses in either way of typing.
    for (const Code none : {Code::BracketLeft, Code::ControlLeft, Code::F5, Code::Backspace,
                            Code::ArrowLeft, Code::ControlRight}) {
        // Only BracketLeft arrives with a character here; the other codes pass 0, as keys that
        // type nothing do.
        EXPECT_FALSE(symbolic_typing::chord_for(MachineKind::Spectrum, none, none == Code::BracketLeft ? U'[' : 0))
            << keys::code_name(none);
    }
}

// Shift::Caps stands for the C64's SHIFT here, and no row expects Shift::Symbol. The chord's shift
// follows the C64's own layout, not the host's Shift: + needs Shift on the host keyboard but is a
// plain key at {0, 5}.
TEST(Typing, C64Chords) {
    const struct {
        Code code;
        char32_t typed;
        Chord chord;
    } cases[] = {
        {Code::KeyA, U'a', {2, 1, Shift::None}},
        {Code::KeyA, U'A', {2, 1, Shift::None}},  // the C64's capitals are its plain letters
        {Code::Equal, U'=', {5, 6, Shift::None}},
        {Code::Equal, U'+', {0, 5, Shift::None}},
        {Code::Minus, U'-', {3, 5, Shift::None}},
        {Code::Quote, U'"', {3, 7, Shift::Caps}},  // SHIFT+2
        {Code::Digit2, U'@', {6, 5, Shift::None}},
        {Code::Digit8, U'*', {1, 6, Shift::None}},
        {Code::Semicolon, U':', {5, 5, Shift::None}},
        {Code::Semicolon, U';', {2, 6, Shift::None}},
        {Code::BracketLeft, U'[', {5, 5, Shift::Caps}},
        {Code::Slash, U'?', {7, 6, Shift::Caps}},
        {Code::Digit6, U'^', {6, 6, Shift::None}},  // ↑
        {Code::Enter, 0, {1, 0, Shift::None}},
        {Code::Backspace, 0, {0, 0, Shift::None}},
        {Code::ArrowRight, 0, {2, 0, Shift::None}},
        {Code::ArrowLeft, 0, {2, 0, Shift::Caps}},
        {Code::ArrowDown, 0, {7, 0, Shift::None}},
        {Code::ArrowUp, 0, {7, 0, Shift::Caps}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(symbolic_typing::chord_for(MachineKind::C64, c.code, c.typed), c.chord)
            << keys::code_name(c.code) << " " << static_cast<std::uint32_t>(c.typed);
    }
    EXPECT_FALSE(symbolic_typing::chord_for(MachineKind::C64, Code::Escape, 0));  // RUN/STOP keeps its place
}

// The characters' table (core/typing) and the keyboard map by position
// (app/keys) put every letter and digit on the same key of each machine.
TEST(Typing, CharactersSitWhereTheKeyboardMapPutsTheirKeys) {
    // Inverts keys::code_name by trying each value from 1 to 255, and gives nullopt when no code
    // bears the name. The counter is wider than eight bits so that it can pass 255 and end the
    // loop.
    const auto code_named = [](std::string_view name) -> std::optional<Code> {
        for (unsigned n = 1; n <= 255; ++n) {
            if (keys::code_name(static_cast<Code>(n)) == name) {
                return static_cast<Code>(n);
            }
        }
        return std::nullopt;
    };
    for (const char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789")) {
        SCOPED_TRACE(c);
        const bool digit = c >= '0' && c <= '9';
        // Builds the code's name from the character: '7' gives "Digit7", and 'c' becomes 'C' (99 -
        // 97 + 65 = 67), giving "KeyC".
        const auto code = code_named((digit ? "Digit" : "Key") +
                                     std::string(1, digit ? c : static_cast<char>(c - 'a' + 'A')));
        // A fatal assertion, because *code is dereferenced just below; the two further down guard
        // the other optionals in the same way.
        ASSERT_TRUE(code);
        const auto spectrum = typing::chord_for(MachineKind::Spectrum, static_cast<char32_t>(c));
        const auto at = keys::spectrum_key(*code);
        ASSERT_TRUE(spectrum && at);
        // Only the place is compared, so the chord's shift is not checked here. The keyboard map
        // calls the Spectrum's column a bit.
        EXPECT_EQ(std::pair(spectrum->row, spectrum->column), std::pair(at->row, at->bit));
        const auto c64 = typing::chord_for(MachineKind::C64, static_cast<char32_t>(c));
        const auto key = keys::c64_key(*code);
        ASSERT_TRUE(c64 && key);
        EXPECT_EQ(std::pair(c64->row, c64->column), std::pair(key->row, key->column));
    }
}

class TypingTest : public AppTest {
  protected:
    // Sends the modifier state ahead of the key event, so the handler already knows it when the
    // key arrives. The tests release keys with typed left at 0, so letting go has to work without
    // the character that the press carried.
    void key(App& a, Code code, bool down, char32_t typed = 0, bool shift = false) {
        a.modifiers_changed({false, shift});
        a.key_event(code, down, false, typed);
    }
};

TEST_F(TypingTest, SymbolicTypingOnTheSpectrum) {
    install_spectrum_roms();
    App& a = launch();
    // A reference into the running machine, so each check below sees the live matrix. Element r is
    // row r and bit c is column c, set while the key is down: {5, 0} reads as 0x01 in rows[5].
    auto& rows = a.session.spectrum()->ports.rows;
    // By position, Shift is CAPS SHIFT and ' is no key.
    key(a, Code::ShiftLeft, true, 0, true);
    key(a, Code::Quote, true, U'"', true);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{0x01, 0, 0, 0, 0, 0, 0, 0}));
    // Both keys go up before the mode changes, so nothing pressed by position is still held when
    // symbolic typing begins.
    key(a, Code::Quote, false, 0, true);
    key(a, Code::ShiftLeft, false);

    // The menu command turns the mode on for the running window, marks its menu item and saves the
    // setting, which the fresh load below reads back.
    a.user_event("symbolic-typing");
    EXPECT_TRUE(platform.marks["symbolic-typing"]);
    EXPECT_TRUE(AppConfig::load().symbolic_typing);
    key(a, Code::ShiftLeft, true, 0, true);
    // The host's Shift is still down, yet row 0 must stay empty: CAPS SHIFT together with SYMBOL
    // SHIFT would be a different combination from the one that types the quote.
    key(a, Code::Quote, true, U'"', true);
    EXPECT_EQ(rows,
              (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0x01, 0, 0x02}));  // P, SYMBOL SHIFT
    key(a, Code::Digit2, true, U'@', true);  // a second chord on the same shift
    // The quote's release clears P in row 5, but SYMBOL SHIFT (row 7, bit 1) must stay down
    // because the @ chord, {3, 1}, still needs it. Dropping it here would turn the held @ into a
    // plain 2.
    key(a, Code::Quote, false, 0, true);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{0, 0, 0, 0x02, 0, 0, 0, 0x02}));
    key(a, Code::Digit2, false, 0, true);
    key(a, Code::ShiftLeft, false);
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
    key(a, Code::Backspace, true);
    // CAPS SHIFT (row 0, bit 0) with 0 (row 4, bit 0), the Spectrum's DELETE.
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{0x01, 0, 0, 0, 0x01, 0, 0, 0}));
    a.focus_lost();  // let go with everything else
    EXPECT_EQ(rows, (std::array<std::uint8_t, 8>{}));
    // The key's own release arrives after the focus loss has already emptied the matrix.
    key(a, Code::Backspace, false);
    // Control keeps its place: SYMBOL SHIFT.
    key(a, Code::ControlLeft, true);
    EXPECT_EQ(rows[7], 0x02);
    key(a, Code::ControlLeft, false);
    EXPECT_EQ(rows[7], 0x00);
}

TEST_F(TypingTest, SymbolicTypingOnTheC64) {
    install_c64_roms();
    AppConfig config;
    config.machine = MachineKind::C64;
    // Set before launch, so the mode comes from the configuration here and not from the menu
    // command.
    config.symbolic_typing = true;
    App& a = launch(config);
    ASSERT_NE(a.session.c64(), nullptr);
    const auto& matrix = a.session.c64()->map.keys;
    // Lists the held keys as row * 8 + column over the 8 by 8 matrix. The scan runs upwards, so
    // expected lists must be in ascending order.
    const auto held = [&] {
        std::vector<int> at;
        for (int i = 0; i < 64; ++i) {
            if (matrix[static_cast<std::size_t>(i)] != 0) {
                at.push_back(i);
            }
        }
        return at;
    };
    key(a, Code::Equal, true, U'=');
    // The chord {5, 6} from the table above, index 46, with no SHIFT beside it.
    EXPECT_EQ(held(), (std::vector<int>{5 * 8 + 6}));
    key(a, Code::Equal, false);
    key(a, Code::ShiftLeft, true, 0, true);
    key(a, Code::Quote, true, U'"', true);
    // Indexes 31 and 57. The host's Shift and the chord's SHIFT are both wanted here, and the
    // matrix shows one held key.
    EXPECT_EQ(held(), (std::vector<int>{3 * 8 + 7, 7 * 8 + 1}));  // 2 and the left SHIFT
    key(a, Code::Quote, false, 0, true);
    key(a, Code::ShiftLeft, false);
    EXPECT_EQ(held(), std::vector<int>{});
    key(a, Code::F1, true);  // the function keys keep their places
    // Index 32, pressed though the event carries no character.
    EXPECT_EQ(held(), (std::vector<int>{4 * 8 + 0}));
}

}  // namespace
}  // namespace tovrel::testing_app
