/*
 * Writes numbers, addresses and joined operand parts as text, and wraps a byte span as the fetch
 * function a disassembler reads through.
 */
#include "core/disassembly.hpp"

namespace tovrel::disassembly {

namespace {

// Every position starts as '$' and the digits overwrite all but the first, lowest nibble last: 15
// with two digits gives "$0F". Higher nibbles are dropped.
std::string hex(unsigned value, int digits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits) + 1, '$');
    for (int i = digits; i > 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = DIGITS[value & 15];
    }
    return text;
}

}  // namespace

std::string byte_text(std::uint8_t value) {
    return hex(value, 2);
}

std::string word_text(std::uint16_t value) {
    return hex(value, 4);
}

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

std::string address_text(std::uint16_t address, const symbols::SymbolTable* symbols) {
    if (symbols != nullptr) {
        if (const std::string* name = symbols::name_at(*symbols, address)) {
            return *name;
        }
    }
    return word_text(address);
}

ReadByte reader(std::span<const std::uint8_t> bytes, std::uint16_t origin) {
    return [bytes, origin](std::uint16_t address) -> std::uint8_t {
        // The 16-bit cast wraps the distance: with origin $FFFE, address $0001 is offset 3, while
        // an address below the origin usually lands past the end.
        const auto offset = static_cast<std::uint16_t>(address - origin);
        return offset < bytes.size() ? bytes[offset] : std::uint8_t{0};
    };
}

}  // namespace tovrel::disassembly
