// Exports: the core as the C functions of the web page's WebAssembly module.
//
// One machine runs at a time, as in the window. The page boots a Spectrum
// with its ROM or a C64 with its three ROMs, opens files through core/media
// (starting the machine a file needs afresh when the running one cannot take
// it), ticks once per display tick and reads the newest picture and the
// tick's samples out of the module's memory. It holds the keys (by position
// or typed symbolically) and the gamepad as the window does, saves and loads
// state files, and keeps a ring of records of the last 30 seconds to rewind
// through.
//
//   const rom = tovrel_alloc(n);   /* copy the bytes to rom */   tovrel_boot_spectrum(rom, n, 0);
//   tovrel_tick(4);                // a display tick, fast loading for at most 4 ms
//   new Uint8Array(memory.buffer, tovrel_rgba(), 4 * tovrel_width() * tovrel_height());
//   const size = tovrel_state_save();  /* the file at tovrel_state_data() */
//   tovrel_rewind(60);                 // a second back
//
// A function that fails returns a negative number; tovrel_error() then holds
// the message. Bytes handed in are the caller's: they are copied here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/gamepad.hpp"
#include "app/keys.hpp"
#include "app/symbolic_typing.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/media.hpp"
#include "core/session.hpp"
#include "core/state.hpp"
#include "core/state_file.hpp"

// The page's clock: performance.now(), in milliseconds.
__attribute__((import_module("tovrel"), import_name("now_ms"))) extern "C" double tovrel_now_ms();

