/*
 * Reads assemblers' and linkers' symbol files into a table that maps names to addresses and
 * addresses back to names. The first line that is neither blank nor a `;` comment decides the
 * format, whose parser then takes the text line by line and hands its symbols to Builder::take,
 * which fills the table. An ld65 debug file is gathered whole first, since a label's full name
 * depends on scopes that may come later. The first bad line ends a parse with an error and no
 * table, while well-formed symbols that are passed over are counted as skipped. Parsers hold views
 * into the caller's text, which must outlive the call.
 */
#include "core/symbols.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tovrel::symbols {

// Keeps the two maps in step: a name has one address, and an address lists its names in the order
// they came. A known name given another address moves: with `loop` at 0x8000, adding it at 0x9000
// takes it out of the first list and puts it last in the second.
void add(SymbolTable& table, std::string name, std::uint16_t address) {
    const auto known = table.addresses.find(name);
    if (known != table.addresses.end()) {
        if (known->second == address) {
            return;
        }
        auto& old = table.names[known->second];
        std::erase(old, name);
        // An address without names must lose its entry, because name_at takes the front of a list
        // without checking that there is one. `old` is dangling after the erase.
        if (old.empty()) {
            table.names.erase(known->second);
        }
        // Overwritten only now: the old address was the key to the list above.
        known->second = address;
    } else {
        // Copies the name, which the last line still needs before it moves it away.
        table.addresses.emplace(name, address);
    }
    table.names[address].push_back(std::move(name));
}

// Tries the name as given, then once more without one leading dot, so VICE's `.start` finds the
// `start` that vice_line stored. An exact match wins over the shortened one.
std::optional<std::uint16_t> address_of(const SymbolTable& table, std::string_view name) {
    for (int pass = 0; pass < 2; ++pass) {
        const auto found = table.addresses.find(std::string(name));
        if (found != table.addresses.end()) {
            return found->second;
        }
        if (!name.starts_with('.')) {
            break;
        }
        name.remove_prefix(1);
    }
    return std::nullopt;
}

// Of several names at an address, gives the one that has been there longest. The pointer leads
// into the table, so it must not be kept across an add.
const std::string* name_at(const SymbolTable& table, std::uint16_t address) {
    const auto found = table.names.find(address);
    return found == table.names.end() ? nullptr : &found->second.front();
}

std::size_t size(const SymbolTable& table) {
    return table.addresses.size();
}

std::string_view format_name(Format format) {
    switch (format) {
    case Format::Vice: return "VICE label file";
    case Format::Ld65Debug: return "ld65 debug file";
    case Format::Equates: return "pasmo/sjasmplus symbol file";
    case Format::Z88dkMap: return "z88dk map file";
    }
    // Reached only by a value that is none of the enumerators.
    return "symbol file";
}

std::string to_string(const ParseError& error) {
    // Lines count from 1, so 0 marks an error about the text as a whole, such as its size.
    if (error.line == 0) {
        return std::string(error.reason);
    }
    return "line " + std::to_string(error.line) + ": " + std::string(error.reason);
}

