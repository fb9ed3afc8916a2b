/*
 * Draws an emulated frame into the current framebuffer with one OpenGL 3.3 shader program.
 * Creating a Present builds the program, buffer and textures; each draw then packs the frame's
 * seven byte planes into two integer textures, fills the uniform block and covers the target with
 * a single triangle. The fragment shader does the scaling, palette lookup and color mixing. The
 * context current at creation must be current again for drawing and for deleting the objects.
 * Failures come back as GpuError texts.
 */
#include "app/gpu.hpp"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <algorithm>
#include <cstring>
#include <utility>

namespace tovrel::gpu {
namespace {

// Vertex numbers 0, 1 and 2 become the corners (-1, -1), (3, -1) and (-1, 3). That triangle
// contains the whole square from -1 to 1, and clipping removes the rest.
constexpr const char* VERTEX_SHADER = R"(#version 330 core
// One triangle covering the whole target; no vertex buffer.
vec4 vs_main(int vertex_index) {
    vec2 corner = vec2(vertex_index == 1 ? 3.0 : -1.0, vertex_index == 2 ? 3.0 : -1.0);
    return vec4(corner, 0.0, 1.0);
}

void main() { gl_Position = vs_main(gl_VertexID); }
)";

// Each target pixel is mapped back to a frame pixel by integer scaling: with width 320, picture_w
// 640 and origin_x 10, column 13 is local 3 and reads source 1. Pixels outside the picture are
// black. Look 2 mixes the background half and half with the previous color or the right neighbor,
// as blend says; sprites then cover it. Look 1 mixes in a quarter of the right neighbor where the
// visible luma differs. Mixing is done on linear light, so half of 0 and 255 gives 188, not 128.
constexpr const char* FRAGMENT_SHADER = R"(#version 330 core
layout(std140) uniform Uniforms {
    uint width;
    uint height;
    uint look;
    uint picture_w;
    uint origin_x;
    uint origin_y;
    uint picture_h;
    uint pad1;
    uvec4 palette[16];
};

uniform usampler2D planes;  // index, luma, sprite, sprite_on
uniform usampler2D extra;   // blend, previous, sprite_luma, 0
// GL counts rows from the bottom; the placement counts them from the top.
uniform int target_height;

out vec4 out_color;

uvec3 palette_color(uint index) { return palette[index & 15u].rgb; }

float to_linear(uint channel) {
    float unit = float(channel) / 255.0;
    if (unit <= 0.04045) {
        return unit / 12.92;
    }
    return pow((unit + 0.055) / 1.055, 2.4);
}

uint from_linear(float linear) {
    float c = clamp(linear, 0.0, 1.0);
    float encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
    return uint(roundEven(encoded * 255.0));
}

uint mix_channel(uint first, uint second, uint second_num, uint denom) {
    float mixed = (to_linear(first) * float(denom - second_num) +
                   to_linear(second) * float(second_num)) / float(denom);
    return from_linear(mixed);
}

uvec3 mix_rgb(uvec3 first, uvec3 second, uint second_num, uint denom) {
    return uvec3(mix_channel(first.r, second.r, second_num, denom),
                 mix_channel(first.g, second.g, second_num, denom),
                 mix_channel(first.b, second.b, second_num, denom));
}

uvec3 mix_half(uvec3 first, uvec3 second) { return mix_rgb(first, second, 1u, 2u); }
uvec3 mix_quarter(uvec3 first, uvec3 second) { return mix_rgb(first, second, 1u, 4u); }

ivec2 right_of(ivec2 source) { return ivec2(min(source.x + 1, int(width) - 1), source.y); }

ivec2 source_pixel(ivec2 position) {
    int pw = max(int(picture_w), 1);
    int ph = max(int(picture_h), 1);
    int local_x = position.x - int(origin_x);
    int local_y = position.y - int(origin_y);
    // Tested before dividing: negative integer division is not defined alike everywhere.
    if (local_x < 0 || local_y < 0) {
        return ivec2(-1, -1);
    }
    ivec2 src = ivec2(local_x * int(width) / pw, local_y * int(height) / ph);
    if (src.x >= int(width) || src.y >= int(height)) {
        return ivec2(-1, -1);
    }
    return src;
}

uint neighbor_index(ivec2 source) { return texelFetch(planes, right_of(source), 0).r; }

uvec3 temporal_color(uint index, uint blend, uint previous, ivec2 source) {
    uvec3 current = palette_color(index);
    if (look != 2u) {
        return current;
    }
    if (blend == 1u) {
        return mix_half(current, palette_color(previous));
    }
    if (blend == 2u) {
        return mix_half(current, palette_color(neighbor_index(source)));
    }
    return current;
}

uvec3 cover_sprite(uvec3 background, uint sprite, uint sprite_on) {
    return sprite_on == 0u ? background : palette_color(sprite);
}

uint visible_luma(uvec4 texel, uvec4 side) { return texel.a != 0u ? side.b : texel.g; }

uvec3 soften(uvec3 color, uvec4 texel, uvec4 side, ivec2 source) {
    if (look != 1u) {
        return color;
    }
    ivec2 right = right_of(source);
    uvec4 neighbor = texelFetch(planes, right, 0);
    uvec4 neighbor_side = texelFetch(extra, right, 0);
    if (visible_luma(texel, side) == visible_luma(neighbor, neighbor_side)) {
        return color;
    }
    uvec3 neighbor_color = cover_sprite(
        temporal_color(neighbor.r, neighbor_side.r, neighbor_side.g, right), neighbor.b, neighbor.a);
    return mix_quarter(color, neighbor_color);
}

uvec3 resolve(ivec2 source) {
    uvec4 texel = texelFetch(planes, source, 0);
    uvec4 side = texelFetch(extra, source, 0);
    uvec3 background = temporal_color(texel.r, side.r, side.g, source);
    uvec3 covered = cover_sprite(background, texel.b, texel.a);
    return soften(covered, texel, side, source);
}

vec4 fs_main(vec4 position) {
    ivec2 pixel = ivec2(int(position.x), target_height - 1 - int(position.y));
    ivec2 source = source_pixel(pixel);
    if (source.x < 0) {
        return vec4(0.0, 0.0, 0.0, 1.0);
    }
    uvec3 color = resolve(source);
    return vec4(vec3(color), 255.0) / 255.0;
}

void main() { out_color = fs_main(gl_FragCoord); }
)";

