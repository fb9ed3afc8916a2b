#include "app/keys.hpp"

#include <gtest/gtest.h>

namespace tovrel::keys {
namespace {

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
    EXPECT_EQ(joystick_bit(Code::ArrowRight), 0);
    EXPECT_EQ(joystick_bit(Code::ArrowUp), 3);
    EXPECT_EQ(joystick_bit(Code::AltRight), 4);
    EXPECT_FALSE(joystick_bit(Code::AltLeft));
}

TEST(KeyMaps, C64) {
    int mapped = 0;
    for (int code = 0; code < 256; ++code) {
        if (auto key = c64_key(static_cast<Code>(code))) {
            ++mapped;
            EXPECT_LT(key->row, 8);
            EXPECT_LT(key->column, 8);
        }
    }
    EXPECT_EQ(mapped, 51);
    EXPECT_EQ(c64_key(Code::ArrowLeft), c64_key(Code::ArrowRight));
    EXPECT_EQ(c64_key(Code::Escape), (C64Key{7, 7}));
    EXPECT_EQ(c64_key(Code::AltLeft), (C64Key{5, 7}));
    EXPECT_EQ(c64_key(Code::Digit2), (C64Key{3, 7}));
    EXPECT_FALSE(c64_key(Code::F1));
    EXPECT_FALSE(c64_key(Code::Minus));
}

}  // namespace
}  // namespace tovrel::keys
