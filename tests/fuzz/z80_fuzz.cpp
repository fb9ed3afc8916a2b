// .z80 snapshots: checked and unpacked; what is accepted goes into a Spectrum,
// which runs a slice of a frame of it and shows the picture. A refusal must
// name the file's own length, an unsupported hardware byte or what is damaged.
#include "core/spectrum/z80snap.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    auto parsed = spectrum::z80snap::parse(fuzz::bytes(data, size));
    if (!parsed) {
        const CoreError& error = parsed.error();
        // Refused for its hardware, for its length, or as damaged with the reason.
        const bool named = error.kind == ErrorKind::Unsupported ||
                           (error.kind == ErrorKind::UnsupportedImage && error.actual == size) ||
                           (error.kind == ErrorKind::Damaged && error.what == "z80 snapshot" &&
                            !error.reason.empty());
        if (!named) {
            fuzz::broken();
        }
        return 0;
    }
    const std::size_t ram = parsed->is_128 ? 8 * spectrum::z80snap::RAM_PAGE_SIZE
                                           : 3 * spectrum::z80snap::RAM_PAGE_SIZE;
    if (parsed->ram.size() != ram) {
        fuzz::broken();
    }
    spectrum::machine::Machine spectrum = spectrum::machine::Machine::create();
    spectrum::z80snap::apply(*parsed, spectrum.cpu, spectrum.memory, spectrum.ports);
    fuzz::run_slice_and_show(spectrum);
    return 0;
}
