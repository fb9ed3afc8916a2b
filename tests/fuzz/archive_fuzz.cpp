// C64 containers: a T64 archive's first program, or the PRG inside a .p00,
// loaded into a C64 with blank ROMs, which then runs one frame of it. A refused
// archive names its own length.
#include "core/c64/archive.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    const auto file = fuzz::bytes(data, size);
    auto program = c64::archive::program_from_t64(file);
    if (program) {
        if (program->size() < 2 || program->size() > size) {
            fuzz::broken();
        }
        fuzz::run_c64_program(*program);
    } else if (program.error() != CoreError::unsupported_image("t64 archive", size)) {
        fuzz::broken();
    }
    const auto inner = c64::archive::unwrap_p00(file);
    if (inner.size() != size) {
        fuzz::run_c64_program(inner);
    }
    return 0;
}
