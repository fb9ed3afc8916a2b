// GPU session: draws a Frame with OpenGL 3.3 core in one of the three looks.
//
// The frame's byte planes go up as two RGBA8UI textures, the placement and the
// palette as one 288-byte std140 uniform block; a single fragment shader reads
// them with texelFetch, maps target pixels back to frame pixels and applies the
// look, so no colour is computed on the CPU and the picture stays pixel-exact.
//
//   QSurfaceFormat::setDefaultFormat(gpu::surface_format());  // before the widget exists
//   auto present = gpu::Present::create();                    // context current (initializeGL)
//   present->draw_to({w, h}, frame, look, scale::aspect_fit(frame.width, frame.height, w, h));
//
// Left out: presenting (the widget or the caller swaps buffers), surface
// acquisition and resizing (the window's business), and any filtering: pixels
// are scaled by integer division only.
#pragma once

#include <QSurfaceFormat>
#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "core/scale.hpp"

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace tovrel {

// One message text, printed after "tovrel: ".
struct GpuError {
    std::string message;

    friend bool operator==(const GpuError&, const GpuError&) = default;
};

inline const std::string& to_string(const GpuError& error) {
    return error.message;
}
inline std::ostream& operator<<(std::ostream& out, const GpuError& error) {
    return out << error.message;
}

}  // namespace tovrel

namespace tovrel::gpu {

// The look byte; any other value draws like SHARP.
enum : std::uint8_t { SHARP = 0, SOFT_EDGE = 1, TEMPORAL_COLOR = 2 };

// The shader's uniform block, std140, every field an unsigned 32-bit value.
struct Uniforms {
    std::uint32_t width = 0;  // frame size
    std::uint32_t height = 0;
    std::uint32_t look = 0;
    std::uint32_t picture_w = 0;  // placement, in this order
    std::uint32_t origin_x = 0;
    std::uint32_t origin_y = 0;
    std::uint32_t picture_h = 0;
    std::uint32_t pad1 = 0;
    std::array<std::array<std::uint32_t, 4>, 16> palette{};  // R, G, B, A = 255
};
inline constexpr std::size_t UNIFORMS_SIZE = 288;
static_assert(sizeof(Uniforms) == UNIFORMS_SIZE);

Uniforms make_uniforms(const frame::Frame& frame, std::uint8_t look,
                       const scale::Placement& placement);

// OpenGL 3.3 core, 8-bit RGBA colour without sRGB, no depth or stencil, swap
// interval 1 (wait for the vertical blank).
QSurfaceFormat surface_format();

// The framebuffer to draw into: the one bound when draw_to is called, of this
// size in physical pixels.
struct Target {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Owns the program, an empty vertex array, the uniform buffer and the two plane
// textures of one OpenGL context. Destroy it while that context is current (a
// widget's makeCurrent); otherwise its objects are left to the context's end.
class Present {
  public:
    // Builds everything in the current context. Errors: no current context,
    // no 3.3 core functions, or the driver's shader compile or link log.
    static std::expected<Present, GpuError> create();

    Present(Present&& other) noexcept;
    Present& operator=(Present&& other) noexcept;
    Present(const Present&) = delete;
    Present& operator=(const Present&) = delete;
    ~Present();

    // Clears the bound framebuffer to opaque black and draws the frame at the
    // placement in the look (low 8 bits). Does not swap or present.
    std::expected<void, GpuError> draw_to(Target target, const frame::Frame& frame,
                                          std::uint8_t look, const scale::Placement& placement);

    // Clears the bound framebuffer to opaque black.
    std::expected<void, GpuError> clear_surface();

  private:
    Present() = default;
    void release();
    std::expected<void, GpuError> check_context() const;
    void upload(unsigned texture, const frame::Frame& frame, const frame::Bytes& r,
                const frame::Bytes& g, const frame::Bytes& b, const frame::Bytes* a);
    std::expected<void, GpuError> finish() const;

    QOpenGLContext* context_ = nullptr;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    unsigned program_ = 0;
    unsigned vertex_array_ = 0;
    unsigned uniform_buffer_ = 0;
    std::array<unsigned, 2> textures_{};  // planes, extra
    // Both textures are reallocated only when the frame size changes.
    bool allocated_ = false;
    std::uint16_t texture_width_ = 0;
    std::uint16_t texture_height_ = 0;
    int target_height_location_ = -1;
    std::vector<std::uint8_t> staging_;  // interleaved texels, reused every frame
};

}  // namespace tovrel::gpu
