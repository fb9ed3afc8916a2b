// SNA snapshots: loaded into a Spectrum, which then runs a slice of a frame of
// whatever they hold (a whole frame would make the target ten times slower)
// and shows the picture. An input of any other length is also padded with
// zeros to a 48K (lowest bit of the first byte clear) or 128K snapshot, so
// that small inputs reach past the length check.
#include <vector>

#include "core/display.hpp"
#include "core/machine.hpp"
#include "core/sna.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    constexpr std::uint32_t SLICE_TSTATES = machine::FRAME_TSTATES / 8;
    machine::Machine spectrum = machine::Machine::create();
    std::vector<std::uint8_t> file(data, data + size);
    if (size != sna::SIZE_48 && size != sna::SIZE_128) {
        const bool refused = !sna::load(spectrum.cpu, spectrum.memory, spectrum.ports, file);
        if (!refused || spectrum.cpu != machine::Machine::create().cpu) {
            fuzz::broken();  // a refused load leaves the machine as it was
        }
        file.resize(size > 0 && (data[0] & 1) != 0 ? sna::SIZE_128 : sna::SIZE_48, 0);
    }
    if (!sna::load(spectrum.cpu, spectrum.memory, spectrum.ports, file)) {
        return 0;
    }
    spectrum.has_rom = true;
    spectrum.loading_sound = true;
    for (std::uint32_t t = 0; t < SLICE_TSTATES;) {
        auto stepped = spectrum.clocked(t == 0 && spectrum.cpu.iff1);
        if (!stepped) {
            return 0;
        }
        t += *stepped;
    }
    spectrum.border_lines.assign(machine::RECORDED_LINES, spectrum.ports.border);
    if (!display::frame_with_border(spectrum.memory, spectrum.border_lines)) {
        fuzz::broken();
    }
    return 0;
}
