#include "app/screenshot.hpp"

#include <png.h>

namespace tovrel::screenshot {

Bytes sharp_rgb(const frame::Frame& frame) {
    const frame::Palette& palette = frame::palette_for(frame.palette_id);
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    Bytes rgb;
    rgb.reserve(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const frame::Rgb colour = palette[frame::sharp_index(frame, i)];
        rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
    }
    return rgb;
}

std::expected<Bytes, std::string> png(const frame::Frame& frame) {
    const Bytes rgb = sharp_rgb(frame);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGB;
    // Written into a buffer of the largest size the file can take, then cut to
    // what was written: one compression pass instead of a sizing pass first.
    Bytes out(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = out.size();
    if (png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
        return std::unexpected(std::string("PNG: ") + image.message);
    }
    out.resize(size);
    return out;
}

}  // namespace tovrel::screenshot
