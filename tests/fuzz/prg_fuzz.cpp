// PRG files: loaded into a C64 with blank ROMs, which then runs one frame of them.
#include <vector>

#include "core/c64/machine.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    static const std::vector<std::uint8_t> kernal(c64::mem::KERNAL_SIZE, 0xEA);
    static const std::vector<std::uint8_t> basic(c64::mem::BASIC_SIZE, 0x00);
    static const std::vector<std::uint8_t> chargen(c64::mem::CHARGEN_SIZE, 0x55);
    c64::machine::Machine c64;
    if (!c64.load_roms(kernal, basic, chargen)) {
        fuzz::broken();
    }
    if (!c64.load_prg(fuzz::bytes(data, size))) {
        return 0;
    }
    (void)c64.run_frame();
    return 0;
}
