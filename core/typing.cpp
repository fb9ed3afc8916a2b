#include "core/typing.hpp"

#include <algorithm>

namespace tovrel::typing {
namespace {

using namespace std::string_view_literals;
using script::KeyHold;
using script::Step;

// What each key types by itself, its matrix row by row: the Spectrum's
// half-rows, bit 0 first (CAPS SHIFT and SYMBOL SHIFT, which type nothing,
// are 0), and the C64's rows, column 0 first (0: a key that types nothing:
// the cursor keys, the function keys, HOME, the shifts, CTRL, C=, RUN/STOP).
constexpr std::u32string_view SPECTRUM_KEYS[8] = {
    U"\0zxcv"sv, U"asdfg"sv, U"qwert"sv, U"12345"sv, U"09876"sv, U"poiuy"sv, U"\nlkjh"sv,
    U" \0mnb"sv};
constexpr std::u32string_view C64_KEYS[8] = {
    U"\b3579+£1"sv,       U"\nwryip*_"sv, U"\0adgjl;\0"sv, U"\0" U"4680-\0" U"2"sv,
    U"\0zcbm.\0 "sv,      U"\0sfhk:=\0"sv, U"\0etuo@^q"sv, U"\0\0xvn,/\0"sv};

// A character made with a shift and the key of another's legend.
struct Shifted {
    char32_t typed;
    char32_t key;  // what the key types by itself
    Shift shift;
};

// The Spectrum's red legends, each SYMBOL SHIFT with its key.
constexpr Shifted SPECTRUM_SHIFTED[] = {
    {U'!', U'1', Shift::Symbol},  {U'@', U'2', Shift::Symbol}, {U'#', U'3', Shift::Symbol},
    {U'$', U'4', Shift::Symbol},  {U'%', U'5', Shift::Symbol}, {U'&', U'6', Shift::Symbol},
    {U'\'', U'7', Shift::Symbol}, {U'(', U'8', Shift::Symbol}, {U')', U'9', Shift::Symbol},
    {U'_', U'0', Shift::Symbol},  {U'<', U'r', Shift::Symbol}, {U'>', U't', Shift::Symbol},
    {U';', U'o', Shift::Symbol},  {U'"', U'p', Shift::Symbol}, {U'^', U'h', Shift::Symbol},
    {U'-', U'j', Shift::Symbol},  {U'+', U'k', Shift::Symbol}, {U'=', U'l', Shift::Symbol},
    {U':', U'z', Shift::Symbol},  {U'£', U'x', Shift::Symbol}, {U'?', U'c', Shift::Symbol},
    {U'/', U'v', Shift::Symbol},  {U'*', U'b', Shift::Symbol}, {U',', U'n', Shift::Symbol},
    {U'.', U'm', Shift::Symbol},  {U'\b', U'0', Shift::Caps},  // DELETE
};

// The C64's shifted legends, and ` on the ← key beside _.
constexpr Shifted C64_SHIFTED[] = {
    {U'!', U'1', Shift::Caps}, {U'"', U'2', Shift::Caps}, {U'#', U'3', Shift::Caps},
    {U'$', U'4', Shift::Caps}, {U'%', U'5', Shift::Caps}, {U'&', U'6', Shift::Caps},
    {U'\'', U'7', Shift::Caps}, {U'(', U'8', Shift::Caps}, {U')', U'9', Shift::Caps},
    {U'[', U':', Shift::Caps}, {U']', U';', Shift::Caps}, {U'<', U',', Shift::Caps},
    {U'>', U'.', Shift::Caps}, {U'?', U'/', Shift::Caps}, {U'π', U'^', Shift::Caps},
    {U'`', U'_', Shift::None},
};

// The key that types `c` by itself, or none.
std::optional<Chord> key_of(const std::u32string_view (&rows)[8], char32_t c) {
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        if (const std::size_t at = rows[row].find(c); at != std::u32string_view::npos) {
            return Chord{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(at)};
        }
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<Chord> shifted(const std::u32string_view (&rows)[8], const Shifted (&table)[N],
                             char32_t typed) {
    const auto found = std::ranges::find(table, typed, &Shifted::typed);
    if (found == std::end(table)) {
        return std::nullopt;
    }
    auto chord = key_of(rows, found->key);
    chord->shift = found->shift;
    return chord;
}

char32_t lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Idle frames after ENTER: the ROM lists or runs the line before it reads keys again.
constexpr std::size_t ENTER_PAUSE = 25;

}  // namespace

std::optional<Chord> chord_for(MachineKind machine, char32_t typed) {
    if (typed == 0) {
        return std::nullopt;
    }
    const bool c64 = machine == MachineKind::C64;
    const auto& rows = c64 ? C64_KEYS : SPECTRUM_KEYS;
    const bool capital = lower(typed) != typed;
    if (auto chord = key_of(rows, lower(typed))) {
        // The C64's capitals are its plain letters (see above).
        chord->shift = capital && !c64 ? Shift::Caps : Shift::None;
        return chord;
    }
    return c64 ? shifted(rows, C64_SHIFTED, typed) : shifted(rows, SPECTRUM_SHIFTED, typed);
}

Step step_of(MachineKind machine, const Chord& chord) {
    // CAPS SHIFT, SYMBOL SHIFT and the C64's left SHIFT.
    constexpr KeyHold CAPS_SHIFT{0, 0x01};
    constexpr KeyHold SYMBOL_SHIFT{7, 0x02};
    constexpr KeyHold C64_SHIFT{7, 1 << 1};
    Step step;
    if (chord.shift != Shift::None) {
        step.push_back(machine == MachineKind::C64 ? C64_SHIFT
                       : chord.shift == Shift::Caps ? CAPS_SHIFT
                                                    : SYMBOL_SHIFT);
    }
    step.push_back(KeyHold{chord.row, static_cast<std::uint8_t>(1u << chord.column)});
    return step;
}

std::expected<script::Script, std::string> script_for(std::string_view text, MachineKind machine) {
    script::Script script;
    for (const char c : text) {
        const auto chord = chord_for(machine, static_cast<unsigned char>(c));
        if (!chord) {
            return std::unexpected("cannot type " + std::string(1, c));
        }
        script::press(script, step_of(machine, *chord));
        if (c == '\n') {
            script.insert(script.end(), ENTER_PAUSE, Step{});
        }
    }
    return script;
}

void hold(const Step& step, std::array<std::uint8_t, 8>& rows, bool pressed) {
    for (const KeyHold& key : step) {
        if (key.row < rows.size()) {
            rows[key.row] = pressed ? (rows[key.row] | key.mask)
                                    : (rows[key.row] & static_cast<std::uint8_t>(~key.mask));
        }
    }
}

void hold(const Step& step, std::array<std::uint8_t, 64>& keys, bool pressed) {
    for (const KeyHold& key : step) {
        for (unsigned column = 0; column < 8; ++column) {
            if ((key.mask >> column & 1u) != 0 && key.row < 8) {
                keys[8u * key.row + column] = pressed ? 1 : 0;
            }
        }
    }
}

}  // namespace tovrel::typing
