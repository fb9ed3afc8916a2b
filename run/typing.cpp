#include "run/typing.hpp"

#include <array>
#include <optional>

namespace tovrel::typing {
namespace {

using script::KeyHold;
using script::Step;

// Spectrum half-rows, bit 0 first: CS Z X C V / A S D F G / Q W E R T / 1 2 3 4 5 /
// 0 9 8 7 6 / P O I U Y / ENTER L K J H / SPACE SS M N B.
constexpr std::array<std::string_view, 8> SPECTRUM_ROWS = {
    "\x01zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\nlkjh", " \x02mnb"};
constexpr KeyHold CAPS_SHIFT{0, 0x01};
constexpr KeyHold SYMBOL_SHIFT{7, 0x02};
// The character SYMBOL SHIFT gives with each key, in the same layout; blanks
// (never looked up: a space is the plain key) have none.
constexpr std::array<std::string_view, 8> SPECTRUM_SYMBOLS = {" : ?/", "     ",  "   <>", "!@#$%",
                                                              "_)('&", "\";   ", " =+-^", "  .,*"};

// C64 matrix by port A column, port B row 0 first; blanks are keys that type
// nothing here (a space is handled first), \x7f is INST/DEL, \x01 and \x03 mark
// SHIFT and C=.
constexpr std::array<std::string_view, 8> C64_COLUMNS = {"\x7f\n     ", "3wa4zse\x01", "5rd6cftx",
                                                         "7yg8bhuv",    "9ij0mkon",    "+pl-.:@,",
                                                         " *;  = /",    "1  2 \x03q "};
// Idle frames after ENTER: the ROM lists or runs the line before it reads keys again.
constexpr std::size_t ENTER_PAUSE = 25;

constexpr KeyHold C64_SHIFT{7, 1 << 1};
// Shifted characters and the key that gives them with SHIFT.
constexpr std::string_view C64_SHIFTED_FROM = "123456789:;,./";
constexpr std::string_view C64_SHIFTED_TO = "!\"#$%&'()[]<>?";

std::optional<KeyHold> find_key(const std::array<std::string_view, 8>& table, char wanted,
                                bool by_column) {
    for (std::size_t outer = 0; outer < table.size(); ++outer) {
        const std::size_t inner = table[outer].find(wanted);
        if (inner == std::string_view::npos) {
            continue;
        }
        if (by_column) {
            return KeyHold{static_cast<std::uint8_t>(inner),
                           static_cast<std::uint8_t>(1u << outer)};
        }
        return KeyHold{static_cast<std::uint8_t>(outer), static_cast<std::uint8_t>(1u << inner)};
    }
    return std::nullopt;
}

std::optional<Step> spectrum_step(char c) {
    if (c == ' ' || c == '\n' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
        return Step{*find_key(SPECTRUM_ROWS, c, false)};
    }
    if (c == '\b') {
        return Step{CAPS_SHIFT, *find_key(SPECTRUM_ROWS, '0', false)};  // DELETE
    }
    if (c >= 'A' && c <= 'Z') {
        return Step{CAPS_SHIFT, *find_key(SPECTRUM_ROWS, static_cast<char>(c - 'A' + 'a'), false)};
    }
    if (auto key = find_key(SPECTRUM_SYMBOLS, c, false)) {
        return Step{SYMBOL_SHIFT, *key};
    }
    return std::nullopt;
}

std::optional<Step> c64_step(char c) {
    if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
    }
    if (const auto shifted = C64_SHIFTED_TO.find(c); shifted != std::string_view::npos) {
        return Step{C64_SHIFT, *find_key(C64_COLUMNS, C64_SHIFTED_FROM[shifted], true)};
    }
    if (c == ' ') {
        return Step{KeyHold{4, 1 << 7}};
    }
    if (c == '\b') {
        c = '\x7f';  // INST/DEL
    }
    if (auto key = find_key(C64_COLUMNS, c, true)) {
        return Step{*key};
    }
    return std::nullopt;
}

}  // namespace

std::expected<script::Script, std::string> script_for(std::string_view text, MachineKind machine) {
    script::Script script;
    for (const char c : text) {
        const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\b';
        auto step = control                       ? std::nullopt
                    : machine == MachineKind::C64 ? c64_step(c)
                                                  : spectrum_step(c);
        if (!step) {
            return std::unexpected("cannot type " + std::string(1, c));
        }
        script::press(script, *step);
        if (c == '\n') {
            script.insert(script.end(), ENTER_PAUSE, Step{});
        }
    }
    return script;
}

}  // namespace tovrel::typing
