// Temporal: which pixels the "Temporal color" look shows as a mix of two colours.
//
// The history keeps the index planes of the last two frames. A pixel that went
// A, B, A over three frames mixes with its previous colour (blend 1); a stable
// pixel that starts an A, B, A run in its row mixes with its right neighbour (blend 2).
//
//   temporal::TemporalHistory history;
//   if (auto ok = temporal::apply_history(frame, history); !ok) drop(ok.error());
//   // frame.blend and frame.previous now hold the decision
//
// Left out: no colours are mixed here (the shader does that); frames of another
// size are refused, never resampled, for as long as the history holds the old size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"

namespace tovrel::temporal {

using Bytes = std::vector<std::uint8_t>;

enum : std::uint8_t { BLEND_NONE = 0, BLEND_PREVIOUS = 1, BLEND_NEIGHBOUR = 2 };

struct TemporalDecision {
    Bytes blend;     // per pixel: BLEND_NONE, BLEND_PREVIOUS or BLEND_NEIGHBOUR
    Bytes previous;  // the previous frame's plane, or the current one when there is none
};

struct TemporalHistory {
    std::optional<Bytes> last;         // index plane of the most recent frame decided
    std::optional<Bytes> before_last;  // and of the frame before that

    // Decides one frame's blend modes from its index plane and moves the history
    // on. A plane whose length differs from the stored ones fails with the
    // "history" length error and changes nothing.
    std::expected<TemporalDecision, CoreError> decide(std::span<const std::uint8_t> current,
                                                      std::size_t width);
    // The same, into planes whose storage is reused from call to call.
    std::expected<void, CoreError> decide_into(std::span<const std::uint8_t> current,
                                               std::size_t width, Bytes& blend, Bytes& previous);
};

// Runs decide on the frame's index plane and writes the outcome into its
// `blend` and `previous` planes; on failure the frame is left as it was.
std::expected<void, CoreError> apply_history(frame::Frame& frame, TemporalHistory& history);

}  // namespace tovrel::temporal
