// Exports: the core as the C functions of the web page's WebAssembly module.
//
// One machine runs at a time, as in the window. The page boots a Spectrum
// with its ROM or a C64 with its three ROMs, opens files through core/media
// (starting the machine a file needs afresh when the running one cannot take
// it), ticks once per display tick and reads the newest picture and the
// tick's samples out of the module's memory.
//
//   const rom = tovrel_alloc(n);   /* copy the bytes to rom */   tovrel_boot_spectrum(rom, n, 0);
//   tovrel_tick(4);                // a display tick, fast loading for at most 4 ms
//   new Uint8Array(memory.buffer, tovrel_rgba(), 4 * tovrel_width() * tovrel_height());
//
// A function that fails returns a negative number; tovrel_error() then holds
// the message. Bytes handed in are the caller's: they are copied here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/keys.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/media.hpp"
#include "core/session.hpp"

// The page's clock: performance.now(), in milliseconds.
__attribute__((import_module("tovrel"), import_name("now_ms"))) extern "C" double tovrel_now_ms();

namespace {

using tovrel::MachineKind;
using tovrel::SpectrumModel;
using tovrel::media::Bytes;
namespace media = tovrel::media;
namespace session = tovrel::session;

struct Web {
    // On the heap: a machine is some 90 KB, too much for the stack.
    std::unique_ptr<session::Session> session;
    media::Needs running;
    std::optional<media::Medium> opened;  // a file waiting to go in
    std::string opened_name;
    Bytes rgba;                            // the newest picture, 4 bytes a pixel
    Bytes planes;                          // the same frame for the looks' shader
    std::vector<float> samples;            // the last tick's sound to be heard
    std::vector<tovrel::keys::Code> held;  // host keys down, in the order pressed
    std::string error;
};

Web& web() {
    static Web state;
    return state;
}

int failed(std::string message) {
    web().error = std::move(message);
    return -1;
}

int failed(const tovrel::CoreError& error) {
    return failed(tovrel::to_string(error));
}

std::span<const std::uint8_t> bytes_at(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

void paint_rgba(const tovrel::frame::Frame& frame) {
    const auto& palette = tovrel::frame::palette_for(frame.palette_id);
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    Bytes& out = web().rgba;
    out.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const tovrel::frame::Rgb colour = palette[tovrel::frame::sharp_index(frame, i)];
        out[4 * i] = colour.r;
        out[4 * i + 1] = colour.g;
        out[4 * i + 2] = colour.b;
        out[4 * i + 3] = 255;
    }
}

}  // namespace

// One of the module's exports, under the function's own name.
#define WEB_EXPORT(name) __attribute__((export_name(#name))) name

