// SNA snapshots: loaded into a Spectrum, which then runs a slice of a frame of
// whatever they hold and shows the picture. An input of any other length is
// also padded with zeros to a 48K (lowest bit of the first byte clear) or 128K
// snapshot, so that small inputs reach past the length check.
#include <vector>

#include "core/spectrum/sna.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    spectrum::machine::Machine spectrum = spectrum::machine::Machine::create();
    std::vector<std::uint8_t> file(data, data + size);
    if (size != spectrum::sna::SIZE_48 && size != spectrum::sna::SIZE_128) {
        const bool refused =
            !spectrum::sna::load(spectrum.cpu, spectrum.memory, spectrum.ports, file);
        if (!refused || spectrum.cpu != spectrum::machine::Machine::create().cpu) {
            fuzz::broken();  // a refused load leaves the machine as it was
        }
        file.resize(
            size > 0 && (data[0] & 1) != 0 ? spectrum::sna::SIZE_128 : spectrum::sna::SIZE_48, 0);
    }
    if (!spectrum::sna::load(spectrum.cpu, spectrum.memory, spectrum.ports, file)) {
        return 0;
    }
    fuzz::run_slice_and_show(spectrum);
    return 0;
}
