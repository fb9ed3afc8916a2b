/*
 * Turns one host key press into the matrix position and shift that produce the same character on
 * the Spectrum or the C64. Keys that count by their code are matched first, then letters, digits
 * and space through the name of their host key, then symbols through a table for each machine.
 * Every route ends in a host key code, which the key maps in keys turn into a matrix position.
 * Nothing is stored between calls, and a character that no route matches gives an empty result.
 */
#include "app/typing.hpp"

#include <string>

namespace tovrel::typing {
namespace {

using keys::Code;

// The host key a letter or digit is on.
std::optional<Code> key_of(char32_t c) {
    // Both cases of a letter build the same name: 'q' is 16 past 'a', and 16 past 'A' is 'Q', so
    // it gives "KeyQ". The case is lost here, so callers ask capital() about the original
    // character.
    std::string name;
    if (c >= U'a' && c <= U'z') {
        name = std::string("Key") + static_cast<char>(c - U'a' + 'A');
    } else if (c >= U'A' && c <= U'Z') {
        name = std::string("Key") + static_cast<char>(c);
    } else if (c >= U'0' && c <= U'9') {
        name = std::string("Digit") + static_cast<char>(c);
    } else if (c == U' ') {
        name = "Space";
    } else {
        return std::nullopt;
    }
    // Searches the codes by name, so the numeric order of Code does not matter. Code 0 is never
    // tried.
    for (unsigned n = 1; n <= 255; ++n) {
        if (keys::code_name(static_cast<Code>(n)) == name) {
            return static_cast<Code>(n);
        }
    }
    return std::nullopt;
}

bool capital(char32_t c) {
    return c >= U'A' && c <= U'Z';
}

struct Symbol {
    char32_t typed;
    Code key;  // the host key in the machine key's place
    bool shift;
};

// The Spectrum's symbols, each SYMBOL SHIFT with the key it is printed on.
constexpr Symbol SPECTRUM_SYMBOLS[] = {
    {U'!', Code::Digit1, true},  {U'@', Code::Digit2, true}, {U'#', Code::Digit3, true},
    {U'$', Code::Digit4, true},  {U'%', Code::Digit5, true}, {U'&', Code::Digit6, true},
    {U'\'', Code::Digit7, true}, {U'(', Code::Digit8, true}, {U')', Code::Digit9, true},
    {U'_', Code::Digit0, true},  {U'<', Code::KeyR, true},   {U'>', Code::KeyT, true},
    {U';', Code::KeyO, true},    {U'"', Code::KeyP, true},   {U'^', Code::KeyH, true},
    {U'-', Code::KeyJ, true},    {U'+', Code::KeyK, true},   {U'=', Code::KeyL, true},
    {U':', Code::KeyZ, true},    {U'£', Code::KeyX, true},   {U'?', Code::KeyC, true},
    {U'/', Code::KeyV, true},    {U'*', Code::KeyB, true},   {U',', Code::KeyN, true},
    {U'.', Code::KeyM, true},
};

// The C64's symbols, by the host key its key is on (see keys::c64_key) and
// whether SHIFT makes them.
constexpr Symbol C64_SYMBOLS[] = {
    {U'!', Code::Digit1, true},        {U'"', Code::Digit2, true},
    {U'#', Code::Digit3, true},        {U'$', Code::Digit4, true},
    {U'%', Code::Digit5, true},        {U'&', Code::Digit6, true},
    {U'\'', Code::Digit7, true},       {U'(', Code::Digit8, true},
    {U')', Code::Digit9, true},        {U'+', Code::Minus, false},
    {U'-', Code::Equal, false},        {U'@', Code::BracketLeft, false},
    {U'*', Code::BracketRight, false}, {U':', Code::Semicolon, false},
    {U';', Code::Quote, false},        {U'=', Code::Backslash, false},
    {U'£', Code::Insert, false},       {U'^', Code::Delete, false},
    {U'π', Code::Delete, true},        {U'`', Code::Backquote, false},
    {U'_', Code::Backquote, false},    {U',', Code::Comma, false},
    {U'.', Code::Period, false},       {U'/', Code::Slash, false},
    {U'<', Code::Comma, true},         {U'>', Code::Period, true},
    {U'?', Code::Slash, true},         {U'[', Code::Semicolon, true},
    {U']', Code::Quote, true},
};

// Returns the first match as a pointer into the table itself, or null when the character is not
// listed.
template <std::size_t N>
const Symbol* symbol(const Symbol (&table)[N], char32_t typed) {
    for (const Symbol& s : table) {
        if (s.typed == typed) {
            return &s;
        }
    }
    return nullptr;
}

Chord spectrum(Code key, Shift shift = Shift::None) {
    // The lookup is dereferenced unchecked, so the key must have a place in the Spectrum's matrix.
    // That binds every key named in SPECTRUM_SYMBOLS too.
    const keys::SpectrumKey at = *keys::spectrum_key(key);
    return Chord{at.row, at.bit, shift};
}

Chord c64(Code key, bool shift = false) {
    // The same precondition as in spectrum(), here for c64_key and C64_SYMBOLS.
    const keys::C64Key at = *keys::c64_key(key);
    return Chord{at.row, at.column, shift ? Shift::Caps : Shift::None};
}

}  // namespace

std::optional<Chord> spectrum_chord(Code code, char32_t typed) {
    if (code == Code::Enter) {
        return spectrum(Code::Enter);
    }
    if (auto key = key_of(typed)) {
        // 'A' and 'a' give the same key, with Caps only for 'A'; digits and space never take a
        // shift here.
        return spectrum(*key, capital(typed) ? Shift::Caps : Shift::None);
    }
    if (const Symbol* s = symbol(SPECTRUM_SYMBOLS, typed)) {
        return spectrum(s->key, Shift::Symbol);
    }
    // Also reached by Backspace and the arrows when they typed nothing (0).
    return std::nullopt;
}

std::optional<Chord> c64_chord(Code code, char32_t typed) {
    // Decided before the character is looked at, so whatever these keys typed is ignored.
    switch (code) {
    case Code::Enter:
    case Code::Backspace:
    case Code::ArrowRight:
    case Code::ArrowDown: return c64(code);
    case Code::ArrowLeft:
    case Code::ArrowUp: return c64(code, true);
    default: break;
    }
    if (auto key = key_of(typed)) {
        return c64(*key, capital(typed));
    }
    if (const Symbol* s = symbol(C64_SYMBOLS, typed)) {
        // The table decides the shift, not the host's: '+' gives the Minus key unshifted, even if
        // the host needed Shift to type it.
        return c64(s->key, s->shift);
    }
    return std::nullopt;
}

bool only_shifts(Code code) {
    return code == Code::ShiftLeft || code == Code::ShiftRight;
}

}  // namespace tovrel::typing
