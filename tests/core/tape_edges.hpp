// Edge lists shared by the tape image and deck tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/spectrum/tape.hpp"

namespace tovrel::spectrum::tape::edges {

using Edges = std::vector<Edge>;

inline const Edge STOP{0, 0, true};

// Pulses alternating from level 0, as a fresh builder makes them.
inline Edges pulses(std::initializer_list<std::uint32_t> lengths, std::uint8_t first_level = 0) {
    Edges edges;
    std::uint8_t level = first_level;
    for (const auto length : lengths) {
        edges.push_back(Edge{length, level});
        level ^= 1;
    }
    return edges;
}

}  // namespace tovrel::spectrum::tape::edges
