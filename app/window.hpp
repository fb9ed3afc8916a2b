// Window: the application window and its event loop.
#pragma once

#include <expected>

#include "app/gpu.hpp"
#include "app/launch.hpp"

namespace tovrel::window {

// Both run the window until it closes.
std::expected<void, GpuError> run(Session session);
std::expected<void, GpuError> run_launcher();

}  // namespace tovrel::window
