#include "app/window.hpp"

namespace tovrel::window {

// The desktop window arrives with the event loop; until then both entries refuse.
std::expected<void, GpuError> run(Session) {
    return std::unexpected(GpuError{"the window is not available in this build"});
}

std::expected<void, GpuError> run_launcher() {
    return std::unexpected(GpuError{"the window is not available in this build"});
}

}  // namespace tovrel::window