// The object when it compiled or linked; otherwise it is deleted and the
// driver's log becomes the error.
std::expected<GLuint, GpuError> checked(QOpenGLFunctions_3_3_Core& gl, GLuint object,
                                        bool program) {
    GLint ok = GL_FALSE;
    GLint length = 0;
    if (program) {
        gl.glGetProgramiv(object, GL_LINK_STATUS, &ok);
        gl.glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        gl.glGetShaderiv(object, GL_COMPILE_STATUS, &ok);
        gl.glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (ok == GL_TRUE) {
        return object;
    }
    // The length GL reports includes the closing NUL. At least one byte is kept, so the buffer
    // still holds a NUL when the driver has no log.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program) {
        gl.glGetProgramInfoLog(object, length, nullptr, log.data());
        // Deleted only after the log has been read, since the log goes with the object.
        gl.glDeleteProgram(object);
    } else {
        gl.glGetShaderInfoLog(object, length, nullptr, log.data());
        gl.glDeleteShader(object);
    }
    // Cuts the string at the first NUL, so the padding doesn't end up in the error text.
    log.resize(std::strlen(log.c_str()));
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) {
        log.pop_back();
    }
    return std::unexpected(GpuError{
        std::string(program ? "tovrel-present program: " : "tovrel-present shader: ") + log});
}

std::expected<GLuint, GpuError> compile(QOpenGLFunctions_3_3_Core& gl, GLenum kind,
                                        const char* source) {
    const GLuint shader = gl.glCreateShader(kind);
    // The null length array tells GL that the source ends at its NUL.
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    // On success the caller owns the shader; on failure it has already been deleted.
    return checked(gl, shader, false);
}

