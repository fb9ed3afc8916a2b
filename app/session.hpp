// Session: the presenter a Session boots, shared by the window and the
// headless runner (no window system needed here).
//
// A C64 session needs all three ROMs, then warms the machine for 250 frames
// before a program is loaded; a Spectrum session loads ROM, tape and snapshot
// in that order, each only when given.
//
//   auto session = launch::session_from_launch(std::move(launch));
//   auto built = session::presenter_from(*session);   // Presenter or message text
//   if (!built) fail(built.error());
//
// Left out: settings, ROM discovery and the window's own state.
#pragma once

#include <expected>
#include <string>

#include "app/launch.hpp"
#include "core/presenter.hpp"

namespace tovrel::session {

// Frames a C64 runs before its program is loaded, so the KERNAL has set BASIC up.
inline constexpr unsigned C64_WARM_FRAMES = 250;

std::expected<presenter::Presenter, std::string> presenter_from(const Session& session);

}  // namespace tovrel::session