namespace {

using tovrel::MachineKind;
using tovrel::SpectrumModel;
using tovrel::media::Bytes;
namespace media = tovrel::media;
namespace session = tovrel::session;
namespace state = tovrel::state;

// The rewind ring: a record every REWIND_EVERY display ticks, the last 30
// seconds of them. A record is the whole machine uncompressed (some 180 KB
// for a 48K, its picture included), so a quarter second apart the page's
// memory grows to about 35 MB.
constexpr int REWIND_EVERY = 15;
constexpr std::size_t REWIND_RECORDS = 30 * 60 / REWIND_EVERY;

// A host key held: with symbolic typing, the machine's combination for the
// character it typed; otherwise the key by position.
struct Held {
    tovrel::keys::Code code = tovrel::keys::Code::Unidentified;
    std::optional<tovrel::typing::Chord> chord;
};

struct Web {
    // On the heap: a machine is some 90 KB, too much for the stack.
    std::unique_ptr<session::Session> session;
    media::Needs running;
    std::optional<media::Medium> opened;  // a file waiting to go in
    std::string opened_name;
    Bytes rgba;                            // the newest picture, 4 bytes a pixel
    Bytes planes;                          // the same frame for the looks' shader
    std::vector<float> samples;            // the last tick's sound to be heard
    std::vector<Held> held;                // host keys down, in the order pressed
    bool symbolic = false;                 // keys type the character they show
    tovrel::gamepad::Directions pad;       // what the gamepad holds
    Bytes state_file;                      // the last state saved
    std::deque<state::Record> rewind;      // oldest first
    int since_record = 0;                  // display ticks since the newest record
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

bool host_shift(const Web& w) {
    using tovrel::keys::Code;
    return std::ranges::any_of(w.held, [](const Held& held) {
        return held.code == Code::ShiftLeft || held.code == Code::ShiftRight;
    });
}

// The machine's keyboard matrix from the host keys held.
void apply_keys(Web& w) {
    using tovrel::typing::Shift;
    if (!w.session) {
        return;
    }
    const bool shift = host_shift(w);
    // Typing symbolically, the host's Shift keys press nothing themselves.
    const auto pressing = [&](const Held& held) {
        return !(w.symbolic && tovrel::symbolic_typing::only_shifts(held.code));
    };
    // The keys held now, in place of those before, on the running machine's matrix.
    tovrel::machine::Machine& running = w.session->machine();
    running.release_all();
    const auto hold_at = [&](unsigned row, unsigned column) {
        running.press({static_cast<std::uint8_t>(row & 7u),
                       static_cast<std::uint8_t>(1u << (column & 7u))});
    };
    if (running.kind() == tovrel::MachineKind::Spectrum) {
        const auto hold = [&](tovrel::keys::SpectrumKey key) { hold_at(key.row, key.bit); };
        for (const Held& held : w.held | std::views::filter(pressing)) {
            if (held.chord) {
                hold({held.chord->row, held.chord->column});
                if (held.chord->shift != Shift::None) {
                    hold(held.chord->shift == Shift::Caps ? tovrel::keys::CAPS_SHIFT
                                                          : tovrel::keys::SYMBOL_SHIFT);
                }
            } else if (auto combo =
                           tovrel::keys::spectrum_combo(held.code, {shift, w.symbolic, false})) {
                hold(tovrel::keys::CAPS_SHIFT);
                hold(*combo);
            } else if (auto key = tovrel::keys::spectrum_key(held.code)) {
                hold(*key);
            }
        }
    } else {
        const auto hold = [&](tovrel::keys::C64Key key) { hold_at(key.row, key.column); };
        for (const Held& held : w.held | std::views::filter(pressing)) {
            if (held.chord) {
                hold({held.chord->row, held.chord->column});
                if (held.chord->shift != Shift::None) {
                    hold(tovrel::keys::C64_LEFT_SHIFT);
                }
            } else if (auto function = tovrel::keys::c64_function_key(held.code)) {
                hold(function->key);
                if (function->shifted) {
                    hold(tovrel::keys::C64_LEFT_SHIFT);
                }
            } else if (auto key = tovrel::keys::c64_key(held.code)) {
                hold(*key);
            }
        }
    }
}

// The gamepad's directions on the emulated joystick.
void apply_joystick(Web& w) {
    if (!w.session) {
        return;
    }
    // The Spectrum's interface as the state has it; the C64's control port 2.
    w.session->machine().joystick(tovrel::gamepad::kempston_bits(w.pad));
}

// A machine started, reset or given a state: the rewind ring starts afresh,
// and the keys and gamepad held go on holding.
void run_afresh(Web& w) {
    w.rewind.clear();
    w.since_record = 0;
    apply_keys(w);
    apply_joystick(w);
}

// The running machine's state as the rewind ring's newest record, the
// oldest's storage reused once the ring is full.
void take_record(Web& w) {
    state::Record record;
    if (w.rewind.size() >= REWIND_RECORDS) {
        record = std::move(w.rewind.front());
        w.rewind.pop_front();
    }
    state::update(*w.session, record);
    w.rewind.push_back(std::move(record));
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
    run_afresh(w);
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
    run_afresh(w);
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
    run_afresh(w);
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
    apply_joystick(w);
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
    if (++w.since_record >= REWIND_EVERY) {
        w.since_record = 0;
        take_record(w);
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
// keys with SHIFT for the even ones. With symbolic typing (tovrel_symbolic)
// a key that typed the character `typed` (a code point, 0 for none) holds
// the machine's combination for it, chosen as it goes down, and the host's
// Shift keys press nothing. The machine's matrix is set from every key held,
// so a key let go never leaves another's half down.
void WEB_EXPORT(tovrel_key)(const char* name, std::size_t name_size, int down,
                            std::uint32_t typed) {
    using tovrel::keys::Code;
    const std::string_view wanted(name, name_size);
    Code code = Code::Unidentified;
    for (unsigned c = 1; c <= static_cast<unsigned>(Code::ContextMenu); ++c) {
        if (tovrel::keys::code_name(static_cast<Code>(c)) == wanted) {
            code = static_cast<Code>(c);
        }
    }
    Web& w = web();
    std::erase_if(w.held, [&](const Held& held) { return held.code == code; });
    if (down != 0 && code != Code::Unidentified) {
        Held held{code, std::nullopt};
        if (w.symbolic && w.session && !tovrel::symbolic_typing::only_shifts(code)) {
            const bool combined =
                w.session->machine().kind() == tovrel::MachineKind::Spectrum &&
                tovrel::keys::spectrum_combo(code, {host_shift(w), true, false}).has_value();
            if (!combined) {
                held.chord =
                    tovrel::symbolic_typing::chord_for(w.session->machine().kind(), code, typed);
            }
        }
        w.held.push_back(held);
    }
    apply_keys(w);
}

// Symbolic typing on (1) or off (0); the keys held are let go.
void WEB_EXPORT(tovrel_symbolic)(int on) {
    Web& w = web();
    w.symbolic = on != 0;
    w.held.clear();
    apply_keys(w);
}

// The gamepad as the window reads one, by position (the standard mapping's
// buttons as bits: 0 south, 1 east, 12–15 the d-pad's up, down, left,
// right; the left stick from -1 to 1), held as the emulated joystick: the
// Spectrum's Kempston interface, the C64's control port 2. Returns the
// Kempston bits it holds.
int WEB_EXPORT(tovrel_gamepad)(std::uint32_t buttons, double x, double y) {
    const auto pressed = [&](unsigned bit) { return (buttons >> bit & 1u) != 0; };
    const auto axis = [](double value) {
        return static_cast<int>(std::clamp(value, -1.0, 1.0) * 32767);
    };
    Web& w = web();
    w.pad = tovrel::gamepad::directions({pressed(12), pressed(13), pressed(14), pressed(15),
                                         axis(x), axis(y), pressed(0), pressed(1)});
    apply_joystick(w);
    return tovrel::gamepad::kempston_bits(w.pad);
}

// The running machine's state as a state file, as the window saves one:
// returns its size, its bytes at tovrel_state_data().
int WEB_EXPORT(tovrel_state_save)() {
    Web& w = web();
    if (!w.session) {
        return failed("no machine");
    }
    w.state_file = state::to_file(*w.session);
    return static_cast<int>(w.state_file.size());
}

const std::uint8_t* WEB_EXPORT(tovrel_state_data)() {
    return web().state_file.data();
}

// The machine a state file is of, as tovrel_open names one, or why this
// build cannot read it.
int WEB_EXPORT(tovrel_state_machine)(const std::uint8_t* data, std::size_t size) {
    auto header = state::file_header(bytes_at(data, size));
    if (!header) {
        return failed(header.error());
    }
    return header->kind == state::Kind::C64 ? 2 : header->model_128 ? 1 : 0;
}

// A state file put into the running machine (of its kind), which runs on
// from it; returns the machine now running as tovrel_open names one. A
// refused file changes nothing.
int WEB_EXPORT(tovrel_state_load)(const std::uint8_t* data, std::size_t size) {
    Web& w = web();
    if (!w.session) {
        return failed("no machine");
    }
    if (auto loaded = state::load_file(*w.session, bytes_at(data, size)); !loaded) {
        return failed(loaded.error());
    }
    if (const auto running = w.session->machine().model();
        running.machine == MachineKind::Spectrum) {
        w.running.model = running.model;  // the state brings its model, as a snapshot does
    }
    run_afresh(w);
    return w.running.machine == MachineKind::C64             ? 2
           : w.running.model == SpectrumModel::Model128 ? 1
                                                        : 0;
}

// Steps back `ticks` display ticks through the rewind ring, in whole
// records (to its oldest at most): the machine runs on from the record
// reached, and what came after it is forgotten. Returns the display ticks
// stepped back.
int WEB_EXPORT(tovrel_rewind)(int ticks) {
    Web& w = web();
    const std::size_t steps =
        std::min(w.rewind.size(), static_cast<std::size_t>(std::max(ticks, 0) / REWIND_EVERY));
    if (!w.session || steps == 0) {
        return 0;
    }
    if (auto back = state::restore(*w.session, w.rewind[w.rewind.size() - steps]); !back) {
        return failed(back.error());
    }
    w.rewind.resize(w.rewind.size() - steps);
    w.since_record = 0;
    apply_keys(w);
    return static_cast<int>(steps) * REWIND_EVERY;
}

// The display ticks the rewind ring reaches back.
int WEB_EXPORT(tovrel_rewind_reach)() {
    const Web& w = web();
    return static_cast<int>(w.rewind.size()) * REWIND_EVERY;
}

void WEB_EXPORT(tovrel_reset)() {
    if (web().session) {
        web().session->reset();
        run_afresh(web());
    }
}

}  // extern "C"
