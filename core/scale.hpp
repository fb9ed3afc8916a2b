// Scale: where the emulated picture sits in the window's surface.
//
// Pure integer placement: "Fit" keeps the aspect ratio as large as it fits,
// a percentage shows the picture at that size, centred, or fits it when too big.
//
//   auto fit = scale::aspect_fit(288, 224, 960, 720);            // {17, 0, 925, 720}
//   auto big = scale::place_percent(288, 224, 1000, 800, 200);   // {212, 176, 576, 448}
//   auto window = scale::percent_size(288, 224, 150);            // {432, 336}
//   auto whole = scale::integer_fit(288, 224, 960, 720);         // {48, 24, 864, 672}
//
// Left out: no fractional scaling or filtering; the shader maps pixels back by
// integer division, so the placement is all it needs.
#pragma once

#include <cstdint>

namespace tovrel::scale {

// The picture's rectangle in surface pixels; width and height are at least 1.
struct Placement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    friend bool operator==(const Placement&, const Placement&) = default;
};

struct Size {
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    friend bool operator==(const Size&, const Size&) = default;
};

// Largest rectangle of the source's aspect ratio inside the target, centred;
// (0, 0, 1, 1) when any size is 0.
Placement aspect_fit(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                     std::uint32_t target_h);

// The source at the largest whole multiple that fits (at least 1×), centred.
Placement integer_fit(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                      std::uint32_t target_h);

// Both sides scaled by percent / 100, each at least 1.
Size percent_size(std::uint32_t width, std::uint32_t height, std::uint32_t percent);

// The source at percent size, centred; aspect_fit when that does not fit.
Placement place_percent(std::uint32_t source_w, std::uint32_t source_h, std::uint32_t target_w,
                        std::uint32_t target_h, std::uint32_t percent);

}  // namespace tovrel::scale