namespace {

constexpr std::string_view SPACE = " \t";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(SPACE);
    // Blank text has no first character to cut at: substr from npos would throw.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Cuts the first word (up to a space or tab) off `text`, which keeps the rest, trimmed.
std::string_view next_word(std::string_view& text) {
    text = trim(text);
    // A word that runs to the end of the text gives npos here; capped at the size, it leaves an
    // empty rest instead of a throw.
    const auto end = std::min(text.find_first_of(SPACE), text.size());
    const std::string_view word = text.substr(0, end);
    text = trim(text.substr(end));
    return word;
}

// Ignores case by setting bit 0x20, which turns `E` (0x45) into `e` (0x65). One side must be plain
// letters, as in the calls here, since pairs like `@` and a backquote also differ in that bit
// alone.
bool same_letters(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// Digits in `base`, at most 16 hex digits' worth; none for an empty or bad text.
std::optional<std::uint64_t> digits(std::string_view text, int base) {
    std::uint64_t value = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character that is no digit, so `12z` is refused only
    // by the check of `end`. A value beyond 64 bits comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An assembler's number: 0x8000, $8000, #8000, 08000H or 32768.
std::optional<std::uint64_t> number(std::string_view text) {
    // Prefixes are looked at before the H suffix, and plain decimal is what remains. `08000H`
    // loses its H and is read in base 16 as 0x8000; a lone `$` leaves no digits and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        return digits(text.substr(2), 16);
    }
    if (text.starts_with('$') || text.starts_with('#')) {
        return digits(text.substr(1), 16);
    }
    if (text.size() > 1 && (text.back() | 0x20) == 'h') {
        return digits(text.substr(0, text.size() - 1), 16);
    }
    return digits(text, 10);
}

// What a parse has gathered so far, and the line it is at, which every error made through error()
// carries.
struct Builder {
    Loaded loaded;
    std::size_t line = 0;

    ParseError error(std::string_view reason) const { return {line, reason}; }

    // Takes `name` for `value`, or passes over a value beyond 16 bits.
    std::expected<void, ParseError> take(std::string_view name, std::uint64_t value) {
        // The name is checked before the value, so a bad name is an error even where the value
        // would be skipped.
        if (name.empty()) {
            return std::unexpected(error("a symbol has no name"));
        }
        if (name.size() > MAX_NAME) {
            return std::unexpected(error("a name is longer than 255 characters"));
        }
        if (value > 0xFFFF) {
            ++loaded.skipped;
            return {};
        }
        // At the limit only a new name is refused; one already in the table may still be given
        // again, as that does not make it grow.
        if (size(loaded.table) >= MAX_SYMBOLS &&
            !loaded.table.addresses.contains(std::string(name))) {
            return std::unexpected(error("more than 1048576 symbols"));
        }
        add(loaded.table, std::string(name), static_cast<std::uint16_t>(value));
        return {};
    }
};

// Calls `each(line)` for every line that is not blank, with `builder.line` set;
// stops at the first error.
template <class Each>
std::expected<void, ParseError> each_line(std::string_view text, Builder& builder, Each each) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline ends at the size of the text, and `start` then lands one
        // past it, which ends the loop.
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // For files with CRLF line ends: trim removes only spaces and tabs.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Counted before the blank-line test, so that the numbers in errors match those an editor
        // shows.
        ++builder.line;
        start = end + 1;
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        if (auto done = each(line); !done) {
            return done;
        }
    }
    return {};
}

// al [SPACE:]ADDRESS .NAME
std::expected<void, ParseError> vice_line(Builder& b, std::string_view line) {
    // For `al C:0810 .start`, next_word cuts off `al`, then `C:0810`, then `.start`, and anything
    // left in `line` makes it an error.
    if (next_word(line) != "al") {
        return std::unexpected(b.error("expected \"al ADDRESS .NAME\""));
    }
    std::string_view address = next_word(line);
    const std::string_view name = next_word(line);
    if (address.empty() || name.empty() || !line.empty()) {
        return std::unexpected(b.error("expected \"al ADDRESS .NAME\""));
    }
    bool computer = true;
    if (const auto colon = address.find(':'); colon != std::string_view::npos) {
        const std::string_view space = address.substr(0, colon);
        const auto drive = digits(space, 10);
        // An address without a space prefix belongs to the computer. `C` is no decimal number, so
        // `drive` is empty for it and holds a value only for drives 8 to 11.
        if (!same_letters(space, "c") && !(drive && *drive >= 8 && *drive <= 11)) {
            return std::unexpected(b.error("unknown memory space (C: or 8: to 11:)"));
        }
        computer = !drive;
        address.remove_prefix(colon + 1);
    }
    // Up to eight hex digits are read, so a 32-bit address is well formed here and is left for
    // take to skip.
    const auto value = address.size() <= 8 ? digits(address, 16) : std::nullopt;
    if (!value) {
        return std::unexpected(b.error("the address is not a hex number"));
    }
    // Drive labels are dropped after their address has been checked, so a malformed one is still
    // an error. They must not enter the table, whose addresses are the computer's.
    if (!computer) {
        ++b.loaded.skipped;
        return {};
    }
    return b.take(name.starts_with('.') ? name.substr(1) : name, *value);
}

