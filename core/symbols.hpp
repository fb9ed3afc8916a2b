// Symbols: the names an assembler gave to addresses, read from the files the
// assemblers and linkers people use write, for the disassembly to show and for
// expressions to use.
//
//   auto loaded = symbols::parse(text);            // the format told by content
//   if (!loaded) show(symbols::to_string(loaded.error()));  // "line 7: ..."
//   symbols::address_of(loaded->table, "start");   // 0x0810
//   symbols::name_at(loaded->table, 0x0810);       // "start"
//
// Formats, one line a symbol:
// - VICE label files and ld65's -Ln output: `al C:0810 .start`, `al 000810 .start`
//   (the address in hex, the memory space optional; only C:, the computer's, is
//   taken, drives' spaces 8: to 11: are skipped). The leading dot is dropped.
// - ld65's --dbgfile debug files (ca65 -g): the `sym` records of type `lab`;
//   a label inside a .proc or .scope is named with its scopes, "sub::inner",
//   cheap locals keep their "@" name. Equates (`equ`) and imports are skipped.
// - pasmo's symbol files (with or without --alocal), `start<TAB>EQU 08000H`,
//   and sjasmplus's --sym files, `start: EQU 0x00008000`; their equates are
//   taken too, as the files do not tell them from labels. pasmo's numbered
//   names for LOCAL labels ("00000003") are skipped.
// - z88dk's map files: `start = $8000 ; addr, public, , main, code, main.asm:3`;
//   those marked `const` are skipped.
// Blank lines are ignored, and so are lines starting with `;` in the last two.
// Values above $FFFF are skipped (no address of these machines); `skipped`
// counts every symbol passed over, for its kind, value, memory space or name. A line that breaks its format is an error
// naming the line; the file is refused whole. Files over MAX_TEXT, more than
// MAX_SYMBOLS symbols or names longer than MAX_NAME are refused too.
//
// A name given again moves to its new address. An address may have several
// names; name_at gives the first one given (the debug file gives the outermost
// scopes' first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovrel::symbols {

inline constexpr std::size_t MAX_TEXT = 32u << 20;
inline constexpr std::size_t MAX_SYMBOLS = 1u << 20;
inline constexpr std::size_t MAX_NAME = 255;

struct SymbolTable {
    std::map<std::uint16_t, std::vector<std::string>> names;  // by address, in the order given
    std::unordered_map<std::string, std::uint16_t> addresses;

    friend bool operator==(const SymbolTable&, const SymbolTable&) = default;
};

// Gives `name` to `address`; a name it already had elsewhere moves.
void add(SymbolTable& table, std::string name, std::uint16_t address);
// `name` as given, or with one leading dot as VICE's monitor writes it.
std::optional<std::uint16_t> address_of(const SymbolTable& table, std::string_view name);
// The first name of `address`, or null.
const std::string* name_at(const SymbolTable& table, std::uint16_t address);
std::size_t size(const SymbolTable& table);

enum class Format : std::uint8_t { Vice, Ld65Debug, Equates, Z88dkMap };

// "VICE label file", "ld65 debug file", "pasmo/sjasmplus symbol file", "z88dk map file".
std::string_view format_name(Format format);

// The format of the first line that is not blank (nor a `;` comment); none when
// that line fits no format.
std::optional<Format> detect(std::string_view text);

struct ParseError {
    std::size_t line = 0;     // 1 for the first; 0 for the file as a whole
    std::string_view reason;  // static text
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// "line 7: the address is not a hex number", or the reason alone.
std::string to_string(const ParseError& error);

struct Loaded {
    SymbolTable table;
    Format format = Format::Vice;
    std::size_t skipped = 0;
};

std::expected<Loaded, ParseError> parse(std::string_view text, Format format);
std::expected<Loaded, ParseError> parse(std::string_view text);

}  // namespace tovrel::symbols
