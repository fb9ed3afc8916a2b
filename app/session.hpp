// Session: the presenter a Session boots, shared by the window and the
// headless runner (no window system needed here).
//
// A C64 session needs all three ROMs; a Spectrum session loads its ROM for the
// model asked. Then the named files go in as File → Open puts them (core/media):
// tape, then snapshots; or program, archive, then disk.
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

std::expected<presenter::Presenter, std::string> presenter_from(const Session& session);

}  // namespace tovrel::session
