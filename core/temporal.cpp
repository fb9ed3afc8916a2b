#include "core/temporal.hpp"

#include <utility>

namespace tovrel::temporal {
namespace {

std::expected<void, CoreError> check_length(const std::optional<Bytes>& stored, std::size_t n) {
    if (stored && stored->size() != n) {
        return std::unexpected(CoreError::history_length(n, stored->size()));
    }
    return {};
}

// Blend 2 marks the first pixel of an A, B, A run within one row.
bool starts_row_pattern(std::span<const std::uint8_t> current, std::size_t p, std::size_t width) {
    if (width == 0 || p + 2 >= current.size() || p / width != (p + 2) / width) {
        return false;
    }
    return current[p + 1] != current[p] && current[p + 2] == current[p];
}

}  // namespace

std::expected<TemporalDecision, CoreError> TemporalHistory::decide(
    std::span<const std::uint8_t> current, std::size_t width) {
    const std::size_t n = current.size();
    if (auto ok = check_length(last, n); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_length(before_last, n); !ok) {
        return std::unexpected(ok.error());
    }
    TemporalDecision decision;
    decision.blend.assign(n, BLEND_NONE);
    decision.previous = last ? *last : Bytes(current.begin(), current.end());
    if (last && before_last) {
        const Bytes& l = *last;
        const Bytes& b = *before_last;
        for (std::size_t p = 0; p < n; ++p) {
            const std::uint8_t c = current[p];
            if (c != b[p]) {
                continue;
            }
            if (c != l[p]) {
                decision.blend[p] = BLEND_PREVIOUS;
            } else if (starts_row_pattern(current, p, width)) {
                decision.blend[p] = BLEND_NEIGHBOUR;
            }
        }
    }
    // The oldest plane's storage is reused for the newest copy.
    Bytes newest = before_last ? std::move(*before_last) : Bytes{};
    newest.assign(current.begin(), current.end());
    before_last = std::move(last);
    last = std::move(newest);
    return decision;
}

std::expected<void, CoreError> apply_history(frame::Frame& frame, TemporalHistory& history) {
    auto decision = history.decide(frame.index, frame.width);
    if (!decision) {
        return std::unexpected(decision.error());
    }
    frame.blend = std::move(decision->blend);
    frame.previous = std::move(decision->previous);
    return {};
}

}  // namespace tovrel::temporal
