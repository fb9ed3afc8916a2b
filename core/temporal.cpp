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

// Sixteen pixels as a vector of bytes (the compiler's vector type, plain
// code where the processor has no vector unit); comparing two gives 0xFF
// in each byte that is equal.
using Pixels = std::uint8_t __attribute__((vector_size(16)));

Pixels load_pixels(const std::uint8_t* p) {
    Pixels pixels;
    std::memcpy(&pixels, p, sizeof pixels);
    return pixels;
}

Pixels equal(Pixels a, Pixels b) {
    return reinterpret_cast<Pixels>(a == b);
}

// Sixteen pixels from x: each pixel's comparisons with the older frames and
// its right-hand neighbours as byte masks, combined into the blend modes at
// once. The two pixels after them are read.
[[gnu::always_inline]] inline void decide_sixteen(const std::uint8_t* c, const std::uint8_t* l,
                                                  const std::uint8_t* b, std::uint8_t* out,
                                                  std::size_t x, std::uint8_t patterns) {
    const Pixels here = load_pixels(c + x);
    const Pixels as_before_last = equal(here, load_pixels(b + x));
    const Pixels as_last = equal(here, load_pixels(l + x));
    const Pixels as_next = equal(here, load_pixels(c + x + 1));
    const Pixels as_after_next = equal(here, load_pixels(c + x + 2));
    const Pixels previous = as_before_last & ~as_last;
    const Pixels neighbour = as_before_last & as_last & ~as_next & as_after_next & patterns;
    const Pixels modes =
        (previous & std::uint8_t{BLEND_PREVIOUS}) | (neighbour & std::uint8_t{BLEND_NEIGHBOUR});
    std::memcpy(out + x, &modes, sizeof modes);
}

// One row, sixteen pixels at a time; the last sixteen whose neighbours are
// in the row overlap the ones before (deciding a pixel twice gives the
// same), and the last two pixels, whose neighbours run past the row, are
// decided one by one.
void decide_row(const std::uint8_t* c, const std::uint8_t* l, const std::uint8_t* b,
                std::uint8_t* out, std::size_t width, std::size_t limit) {
    const std::uint8_t patterns = limit != 0 ? 0xFF : 0;
    constexpr std::size_t SPAN = sizeof(Pixels) + 2;  // pixels read per sixteen
    std::size_t x = 0;
    for (; x + SPAN <= width; x += sizeof(Pixels)) {
        decide_sixteen(c, l, b, out, x, patterns);
    }
    if (width >= SPAN && x < width - 2) {
        decide_sixteen(c, l, b, out, width - SPAN, patterns);
        x = width - 2;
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
