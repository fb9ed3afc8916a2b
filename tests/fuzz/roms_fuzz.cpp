// C64 ROM sets: two 16-bit lengths pick the KERNAL and BASIC images out of the
// input, the rest is the character ROM; an accepted set then runs one frame.
#include <algorithm>

#include "core/c64/machine.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    if (size < 4) {
        return 0;
    }
    const auto input = fuzz::bytes(data, size).subspan(4);
    const std::size_t kernal_size = std::min<std::size_t>(data[0] | (data[1] << 8), input.size());
    const auto after_kernal = input.subspan(kernal_size);
    const std::size_t basic_size =
        std::min<std::size_t>(data[2] | (data[3] << 8), after_kernal.size());
    c64::machine::Machine c64;
    const auto loaded = c64.load_roms(input.first(kernal_size), after_kernal.first(basic_size),
                                      after_kernal.subspan(basic_size));
    if (loaded.has_value() != c64.roms_loaded) {
        fuzz::broken();
    }
    if (loaded) {
        (void)c64.run_frame();
    }
    return 0;
}
