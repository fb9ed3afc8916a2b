// Key scripts: keys held on the emulated keyboard frame by frame.
//
// A script is one step per produced frame, each step the keys held together
// in that frame. The Spectrum's typed load command is one, and so is the text
// the headless runner types into either machine.
//
//   script::Script typed;
//   script::press(typed, {{7, 0x02}, {5, 0x01}});   // held 8 frames, released 4
//   for (const script::Step& keys : typed) { /* hold `keys` for one frame */ }
//
// A key is a row of the machine's keyboard matrix and the key bits in it; what
// a row means is the machine's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/record.hpp"

namespace tovrel::script {

// A key of the keyboard matrix: row 0-7 and the key bits in it.
struct KeyHold {
    std::uint8_t row = 0;
    std::uint8_t mask = 0;

    friend bool operator==(const KeyHold&, const KeyHold&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<KeyHold> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.row, self.mask);
}
using Step = std::vector<KeyHold>;  // keys held together for one frame
using Script = std::vector<Step>;   // one step per produced frame

inline constexpr std::size_t PRESS_STEPS = 8;
inline constexpr std::size_t RELEASE_STEPS = 4;

// The keys held for PRESS_STEPS steps, then RELEASE_STEPS empty steps.
inline void press(Script& script, const Step& keys) {
    script.insert(script.end(), PRESS_STEPS, keys);
    script.insert(script.end(), RELEASE_STEPS, Step{});
}

}  // namespace tovrel::script
