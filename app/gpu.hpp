// GPU presenter: draws a Frame with OpenGL in one of the three looks.
#pragma once

#include <string>

namespace tovrel {

// One message text, printed after "tovrel: ".
struct GpuError {
    std::string message;
};

}  // namespace tovrel
