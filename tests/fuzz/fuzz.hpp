// Fuzz targets: one LLVMFuzzerTestOneInput per file, linked either with
// libFuzzer (clang, `make fuzz`) or with replay.cpp, which feeds every file of
// the target's corpus once (g++, the ordinary test run).
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       tape::open_tape({data, size}, false);  return 0;
//   }
//
// A target that finds its own invariant broken traps, which both drivers report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tovrel::fuzz {

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(data, size);
}

// Fails the run loudly: libFuzzer saves the input, the replay test exits abnormally.
[[noreturn]] inline void broken() {
    __builtin_trap();
}

}  // namespace tovrel::fuzz
