#include "core/temporal.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovrel::temporal {
namespace {

std::expected<void, CoreError> check_length(const std::optional<Bytes>& stored, std::size_t n) {
    if (stored && stored->size() != n) {
        return std::unexpected(CoreError::history_length(n, stored->size()));
    }
    return {};
}

std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The blend mode of the pixel at column x of a row: 1 when it went A, B, A over
// three frames; 2 when it is stable and starts an A, B, A run that ends before
// column `limit`; 0 otherwise.
std::uint8_t blend_at(const std::uint8_t* c, const std::uint8_t* l, const std::uint8_t* b,
                      std::size_t x, std::size_t limit) {
    if (c[x] != b[x]) {
        return BLEND_NONE;
    }
    if (c[x] != l[x]) {
        return BLEND_PREVIOUS;
    }
    if (x + 2 < limit && c[x + 1] != c[x] && c[x + 2] == c[x]) {
        return BLEND_NEIGHBOUR;
    }
    return BLEND_NONE;
}

constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Bit 7 of each byte of the word that is 0.
std::uint64_t zero_bytes(std::uint64_t v) {
    return ~(((v & LOW_SEVEN) + LOW_SEVEN) | v) & HIGH_BITS;
}

// One row, eight pixels a word: each byte's comparisons with the older
// frames and its right-hand neighbours as bit 7 of a byte, combined into
// the eight blend modes at once. The last pixels, whose neighbours run
// past the row, are decided one by one.
void decide_row(const std::uint8_t* c, const std::uint8_t* l, const std::uint8_t* b,
                std::uint8_t* out, std::size_t width, std::size_t limit) {
    const std::uint64_t patterns = limit != 0 ? HIGH_BITS : 0;
    std::size_t x = 0;
    for (; x + 10 <= width; x += 8) {
        const std::uint64_t here = load(c + x);
        const std::uint64_t next = load(c + x + 1);
        if (((here ^ load(l + x)) | (here ^ load(b + x)) | (here ^ next)) == 0) {
            std::memset(out + x, BLEND_NONE, 8);  // a flat, unchanged stretch
            continue;
        }
        const std::uint64_t as_before_last = zero_bytes(here ^ load(b + x));
        const std::uint64_t as_last = zero_bytes(here ^ load(l + x));
        const std::uint64_t as_next = zero_bytes(here ^ next);
        const std::uint64_t as_after_next = zero_bytes(here ^ load(c + x + 2));
        const std::uint64_t previous = as_before_last & ~as_last;
        const std::uint64_t neighbour =
            as_before_last & as_last & ~as_next & as_after_next & patterns;
        const std::uint64_t modes =
            (previous >> 7) * BLEND_PREVIOUS | (neighbour >> 7) * BLEND_NEIGHBOUR;
        std::memcpy(out + x, &modes, 8);
    }
    for (; x < width; ++x) {
        out[x] = blend_at(c, l, b, x, limit);
    }
}

}  // namespace

std::expected<TemporalDecision, CoreError> TemporalHistory::decide(
    std::span<const std::uint8_t> current, std::size_t width) {
    TemporalDecision decision;
    if (auto ok = decide_into(current, width, decision.blend, decision.previous); !ok) {
        return std::unexpected(ok.error());
    }
    return decision;
}

std::expected<void, CoreError> TemporalHistory::decide_into(std::span<const std::uint8_t> current,
                                                            std::size_t width, Bytes& blend,
                                                            Bytes& previous) {
    const std::size_t n = current.size();
    if (auto ok = check_length(last, n); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_length(before_last, n); !ok) {
        return std::unexpected(ok.error());
    }
    blend.resize(n);
    if (last && before_last) {
        // A width of 0 has no rows: one stretch without neighbour patterns.
        const std::size_t row = width == 0 ? n : width;
        for (std::size_t start = 0; start < n; start += row) {
            const std::size_t length = std::min(row, n - start);
            decide_row(current.data() + start, last->data() + start, before_last->data() + start,
                       blend.data() + start, length, width == 0 ? 0 : length);
        }
    } else {
        std::fill(blend.begin(), blend.end(), BLEND_NONE);
    }
    if (last) {
        previous.assign(last->begin(), last->end());
    } else {
        previous.assign(current.begin(), current.end());
    }
    // The oldest plane's storage is reused for the newest copy.
    Bytes newest = before_last ? std::move(*before_last) : Bytes{};
    newest.assign(current.begin(), current.end());
    before_last = std::move(last);
    last = std::move(newest);
    return {};
}

std::expected<void, CoreError> apply_history(frame::Frame& frame, TemporalHistory& history) {
    return history.decide_into(frame.index, frame.width, frame.blend, frame.previous);
}

}  // namespace tovrel::temporal
