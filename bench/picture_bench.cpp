// Per-frame picture work: both frame builders and the temporal history.
#include <benchmark/benchmark.h>

#include "core/frame.hpp"
#include "core/temporal.hpp"

namespace {

using namespace tovrel;

// Gives a fixed 256x192 picture with a 16-pixel border. The buffer sizes below follow from these
// three numbers and have to change with them.
frame::Content spectrum_screen() {
    frame::Content content;
    content.width = 256;
    content.height = 192;
    content.border_size = 16;
    // One bit per pixel: 256 / 8 = 32 bytes a line, times 192 lines.
    content.bitmap.resize(6144);
    for (std::size_t i = 0; i < content.bitmap.size(); ++i) {
        // The cast keeps the low byte; 37 is odd, so all 256 values occur before the pattern
        // repeats (7 * 37 = 259 gives 3).
        content.bitmap[i] = static_cast<std::uint8_t>(i * 37);
    }
    // One attribute for each bitmap byte, so colours could change on every line; one per 8x8 cell
    // would be 768.
    content.attributes.assign(6144, frame::Attribute{1, 1, 2, 7});
    // A border colour for each line, top and bottom border included: 16 + 192 + 16.
    content.border_lines.assign(224, 5);
    return content;
}

void BM_ComposeSpectrum(benchmark::State& state) {
    const frame::Content content = spectrum_screen();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame::compose(content));
    }
}
BENCHMARK(BM_ComposeSpectrum);

void BM_FrameFromIndexesC64(benchmark::State& state) {
    std::vector<std::uint8_t> picture(64000);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<std::uint8_t>(i % 16);
    }
    // 200 picture lines and 32 border lines above and below make 264.
    const std::vector<std::uint8_t> border(264, 14);
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame::frame_from_indexes(320, 200, 32, border, picture, 1));
    }
}
BENCHMARK(BM_FrameFromIndexesC64);

// Alternating frames, so every pixel takes the full comparison path.
void BM_ApplyHistoryC64(benchmark::State& state) {
    std::vector<frame::Frame> frames;
    for (std::uint8_t shift = 0; shift < 2; ++shift) {
        frame::Frame f = frame::empty_frame(384, 264, 1);
        for (std::size_t i = 0; i < f.index.size(); ++i) {
            // A shift of one changes the value at every position: 0, 1, 2 becomes 1, 2, 0.
            f.index[i] = static_cast<std::uint8_t>((i + shift) % 3);
        }
        frames.push_back(f);
    }
    // Lives across iterations, so each call after the first meets the history left by the other
    // frame.
    temporal::TemporalHistory history;
    std::size_t n = 0;
    for (auto _ : state) {
        frame::Frame& f = frames[n++ % 2];
        benchmark::DoNotOptimize(temporal::apply_history(f, history));
    }
}
BENCHMARK(BM_ApplyHistoryC64);

}  // namespace
