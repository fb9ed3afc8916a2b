// Symbol files: any text parses or is refused, and a table it gives agrees
// with itself both ways; the disassemblers then show its names.
#include <string_view>

#include "core/c64/disassemble.hpp"
#include "core/symbols.hpp"
#include "core/z80/disassemble.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto loaded = symbols::parse(text);
    if (!loaded) {
        // A refusal has to say why: an empty reason counts as a failure, just like a bad table.
        if (loaded.error().reason.empty()) {
            fuzz::broken();
        }
        return 0;
    }
    const symbols::SymbolTable& table = loaded->table;
    std::size_t names = 0;
    for (const auto& [address, given] : table.names) {
        if (given.empty()) {
            fuzz::broken();
        }
        // One address may hold several names, but a name must lead back to the address it is
        // listed under, so the same name under two addresses fails here for at least one of them.
        for (const std::string& name : given) {
            if (name.empty() || name.size() > symbols::MAX_NAME ||
                symbols::address_of(table, name) != address) {
                fuzz::broken();
            }
        }
        names += given.size();
    }
    // The total counts names, not addresses: two names on one address add 2.
    if (names != symbols::size(table)) {
        fuzz::broken();
    }
    const auto read = disassembly::reader(fuzz::bytes(data, size), 0);
    // The input's own bytes now serve as code. Decoding starts at each offset, not at each
    // instruction's end, and stops after 64, which also keeps the 16-bit counter from wrapping on
    // long inputs.
    for (std::uint16_t at = 0; at < size && at < 64; ++at) {
        if (z80::disassemble(read, at, &table).text.empty() ||
            c64::disassemble(read, at, &table).text.empty()) {
            fuzz::broken();
        }
    }
    return 0;
}