std::expected<GLuint, GpuError> link(QOpenGLFunctions_3_3_Core& gl) {
    auto vertex = compile(gl, GL_VERTEX_SHADER, VERTEX_SHADER);
    if (!vertex) {
        return std::unexpected(vertex.error());
    }
    auto fragment = compile(gl, GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (!fragment) {
        // The vertex shader compiled, but no program owns it yet, so it has to be deleted by hand
        // on this path.
        gl.glDeleteShader(*vertex);
        return std::unexpected(fragment.error());
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, *vertex);
    gl.glAttachShader(program, *fragment);
    gl.glLinkProgram(program);
    // The program keeps what it needs; the shaders go once it is linked.
    gl.glDetachShader(program, *vertex);
    gl.glDetachShader(program, *fragment);
    gl.glDeleteShader(*vertex);
    gl.glDeleteShader(*fragment);
    // The link status and log belong to the program, so they can still be read after the shaders
    // are gone.
    return checked(gl, program, true);
}

// Errors left by others must not be taken for ours. Bounded: a lost context
// may keep reporting.
void drain_errors(QOpenGLFunctions_3_3_Core& gl) {
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// GL errors raised while drawing, as the surface texts the window knows.
GpuError error_for(GLenum code) {
    // Any code but a lost context, running out of memory included, gives the second text.
    return GpuError{code == GL_CONTEXT_LOST ? "surface lost" : "surface validation"};
}

}  // namespace

Uniforms make_uniforms(const frame::Frame& frame, std::uint8_t look,
                       const scale::Placement& placement) {
    Uniforms uniforms;
    uniforms.width = frame.width;
    uniforms.height = frame.height;
    uniforms.look = look;
    uniforms.picture_w = placement.width;
    uniforms.origin_x = placement.x;
    uniforms.origin_y = placement.y;
    uniforms.picture_h = placement.height;
    const frame::Palette& palette = frame::palette_for(frame.palette_id);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The shader's block declares four-component entries, which std140 places 16 bytes apart.
        // The fourth value fills the slot; the shader reads only the first three.
        uniforms.palette[i] = {palette[i].r, palette[i].g, palette[i].b, 255};
    }
    return uniforms;
}

// A request to be made before the surface exists. Depth and stencil get no bits because draw_to
// uses neither, and the swap interval of 1 ties swaps to the display's refresh. What the driver
// granted is checked in Present::create.
QSurfaceFormat surface_format() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    return format;
}

