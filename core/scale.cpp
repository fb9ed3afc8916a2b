/*
 * Computes where a picture goes on a surface using unsigned integers alone. Each fit works out a
 * size, raises it to at least 1 and centres it; place_percent falls back to aspect_fit when its
 * size is too big. Products are capped at 32 bits rather than wrapped.
 */
#include "core/scale.hpp"

#include <algorithm>
#include <limits>

namespace tovrel::scale {
namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// The product, or 2^32 - 1 when it does not fit in 32 bits.
std::uint32_t capped_product(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::min(std::uint64_t{a} * b, U32_MAX));
}

// The check keeps the unsigned subtraction from wrapping. An odd leftover pixel goes right or
// below: 925 in 960 starts at 17 and leaves 18.
std::uint32_t centred(std::uint32_t target, std::uint32_t size) {
    return size > target ? 0 : (target - size) / 2;
}

}  // namespace

Placement aspect_fit(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                     std::uint32_t target_h) {
    if (source_w == 0 || source_h == 0 || target_w == 0 || target_h == 0) {
        return Placement{0, 0, 1, 1};
    }
    // Compares the two ratios by cross-multiplying. For 288x224 in 960x720, 215040 > 207360, so
    // height limits: the width is 207360 / 224 = 925.
    const std::uint32_t wide = capped_product(target_w, source_h);
    const std::uint64_t tall = std::uint64_t{target_h} * source_w;
    Placement placement;
    // Equal ratios are width-limited.
    if (tall <= U32_MAX && wide > tall) {
        placement.height = target_h;
        placement.width = std::max(static_cast<std::uint32_t>(tall / source_h), 1u);
    } else {
        placement.width = target_w;
        placement.height = std::max(wide / source_w, 1u);
    }
    placement.x = centred(target_w, placement.width);
    placement.y = centred(target_h, placement.height);
    return placement;
}

Placement integer_fit(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                      std::uint32_t target_h) {
    if (source_w == 0 || source_h == 0) {
        return Placement{0, 0, 1, 1};
    }
    // A target smaller than the source gives 0, raised to 1, so the picture may then exceed the
    // target.
    const std::uint32_t times = std::max(std::min(target_w / source_w, target_h / source_h), 1u);
    const std::uint32_t width = capped_product(source_w, times);
    const std::uint32_t height = capped_product(source_h, times);
    return Placement{centred(target_w, width), centred(target_h, height), width, height};
}

Size percent_size(std::uint32_t width, std::uint32_t height, std::uint32_t percent) {
    // Multiplies before dividing to keep the fraction: 288 at 150 is 43200 / 100 = 432.
    return Size{std::max(capped_product(width, percent) / 100, 1u),
                std::max(capped_product(height, percent) / 100, 1u)};
}

Placement place_percent(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                        std::uint32_t target_h, std::uint32_t percent) {
    const Size size = percent_size(source_w, source_h, percent);
    if (size.height <= target_h && size.width <= target_w) {
        // Neither subtraction can wrap, as both sides were just found to fit.
        return Placement{(target_w - size.width) / 2, (target_h - size.height) / 2, size.width,
                         size.height};
    }
    return aspect_fit(source_w, source_h, target_w, target_h);
}

}  // namespace tovrel::scale