// NAME[:] EQU VALUE (pasmo, sjasmplus)
std::expected<void, ParseError> equates_line(Builder& b, std::string_view line) {
    if (line.starts_with(';')) {
        return {};
    }
    std::string_view name = next_word(line);
    const std::string_view equ = next_word(line);
    const std::string_view text = next_word(line);
    if (name.ends_with(':')) {
        name.remove_suffix(1);
    }
    // `line` now holds what follows the value, which may only be a comment.
    if (!same_letters(equ, "equ") || text.empty() || !(line.empty() || line.starts_with(';'))) {
        return std::unexpected(b.error("expected \"NAME EQU VALUE\""));
    }
    const auto value = number(text);
    if (!value) {
        return std::unexpected(b.error("the value is not a number"));
    }
    // The test for an empty name matters because all_of is true of nothing: a line such as `: EQU
    // 5` would be skipped instead of reaching take's error.
    if (!name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
        ++b.loaded.skipped;  // pasmo's name for a LOCAL label
        return {};
    }
    return b.take(name, *value);
}

// NAME = VALUE [; KIND, ...] (z88dk)
std::expected<void, ParseError> z88dk_line(Builder& b, std::string_view line) {
    if (line.starts_with(';')) {
        return {};
    }
    // Without a comment this is the line's length, so the cuts below work the same either way.
    const auto semicolon = std::min(line.find(';'), line.size());
    std::string_view comment = semicolon < line.size() ? line.substr(semicolon + 1) : "";
    const auto equals = line.find('=');
    // An `=` that appears only inside the comment does not count.
    if (equals == std::string_view::npos || equals > semicolon) {
        return std::unexpected(b.error("expected \"NAME = VALUE\""));
    }
    const std::string_view name = trim(line.substr(0, equals));
    const std::string_view text = trim(line.substr(equals + 1, semicolon - equals - 1));
    if (name.find_first_of(SPACE) != std::string_view::npos) {
        return std::unexpected(b.error("expected \"NAME = VALUE\""));
    }
    const auto value = number(text);
    if (!value) {
        return std::unexpected(b.error("the value is not a number"));
    }
    // The comment's first item tells constants from addresses: for `SIZE = $0005 ; const, local`
    // it is `const`, and the symbol is skipped.
    if (trim(comment.substr(0, comment.find(','))) == "const") {
        ++b.loaded.skipped;
        return {};
    }
    return b.take(name, *value);
}

// One record of a debug file: `sym<TAB>id=4,name="start",val=0x810,type=lab`.
struct Record {
    std::string_view kind;
    std::vector<std::pair<std::string_view, std::string_view>> fields;

    // The first field of that key wins. A missing field and an empty one both come back empty, so
    // callers cannot tell them apart.
    std::string_view get(std::string_view key) const {
        for (const auto& [k, v] : fields) {
            if (k == key) {
                return v;
            }
        }
        return {};
    }
};