// Needs a current context and binds the result to it. The GL objects are made here, but the
// textures get their storage with the first frame, when its size is known.
std::expected<Present, GpuError> Present::create() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr || !context->isValid()) {
        return std::unexpected(GpuError{"no current OpenGL context"});
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    if (gl == nullptr || !gl->initializeOpenGLFunctions()) {
        return std::unexpected(GpuError{"OpenGL 3.3 core profile is not available"});
    }
    // With old errors gone, finish() at the end reports only what these calls raised.
    drain_errors(*gl);
    auto program = link(*gl);
    if (!program) {
        return std::unexpected(program.error());
    }
    Present present;
    present.context_ = context;
    present.gl_ = gl;
    // From here on `present` owns the program, so each early return below deletes it through the
    // destructor.
    present.program_ = *program;

    const GLuint block = gl->glGetUniformBlockIndex(*program, "Uniforms");
    GLint block_size = 0;
    if (block != GL_INVALID_INDEX) {
        gl->glGetActiveUniformBlockiv(*program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
    }
    // draw_to copies the Uniforms struct into the buffer byte for byte, so both layouts must have
    // the same size: eight uints are 32 bytes and sixteen uvec4 are 256, together 288. A block
    // that isn't found leaves the size at 0 and fails here too.
    if (block_size != static_cast<GLint>(UNIFORMS_SIZE)) {
        return std::unexpected(GpuError{"tovrel-present uniform block is " +
                                        std::to_string(block_size) + " bytes, expected 288"});
    }
    // Binding point 0 is where draw_to attaches the uniform buffer.
    gl->glUniformBlockBinding(*program, block, 0);
    // glUniform calls act on the program in use, so it must be bound first. The samplers are tied
    // once to texture units 0 and 1, the units draw_to uploads to.
    gl->glUseProgram(*program);
    gl->glUniform1i(gl->glGetUniformLocation(*program, "planes"), 0);
    gl->glUniform1i(gl->glGetUniformLocation(*program, "extra"), 1);
    gl->glUseProgram(0);
    present.target_height_location_ = gl->glGetUniformLocation(*program, "target_height");

    // The core profile refuses to draw without a bound vertex array, even though this one
    // describes no attributes.
    gl->glGenVertexArrays(1, &present.vertex_array_);
    gl->glGenBuffers(1, &present.uniform_buffer_);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, present.uniform_buffer_);
    // Reserves the space only; each draw writes the contents.
    gl->glBufferData(GL_UNIFORM_BUFFER, UNIFORMS_SIZE, nullptr, GL_STREAM_DRAW);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl->glGenTextures(2, present.textures_.data());
    for (GLuint texture : present.textures_) {
        // Integer textures are only complete with nearest filtering and no mipmaps.
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (auto done = present.finish(); !done) {
        return std::unexpected(done.error());
    }
    return present;
}

Present::Present(Present&& other) noexcept {
    *this = std::move(other);
}

Present& Present::operator=(Present&& other) noexcept {
    if (this != &other) {
        // Has to come first: overwriting the names would leave the old objects in the context with
        // nothing to delete them.
        release();
        context_ = std::exchange(other.context_, nullptr);
        // With its function pointer null, `other` deletes nothing when it is destroyed, so each GL
        // object keeps a single owner.
        gl_ = std::exchange(other.gl_, nullptr);
        program_ = std::exchange(other.program_, 0);
        vertex_array_ = std::exchange(other.vertex_array_, 0);
        uniform_buffer_ = std::exchange(other.uniform_buffer_, 0);
        textures_ = std::exchange(other.textures_, {});
        allocated_ = std::exchange(other.allocated_, false);
        // The sizes can simply be copied, as they count only while allocated_ is set.
        texture_width_ = other.texture_width_;
        texture_height_ = other.texture_height_;
        target_height_location_ = other.target_height_location_;
        staging_ = std::move(other.staging_);
    }
    return *this;
}

Present::~Present() {
    release();
}

void Present::release() {
    // Objects can only be deleted in their own context; without it they end with the context.
    if (gl_ != nullptr && QOpenGLContext::currentContext() == context_) {
        // GL ignores the name 0 in these calls, so objects that were not created yet do no harm
        // when create() gives up early.
        gl_->glDeleteTextures(2, textures_.data());
        gl_->glDeleteBuffers(1, &uniform_buffer_);
        gl_->glDeleteVertexArrays(1, &vertex_array_);
        gl_->glDeleteProgram(program_);
    }
    context_ = nullptr;
    // A second release then finds no functions to call and does nothing.
    gl_ = nullptr;
}

// Run before each drawing call. No usable context reads as a lost surface, while a different one
// counts as a validation error, because the object names mean nothing there.
std::expected<void, GpuError> Present::check_context() const {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current == nullptr || !current->isValid()) {
        return std::unexpected(GpuError{"surface lost"});
    }
    if (current != context_) {
        return std::unexpected(GpuError{"surface validation"});
    }
    // Only done once the context is known to be the one that gl_ was made for.
    drain_errors(*gl_);
    // The caller chooses the framebuffer by binding it; here it only has to be complete.
    if (gl_->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return std::unexpected(GpuError{"surface validation"});
    }
    return {};
}

std::expected<void, GpuError> Present::finish() const {
    // Takes a single error. Should more be pending, the next call's drain_errors removes them.
    const GLenum code = gl_->glGetError();
    if (code != GL_NO_ERROR) {
        return std::unexpected(error_for(code));
    }
    return {};
}

