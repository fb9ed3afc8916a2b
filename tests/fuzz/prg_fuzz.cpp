// PRG files: loaded into a C64 with blank ROMs, which then runs one frame of them.
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovrel::fuzz::run_c64_program(tovrel::fuzz::bytes(data, size));
    return 0;
}
