// Drive: one display tick as every front end serves it.
//
// The presenter's display tick, its frame and samples handed to the caller,
// then, while a tape loads silently, extra muted frames (fast loading) for as
// long as the caller's budget allows, and the newest picture painted after
// them. The window, the headless runner and the tests all drive the presenter
// through here, so a tick means the same everywhere.
//
//   auto ticked = drive::display_tick(presenter, {RUSH_BUDGET, clock},
//                                     [&](const frame::Frame& f, std::vector<float>& s, bool
//                                     silent) {
//                                         if (!silent) speaker.push(s);
//                                     });
//   if (ticked && ticked->rushed > 0) show(*presenter.latest);
//
// Left out: pacing; the caller decides when a tick is due.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/presenter.hpp"

namespace tovrel::drive {

// How long fast loading may run after a tick: `nanoseconds` of `now`'s clock.
// Without a clock it runs until the tape stops moving.
struct Budget {
    std::int64_t nanoseconds = 0;
    std::function<std::int64_t()> now;
};

struct Ticked {
    const frame::Frame* shown = nullptr;  // the presenter's newest picture
    std::uint64_t rushed = 0;             // fast-loading frames after the tick
};

// The tick's frame, its samples (cleared after the call; the caller may move
// them out) and whether they are the silently loading tape's, not to be heard.
using Take =
    std::function<void(const frame::Frame& frame, std::vector<float>& samples, bool silent)>;

std::expected<Ticked, CoreError> display_tick(presenter::Presenter& presenter, const Budget& budget,
                                              const Take& take);

}  // namespace tovrel::drive