// Interleaves up to four planes into one RGBA texture on the active texture unit. A null `a` fills
// the fourth channel with 0. The planes must be of equal length, which draw_to has checked,
// because the count is taken from `r` alone.
void Present::upload(unsigned texture, const frame::Frame& frame, const frame::Bytes& r,
                     const frame::Bytes& g, const frame::Bytes& b, const frame::Bytes* a) {
    const std::size_t pixels = r.size();
    staging_.resize(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        // Pixel 2, for example, fills bytes 8 to 11 of the staging buffer.
        staging_[4 * p] = r[p];
        staging_[4 * p + 1] = g[p];
        staging_[4 * p + 2] = b[p];
        staging_[4 * p + 3] = a != nullptr ? (*a)[p] : 0;
    }
    gl_->glBindTexture(GL_TEXTURE_2D, texture);
    // Existing storage of the right size is overwritten in place; otherwise it is created at the
    // frame's size. The format is an integer one, so the shader gets the bytes themselves and can
    // use them as palette indices.
    if (allocated_) {
        gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA_INTEGER,
                             GL_UNSIGNED_BYTE, staging_.data());
    } else {
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, frame.width, frame.height, 0,
                          GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, staging_.data());
    }
}

std::expected<void, GpuError> Present::draw_to(Target target, const frame::Frame& frame,
                                               std::uint8_t look,
                                               const scale::Placement& placement) {
    if (auto ok = check_context(); !ok) {
        return ok;
    }
    // Widened before multiplying, so the product is computed as a size_t.
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    for (const frame::Bytes* plane : {&frame.index, &frame.luma, &frame.sprite, &frame.sprite_on,
                                      &frame.sprite_luma, &frame.blend, &frame.previous}) {
        // A short plane would make upload read past its end, so all seven are checked before any
        // GL state changes.
        if (plane->size() != pixels) {
            return std::unexpected(GpuError{"frame plane length " + std::to_string(plane->size()) +
                                            ", expected " + std::to_string(pixels)});
        }
    }
    QOpenGLFunctions_3_3_Core& gl = *gl_;
    const Uniforms uniforms = make_uniforms(frame, look, placement);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, UNIFORMS_SIZE, &uniforms);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);

    // Clearing the flag makes both uploads below create new storage at the new size.
    if (allocated_ && (texture_width_ != frame.width || texture_height_ != frame.height)) {
        allocated_ = false;
    }
    // With an unpack buffer left bound, GL would take the staging pointer for an offset into that
    // buffer. The settings after it describe tightly packed rows, which fits an alignment of 4
    // because each pixel has four bytes.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    upload(textures_[0], frame, frame.index, frame.luma, frame.sprite, &frame.sprite_on);
    gl.glActiveTexture(GL_TEXTURE1);
    upload(textures_[1], frame, frame.blend, frame.previous, frame.sprite_luma, nullptr);
    // Set only after both uploads: the flag covers the two textures together, and the second would
    // otherwise update storage it doesn't have yet.
    allocated_ = true;
    texture_width_ = frame.width;
    texture_height_ = frame.height;

    // Covers the whole target, not just the picture; the shader applies the placement and paints
    // the surroundings black.
    gl.glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_CULL_FACE);
    // from_linear has already encoded the mixed colors, so conversion by the framebuffer would
    // brighten them a second time.
    gl.glDisable(GL_FRAMEBUFFER_SRGB);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    gl.glUseProgram(program_);
    // Lets the shader turn GL's rows around: with a height of 600, the topmost fragment has y
    // 599.5 and becomes row 0.
    gl.glUniform1i(target_height_location_, static_cast<GLint>(target.height));
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniform_buffer_);
    gl.glBindVertexArray(vertex_array_);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);

    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // Leaves unit 0 active and both units without a texture, so later code in this context doesn't
    // inherit these bindings.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return finish();
}

std::expected<void, GpuError> Present::clear_surface() {
    if (auto ok = check_context(); !ok) {
        return ok;
    }
    // A scissor box or color mask left by other code would limit the clear to part of the surface
    // or to some channels.
    gl_->glDisable(GL_SCISSOR_TEST);
    gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_->glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    return finish();
}

}  // namespace tovrel::gpu
