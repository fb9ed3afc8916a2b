// Fuzz targets: one LLVMFuzzerTestOneInput per file, linked either with
// libFuzzer (clang, `make fuzz`) or with replay.cpp, which feeds every file of
// the target's corpus once (g++, the ordinary test run).
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       spectrum::tape::open_tape({data, size}, false);  return 0;
//   }
//
// A target that finds its own invariant broken traps, which both drivers report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/frame.hpp"
#include "core/spectrum/machine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tovrel::fuzz {

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(data, size);
}

// Fails the run loudly: libFuzzer saves the input, the replay test exits abnormally.
[[noreturn]] inline void broken() {
    __builtin_trap();
}

// Runs a loaded Spectrum for an eighth of a frame (a whole frame would make the
// targets ten times slower) and paints what the beam drew, the rest of the
// frame from its memory as it stands.
inline void run_slice_and_show(spectrum::machine::Machine& spectrum) {
    constexpr std::uint32_t SLICE_TSTATES = spectrum::machine::FRAME_TSTATES / 8;
    spectrum.has_rom = true;
    spectrum.loading_sound = true;
    for (std::uint32_t t = 0; t < SLICE_TSTATES;) {
        auto stepped = spectrum.clocked(t == 0 && spectrum.cpu.iff1);
        if (!stepped) {
            return;
        }
        t += *stepped;
    }
    spectrum::beam::end_frame(spectrum.beam, spectrum.memory, spectrum.ports.border,
                              spectrum.flash_phase());
    frame::Frame shown;
    if (!spectrum.picture_into(shown)) {
        broken();
    }
}

// Loads a PRG into a C64 with blank ROMs, which then runs one frame of it.
inline void run_c64_program(std::span<const std::uint8_t> prg) {
    static const std::vector<std::uint8_t> kernal(c64::board::KERNAL_SIZE, 0xEA);
    static const std::vector<std::uint8_t> basic(c64::board::BASIC_SIZE, 0x00);
    static const std::vector<std::uint8_t> chargen(c64::board::CHARGEN_SIZE, 0x55);
    c64::machine::Machine c64;
    if (!c64.load_roms(kernal, basic, chargen)) {
        broken();
    }
    if (!c64.load_prg(prg)) {
        return;
    }
    (void)c64.run_frame();
}

}  // namespace tovrel::fuzz