extern "C" {

std::uint8_t* WEB_EXPORT(tovrel_alloc)(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

void WEB_EXPORT(tovrel_free)(std::uint8_t* data) {
    std::free(data);
}

const char* WEB_EXPORT(tovrel_error)() {
    return web().error.c_str();
}

// A Spectrum started afresh with the ROM: 16 KB for a 48K, 32 KB (or a first
// half, when `model_128`) for a 128K.
int WEB_EXPORT(tovrel_boot_spectrum)(const std::uint8_t* rom, std::size_t size, int model_128) {
    // Built in place from create's result: no copy of it passes the stack.
    std::unique_ptr<session::Session> fresh(
        new session::Session(session::Session::create(true)));
    if (auto loaded = fresh->load_rom(bytes_at(rom, size), model_128 != 0); !loaded) {
        return failed(loaded.error());
    }
    Web& w = web();
    w.session = std::move(fresh);
    w.running = {MachineKind::Spectrum,
                 model_128 != 0 ? SpectrumModel::Model128 : SpectrumModel::Model48};
    return 0;
}

int WEB_EXPORT(tovrel_boot_c64)(const std::uint8_t* kernal, std::size_t kernal_size,
                                const std::uint8_t* basic, std::size_t basic_size,
                                const std::uint8_t* chargen, std::size_t chargen_size) {
    std::unique_ptr<session::Session> fresh(
        new session::Session(session::Session::create(true)));
    if (auto loaded =
            fresh->load_c64_roms(bytes_at(kernal, kernal_size), bytes_at(basic, basic_size),
                                 bytes_at(chargen, chargen_size));
        !loaded) {
        return failed(loaded.error());
    }
    Web& w = web();
    w.session = std::move(fresh);
    w.running = {MachineKind::C64, SpectrumModel::Model48};
    return 0;
}

// The file checked and kept until tovrel_load: returns what it needs,
// 0 a Spectrum 48K, 1 a Spectrum 128K, 2 a C64.
int WEB_EXPORT(tovrel_open)(const char* name, std::size_t name_size, const std::uint8_t* data,
                            std::size_t size) {
    const std::string_view file_name(name, name_size);
    const auto bytes = bytes_at(data, size);
    const auto kind = media::kind_of(file_name, bytes);
    if (!kind) {
        return failed(media::unknown_kind(file_name));
    }
    auto medium = media::open(*kind, Bytes(bytes.begin(), bytes.end()));
    if (!medium) {
        return failed(std::string(file_name) + ": " + tovrel::to_string(medium.error()));
    }
    Web& w = web();
    const media::Needs needs = media::needs(*medium, w.running);
    w.opened = std::move(*medium);
    w.opened_name = file_name;
    return needs.machine == MachineKind::C64 ? 2 : needs.model == SpectrumModel::Model128 ? 1 : 0;
}

// Whether the running machine takes the opened file as it runs; otherwise the
// page boots the machine tovrel_open named first.
int WEB_EXPORT(tovrel_fits)() {
    const Web& w = web();
    return w.session && w.opened && media::fits(*w.opened, w.running) ? 1 : 0;
}

int WEB_EXPORT(tovrel_load)() {
    Web& w = web();
    if (!w.session || !w.opened) {
        return failed("no machine or no file");
    }
    media::Medium medium = std::move(*w.opened);
    w.opened.reset();
    if (auto loaded = media::load(*w.session, std::move(medium)); !loaded) {
        return failed(w.opened_name + ": " + tovrel::to_string(loaded.error()));
    }
    return 0;
}

// One display tick (a 60 Hz one: every sixth repeats a picture), then fast
// loading for at most `budget_ms` of the page's clock. Returns the frames
// fast loading ran.
int WEB_EXPORT(tovrel_tick)(double budget_ms) {
    Web& w = web();
    if (!w.session) {
        return failed("no machine");
    }
    w.samples.clear();
    const tovrel::session::Budget budget{static_cast<std::int64_t>(budget_ms * 1e6), [] {
                                           return static_cast<std::int64_t>(tovrel_now_ms() * 1e6);
                                       }};
    auto ticked = tovrel::session::display_tick(
        *w.session, budget,
        [&](const tovrel::frame::Frame&, std::vector<float>& samples, bool silent) {
            if (!silent) {
                w.samples.swap(samples);
            }
        });
    if (!ticked) {
        return failed(ticked.error());
    }
    return static_cast<int>(ticked->rushed);
}

// The newest picture in the Sharp look, 4 bytes a pixel.
const std::uint8_t* WEB_EXPORT(tovrel_rgba)() {
    Web& w = web();
    if (w.session && w.session->latest) {
        paint_rgba(*w.session->latest);
    }
    return w.rgba.data();
}

// The newest frame's planes for the looks' shader, as the window uploads
// them: 4 bytes a pixel of index, luma, sprite, sprite_on, then 4 bytes a
// pixel of blend, previous, sprite_luma, 0; then the frame's palette, 16
// colours of R, G, B.
const std::uint8_t* WEB_EXPORT(tovrel_planes)() {
    Web& w = web();
    if (!w.session || !w.session->latest) {
        return nullptr;
    }
    const tovrel::frame::Frame& frame = *w.session->latest;
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    const auto at = [&](const Bytes& plane, std::size_t i) -> std::uint8_t {
        return i < plane.size() ? plane[i] : 0;
    };
    w.planes.resize(8 * pixels + 48);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* base = &w.planes[4 * i];
        base[0] = at(frame.index, i);
        base[1] = at(frame.luma, i);
        base[2] = at(frame.sprite, i);
        base[3] = at(frame.sprite_on, i);
        std::uint8_t* side = &w.planes[4 * (pixels + i)];
        side[0] = at(frame.blend, i);
        side[1] = at(frame.previous, i);
        side[2] = at(frame.sprite_luma, i);
        side[3] = 0;
    }
    const auto& palette = tovrel::frame::palette_for(frame.palette_id);
    for (std::size_t c = 0; c < 16; ++c) {
        w.planes[8 * pixels + 3 * c] = palette[c].r;
        w.planes[8 * pixels + 3 * c + 1] = palette[c].g;
        w.planes[8 * pixels + 3 * c + 2] = palette[c].b;
    }
    return w.planes.data();
}

int WEB_EXPORT(tovrel_width)() {
    const Web& w = web();
    return w.session && w.session->latest ? w.session->latest->width : 0;
}

int WEB_EXPORT(tovrel_height)() {
    const Web& w = web();
    return w.session && w.session->latest ? w.session->latest->height : 0;
}

// The last tick's samples, mono at 48 kHz.
const float* WEB_EXPORT(tovrel_samples)() {
    return web().samples.data();
}
std::size_t WEB_EXPORT(tovrel_sample_count)() {
    return web().samples.size();
}

// Host keys by their W3C code ("KeyA", "ShiftLeft", …) as the window maps
// them by position: the Spectrum's keys, its combined keys with CAPS SHIFT
// and the left Shift as CAPS SHIFT; the C64's keys, F1–F8 as its function
// keys with SHIFT for the even ones. The machine's matrix is set from every
// key held, so a key let go never leaves another's half down.
void WEB_EXPORT(tovrel_key)(const char* name, std::size_t name_size, int down) {
    using tovrel::keys::Code;
    const std::string_view wanted(name, name_size);
    Code code = Code::Unidentified;
    for (unsigned c = 1; c <= static_cast<unsigned>(Code::ContextMenu); ++c) {
        if (tovrel::keys::code_name(static_cast<Code>(c)) == wanted) {
            code = static_cast<Code>(c);
        }
    }
    Web& w = web();
    std::erase(w.held, code);
    if (down != 0 && code != Code::Unidentified) {
        w.held.push_back(code);
    }
    if (!w.session) {
        return;
    }
    // The keys held now, in place of those before, on the matrix of the machine running.
    tovrel::machine::Machine& running = w.session->machine();
    running.release_all();
    const auto hold = [&](unsigned row, unsigned column) {
        running.press({static_cast<std::uint8_t>(row & 7u),
                       static_cast<std::uint8_t>(1u << (column & 7u))});
    };
    if (running.kind() == tovrel::MachineKind::Spectrum) {
        const auto hold_key = [&](tovrel::keys::SpectrumKey key) { hold(key.row, key.bit); };
        const bool shift = std::ranges::any_of(
            w.held, [](Code c) { return c == Code::ShiftLeft || c == Code::ShiftRight; });
        for (Code c : w.held) {
            if (auto combo = tovrel::keys::spectrum_combo(c, {shift, false, false})) {
                hold_key(tovrel::keys::CAPS_SHIFT);
                hold_key(*combo);
            } else if (auto key = tovrel::keys::spectrum_key(c)) {
                hold_key(*key);
            }
        }
    } else {
        const auto hold_key = [&](tovrel::keys::C64Key key) { hold(key.row, key.column); };
        for (Code c : w.held) {
            if (auto function = tovrel::keys::c64_function_key(c)) {
                hold_key(function->key);
                if (function->shifted) {
                    hold_key(tovrel::keys::C64_LEFT_SHIFT);
                }
            } else if (auto key = tovrel::keys::c64_key(c)) {
                hold_key(*key);
            }
        }
    }
}

void WEB_EXPORT(tovrel_reset)() {
    if (web().session) {
        web().session->reset();
    }
}

}  // extern "C"