// Splits a line into its kind and its key=value fields. Quoted values may hold commas: from
// `name="a,b",val=1` come `a,b` and `1`. The quotes are dropped, but escapes stay as written.
std::expected<Record, ParseError> record(const Builder& b, std::string_view line) {
    Record r;
    r.kind = next_word(line);
    while (!line.empty()) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::unexpected(b.error("a field has no \"=\""));
        }
        const std::string_view key = line.substr(0, equals);
        line.remove_prefix(equals + 1);
        std::size_t end = 0;
        std::string_view value;
        if (line.starts_with('"')) {
            end = 1;
            while (end < line.size() && line[end] != '"') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. The step of 2 can pass the end of the line, hence the `>=` below.
                end += line[end] == '\\' ? 2 : 1;
            }
            if (end >= line.size()) {
                return std::unexpected(b.error("a string has no closing quote"));
            }
            value = line.substr(1, end - 1);
            ++end;
            if (end < line.size() && line[end] != ',') {
                return std::unexpected(b.error("a string is followed by more than a comma"));
            }
        } else {
            end = std::min(line.find(','), line.size());
            value = line.substr(0, end);
        }
        r.fields.emplace_back(key, value);
        // Steps over the comma too, if there is one; after the last field there is none to step
        // over.
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return r;
}

std::optional<std::uint64_t> dbg_number(std::string_view text) {
    if (text.starts_with("0x")) {
        return digits(text.substr(2), 16);
    }
    return digits(text, 10);
}

struct DbgScope {
    std::string_view name;
    std::optional<std::uint64_t> parent;
};

// A label waiting for its full name. Its line is kept for errors found after the reading, and
// `depth` counts the scopes around it, unnamed ones included.
struct DbgLabel {
    std::size_t line;
    std::string_view name;
    std::uint64_t value;
    std::optional<std::uint64_t> scope;
    std::string qualified;
    std::size_t depth = 0;
};

// Also what ends the walk when scopes name each other as parents, since the ids come from the
// file.
constexpr std::size_t MAX_SCOPE_DEPTH = 64;

std::expected<Loaded, ParseError> parse_debug(std::string_view text) {
    Builder b;
    std::unordered_map<std::uint64_t, DbgScope> scopes;
    std::vector<DbgLabel> labels;
    bool versioned = false;
    auto each = [&](std::string_view line) -> std::expected<void, ParseError> {
        auto r = record(b, line);
        if (!r) {
            return std::unexpected(r.error());
        }
        // Nothing is read before the version line has been accepted, and the kinds not handled
        // below are passed over in silence.
        if (!versioned) {
            if (r->kind != "version") {
                return std::unexpected(b.error("expected the \"version\" line first"));
            }
            if (r->get("major") != "2") {
                return std::unexpected(b.error("only version 2 debug files are read"));
            }
            versioned = true;
            return {};
        }
        if (r->kind == "scope") {
            const auto id = dbg_number(r->get("id"));
            const std::string_view parent = r->get("parent");
            if (!id || (!parent.empty() && !dbg_number(parent))) {
                return std::unexpected(b.error("a scope's id or parent is not a number"));
            }
            scopes[*id] = {r->get("name"), parent.empty() ? std::nullopt : dbg_number(parent)};
        } else if (r->kind == "sym" && r->get("type") != "lab") {
            ++b.loaded.skipped;  // an equate or an import
        } else if (r->kind == "sym") {
            const auto value = dbg_number(r->get("val"));
            const std::string_view scope = r->get("scope");
            if (!value || r->get("name").empty()) {
                return std::unexpected(b.error("a label has no name or no value"));
            }
            if (!scope.empty() && !dbg_number(scope)) {
                return std::unexpected(b.error("a label's scope is not a number"));
            }
            // Bounds the labels held before any reaches take; repeated names count here, unlike
            // there.
            if (labels.size() >= MAX_SYMBOLS) {
                return std::unexpected(b.error("more than 1048576 symbols"));
            }
            labels.push_back({b.line,
                              r->get("name"),
                              *value,
                              scope.empty() ? std::nullopt : dbg_number(scope),
                              {},
                              0});
        }
        return {};
    };
    if (auto done = each_line(text, b, each); !done) {
        return std::unexpected(done.error());
    }
    if (!versioned) {
        return std::unexpected(ParseError{0, "the debug file is empty"});
    }
    // Walks from each label's own scope outwards, putting names in front. For `loop` in `inner`,
    // in `main`, in an unnamed outermost scope, the prefix grows from `inner::` to
    // `main::inner::`, which gives `main::inner::loop` at depth 3.
    for (DbgLabel& label : labels) {
        std::string prefix;
        for (auto id = label.scope; id;) {
            const auto found = scopes.find(*id);
            if (found == scopes.end()) {
                return std::unexpected(ParseError{label.line, "a label's scope is not defined"});
            }
            if (++label.depth > MAX_SCOPE_DEPTH) {
                return std::unexpected(
                    ParseError{label.line, "scopes nest more than 64 deep (or in a loop)"});
            }
            if (!found->second.name.empty()) {
                prefix = std::string(found->second.name) + "::" + prefix;
            }
            id = found->second.parent;
        }
        label.qualified = prefix + std::string(label.name);
    }
    // Outer labels go in first, then by line, so where several share an address name_at gives the
    // least nested one.
    std::ranges::sort(labels, [](const DbgLabel& a, const DbgLabel& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.line < b.line;
    });
    for (const DbgLabel& label : labels) {
        // Reading has left `line` at the end of the text; take's errors should name the label's
        // own line.
        b.line = label.line;
        if (auto taken = b.take(label.qualified, label.value); !taken) {
            return std::unexpected(taken.error());
        }
    }
    b.loaded.format = Format::Ld65Debug;
    // A member is not moved on return by itself; without std::move the whole table would be
    // copied.
    return std::move(b.loaded);
}

}  // namespace

