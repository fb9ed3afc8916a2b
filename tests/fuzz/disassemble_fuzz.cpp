// The disassemblers: any bytes give text and a length the processor's rules allow.
#include "core/c64/disassemble.hpp"
#include "core/z80/disassemble.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    const auto read = disassembly::reader(fuzz::bytes(data, size), 0xFFF0);  // wraps past $FFFF
    for (std::size_t offset = 0; offset < size && offset < 256;) {
        const auto at = static_cast<std::uint16_t>(0xFFF0 + offset);
        const disassembly::Instruction z80 = z80::disassemble(read, at);
        const disassembly::Instruction c64 = c64::disassemble(read, at);
        if (z80.text.empty() || z80.length < 1 || z80.length > 4 || c64.text.empty() ||
            c64.length < 1 || c64.length > 3) {
            fuzz::broken();
        }
        offset += z80.length;
    }
    return 0;
}
