// The machines Tovrel runs, and the Spectrum's models: the names every part
// of the core that tells them apart shares (media, typing, the machines).
#pragma once

#include <cstdint>

namespace tovrel {

enum class MachineKind : std::uint8_t { Spectrum = 0, C64 = 1 };
enum class SpectrumModel : std::uint8_t { Model48 = 0, Model128 = 1 };

}  // namespace tovrel