std::optional<Format> detect(std::string_view text) {
    std::optional<Format> found;
    Builder b;
    (void)each_line(text, b, [&](std::string_view line) -> std::expected<void, ParseError> {
        if (line.starts_with(';')) {
            return {};
        }
        // next_word eats what it is given, and the test for `=` below needs the line whole.
        std::string_view rest = line;
        const std::string_view first = next_word(rest);
        std::string_view second = next_word(rest);
        // Must come before the test for `=`, which a version line would pass too.
        if (first == "version" && second.starts_with("major=")) {
            found = Format::Ld65Debug;
        } else if (first == "al") {
            found = Format::Vice;
        } else if (same_letters(second, "equ")) {
            found = Format::Equates;
        } else if (line.find('=') != std::string_view::npos) {
            found = Format::Z88dkMap;
        }
        // The error only makes each_line stop, and its result is ignored. Text with nothing but
        // blanks and comments never gets here and has no format.
        return std::unexpected(ParseError{});  // the first line decides
    });
    return found;
}

std::expected<Loaded, ParseError> parse(std::string_view text, Format format) {
    if (text.size() > MAX_TEXT) {
        return std::unexpected(ParseError{0, "the file is larger than 32 MiB"});
    }
    // Debug files need the whole text before any name is final, so they do not go through the line
    // parsers below.
    if (format == Format::Ld65Debug) {
        return parse_debug(text);
    }
    Builder b;
    b.loaded.format = format;
    auto each = [&](std::string_view line) {
        switch (format) {
        case Format::Vice: return vice_line(b, line);
        case Format::Equates: return equates_line(b, line);
        // Only the z88dk map is left for this case, as debug files have already returned.
        default: return z88dk_line(b, line);
        }
    };
    if (auto done = each_line(text, b, each); !done) {
        return std::unexpected(done.error());
    }
    return std::move(b.loaded);
}

std::expected<Loaded, ParseError> parse(std::string_view text) {
    // Checked here as well, so that an oversized text is refused for its size before detect
    // searches it.
    if (text.size() > MAX_TEXT) {
        return std::unexpected(ParseError{0, "the file is larger than 32 MiB"});
    }
    const auto format = detect(text);
    if (!format) {
        return std::unexpected(ParseError{
            0, "not a symbol file (VICE labels, ld65 debug, pasmo, sjasmplus or z88dk map)"});
    }
    return parse(text, *format);
}

}  // namespace tovrel::symbols
