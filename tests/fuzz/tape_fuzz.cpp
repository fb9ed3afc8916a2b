// TAP and TZX files, as either model reads them.
#include "core/spectrum/tape.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    for (const bool is_128 : {false, true}) {
        auto opened = spectrum::tape::open_tape(fuzz::bytes(data, size), is_128);
        if (opened && opened->edges.size() > spectrum::tape::MAX_EDGES) {
            fuzz::broken();
        }
    }
    return 0;
}
