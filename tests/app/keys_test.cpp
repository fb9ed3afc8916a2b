/*
 * Checks the key tables: scancodes to key codes, then key codes to Spectrum matrix positions,
 * joystick bits, C64 matrix positions and C64 function keys. Named pairs pin down single entries.
 * The Spectrum and C64 tests also push the code values 0 to 255 through the lookups and count the
 * hits, so an entry gained or lost changes a total even where no named pair covers it.
 */
#include "app/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace tovrel::keys {
namespace {

// Evdev numbers Escape 1 and F11 87, which gives 9 and 95 here. Scancodes below 8, an unmapped one
// inside the range (93) and 255 must come out as Unidentified and not as a neighbouring key.
TEST(KeyCodes, ScancodesAreEvdevPlusEight) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {9, "Escape"},       {10, "Digit1"},       {19, "Digit0"},        {22, "Backspace"},
        {24, "KeyQ"},        {36, "Enter"},        {37, "ControlLeft"},   {38, "KeyA"},
        {50, "ShiftLeft"},   {52, "KeyZ"},         {62, "ShiftRight"},    {64, "AltLeft"},
        {65, "Space"},       {67, "F1"},           {76, "F10"},           {95, "F11"},
        {96, "F12"},         {108, "AltRight"},    {111, "ArrowUp"},      {113, "ArrowLeft"},
        {114, "ArrowRight"}, {116, "ArrowDown"},   {133, "MetaLeft"},     {0, "Unidentified"},
        {7, "Unidentified"}, {93, "Unidentified"}, {255, "Unidentified"},
    };
    for (const auto& [scancode, name] : cases) {
        EXPECT_EQ(code_name(from_scancode(scancode)), name) << scancode;
    }
}

TEST(KeyMaps, SpectrumAndJoystick) {
    // A pair is the half-row and the bit in it, counted from the outer edge of the keyboard
    // inwards: in half-row 4 the key 0 is bit 0 and the key 6 is bit 4.
    EXPECT_EQ(spectrum_key(Code::ShiftLeft), (SpectrumKey{0, 0}));
    EXPECT_EQ(spectrum_key(Code::KeyV), (SpectrumKey{0, 4}));
    EXPECT_EQ(spectrum_key(Code::Digit0), (SpectrumKey{4, 0}));
    EXPECT_EQ(spectrum_key(Code::Digit6), (SpectrumKey{4, 4}));
    EXPECT_EQ(spectrum_key(Code::Enter), (SpectrumKey{6, 0}));
    EXPECT_EQ(spectrum_key(Code::ControlLeft), spectrum_key(Code::ShiftRight));
    EXPECT_EQ(spectrum_key(Code::KeyB), (SpectrumKey{7, 4}));
    int mapped = 0;
    for (int code = 0; code < 256; ++code) {
        mapped += spectrum_key(static_cast<Code>(code)).has_value();
    }
    EXPECT_EQ(mapped, 41);  // 40 keys, Symbol Shift twice
    for (Code none : {Code::Backspace, Code::Minus, Code::Tab, Code::AltLeft, Code::ControlRight,
                      Code::F4, Code::ArrowLeft}) {
        EXPECT_FALSE(spectrum_key(none)) << code_name(none);
    }
    // Bit 0 is a real answer, so callers have to ask whether there is a value, not whether the
    // number is nonzero.
    EXPECT_EQ(joystick_bit(Code::ArrowRight), 0);
    EXPECT_EQ(joystick_bit(Code::ArrowUp), 3);
    EXPECT_EQ(joystick_bit(Code::AltRight), 4);
    EXPECT_FALSE(joystick_bit(Code::AltLeft));
}

TEST(KeyMaps, C64) {
    int mapped = 0;
    std::array<bool, 64> reached{};  // every key of the matrix
    for (int code = 0; code < 256; ++code) {
        if (auto key = c64_key(static_cast<Code>(code))) {
            ++mapped;
            // ASSERT rather than EXPECT: a row or column of 8 could index past the 64 flags, so
            // the test has to stop first.
            ASSERT_LT(key->row, 8);
            ASSERT_LT(key->column, 8);
            reached[key->row * 8 + key->column] = true;
        }
        if (auto function = c64_function_key(static_cast<Code>(code))) {
            reached[function->key.row * 8 + function->key.column] = true;
        }
    }
    EXPECT_EQ(mapped, 62);
    // The function keys below add four positions, so the 62 codes must cover the other 60. Codes
    // may share a key, as the left and right arrows do, so the count of codes alone would not show
    // a missing key.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), true), 64);
    EXPECT_EQ(c64_key(Code::ArrowLeft), c64_key(Code::ArrowRight));
    const std::pair<Code, C64Key> keys[] = {
        {Code::Escape, {7, 7}},        // RUN/STOP
        {Code::AltLeft, {5, 7}},       // C=
        {Code::Digit2, {3, 7}},        //
        {Code::Backquote, {1, 7}},     // ←
        {Code::Minus, {0, 5}},         // +
        {Code::Equal, {3, 5}},         // −
        {Code::BracketLeft, {6, 5}},   // @
        {Code::BracketRight, {1, 6}},  // *
        {Code::Semicolon, {5, 5}},     // :
        {Code::Quote, {2, 6}},         // ;
        {Code::Backslash, {5, 6}},     // =
        {Code::Home, {3, 6}},          // CLR/HOME
        {Code::Insert, {0, 6}},        // £
        {Code::Delete, {6, 6}},        // ↑
    };
    for (const auto& [code, key] : keys) {
        EXPECT_EQ(c64_key(code), key) << code_name(code);
    }
    EXPECT_FALSE(c64_key(Code::F1));
    // The C64 has four function keys, and F2 is F1 with Shift. Both codes therefore give {4, 0},
    // and the flag tells them apart.
    const std::pair<Code, C64FunctionKey> functions[] = {
        {Code::F1, {{4, 0}, false}}, {Code::F2, {{4, 0}, true}},  {Code::F3, {{5, 0}, false}},
        {Code::F4, {{5, 0}, true}},  {Code::F5, {{6, 0}, false}}, {Code::F6, {{6, 0}, true}},
        {Code::F7, {{3, 0}, false}}, {Code::F8, {{3, 0}, true}},
    };
    for (const auto& [code, function] : functions) {
        EXPECT_EQ(c64_function_key(code), function) << code_name(code);
    }
    EXPECT_FALSE(c64_function_key(Code::F9));
}

}  // namespace
}  // namespace tovrel::keys
