// Boot: the session that a launch's files start, shared by the window and the
// headless runner (no window system needed here).
//
// A C64 needs all three ROMs; a Spectrum loads its ROM for the
// model asked. Then the named files go in as File → Open puts them (core/media):
// tape, then snapshots; or program, archive, then disk.
//
//   auto files = launch::files_from_launch(std::move(launch));
//   auto built = boot::session_from(*files);   // Session or message text
//   if (!built) fail(built.error());
//
// Left out: settings, ROM discovery and the window's own state.
#pragma once

#include <expected>
#include <string>

#include "app/launch.hpp"
#include "core/session.hpp"

namespace tovrel::boot {

std::expected<session::Session, std::string> session_from(const LaunchFiles& files);

}  // namespace tovrel::boot
