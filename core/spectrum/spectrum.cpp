/*
 * Passes a session's calls on to the Spectrum hardware and adds what lies between the two: the
 * choice of a watched or a plain frame, the finish of a snapshot load, the fresh start on a new
 * ROM. load() sends each medium to its own reader; the three snapshot kinds then share
 * snapshot_loaded, while a tape goes on to insert(). The state lives in `hardware`, so frames,
 * keys, media and debugger calls act on one machine.
 */
#include "core/spectrum/spectrum.hpp"

#include <array>
#include <utility>

#include "core/spectrum/sna.hpp"
#include "core/spectrum/szx.hpp"
#include "core/spectrum/z80snap.hpp"

namespace tovrel::spectrum {
namespace {

using Field = tovrel::machine::RegisterField<z80::Z80>;

// In the order a debugger lists them.
const std::array<Field, 25> Z80_REGISTERS{{
    {"PC", 16, &z80::Z80::pc},      {"SP", 16, &z80::Z80::sp},     {"A", 8, &z80::Z80::a},
    {"F", 8, &z80::Z80::f},         {"B", 8, &z80::Z80::b},        {"C", 8, &z80::Z80::c},
    {"D", 8, &z80::Z80::d},         {"E", 8, &z80::Z80::e},        {"H", 8, &z80::Z80::h},
    {"L", 8, &z80::Z80::l},         {"IX", 16, &z80::Z80::ix},     {"IY", 16, &z80::Z80::iy},
    {"A'", 8, &z80::Z80::a_alt},    {"F'", 8, &z80::Z80::f_alt},   {"B'", 8, &z80::Z80::b_alt},
    {"C'", 8, &z80::Z80::c_alt},    {"D'", 8, &z80::Z80::d_alt},   {"E'", 8, &z80::Z80::e_alt},
    {"H'", 8, &z80::Z80::h_alt},    {"L'", 8, &z80::Z80::l_alt},   {"I", 8, &z80::Z80::i},
    {"R", 8, &z80::Z80::r},         {"IM", 2, &z80::Z80::im},      {"IFF1", 1, &z80::Z80::iff1},
    {"IFF2", 1, &z80::Z80::iff2},
}};

// After a snapshot: clocked, the snapshot's screen shown until the beam
// draws it, the motor stopped (a tape may be part played).
void snapshot_loaded(machine::Machine& m) {
    // run_frame heeds a stop, and clock() reads the timing, only while has_rom is set, so a
    // snapshot has to set it just as load_rom does.
    m.has_rom = true;
    m.beam = beam::Picture{};
    tape::stop_motor(m);
}

}  // namespace

std::expected<void, CoreError> Spectrum::run_frame(frame::Frame& out, stop::Stop* stop,
                                                   stop::Ended& ended) {
    // `ended` is written only on this path: without a stop, or while has_rom is false, the
    // caller's value stays as it was.
    if (stop != nullptr && hardware.has_rom) {
        auto watched = hardware.run_cpu_frame(*stop);
        if (!watched) {
            return std::unexpected(watched.error());
        }
        ended = *watched;
        return hardware.picture_into(out);
    }
    return hardware.frame_into(out);
}

std::expected<void, CoreError> Spectrum::run_silent_frame(stop::Stop* stop, stop::Ended& ended) {
    hardware.muted = true;
    std::expected<void, CoreError> ran;
    if (stop != nullptr) {
        auto watched = hardware.run_cpu_frame(*stop);
        if (watched) {
            ended = *watched;
        } else {
            // Kept rather than returned here, so that `muted` is cleared below on failure too; an
            // early return would leave it set for later frames.
            ran = std::unexpected(watched.error());
        }
    } else {
        ran = hardware.run_cpu_frame();
    }
    hardware.muted = false;
    return ran;
}

std::expected<bool, CoreError> Spectrum::run_watched(stop::Stop& stop, stop::Ended& ended) {
    auto watched = hardware.run_cpu_frame(stop);
    if (!watched) {
        return std::unexpected(watched.error());
    }
    ended = *watched;
    // True when the run reached the end of the frame, false when it left the machine part way
    // through one.
    return !hardware.mid_frame;
}

std::expected<frame::Frame, CoreError> Spectrum::picture() const {
    return frame::built([&](frame::Frame& out) { return hardware.picture_into(out); });
}

std::uint64_t Spectrum::clock() const {
    return hardware.has_rom ? hardware.timing().clock : 0;
}

void Spectrum::press(const script::KeyHold& key) {
    if (key.row < hardware.ports.rows.size()) {
        // A set bit is a held key, so keys of one row add up: masks 0x01 and 0x04 give 0x05, and
        // releasing 0x01 leaves 0x04.
        hardware.ports.rows[key.row] |= key.mask;
    }
}

void Spectrum::release(const script::KeyHold& key) {
    if (key.row < hardware.ports.rows.size()) {
        hardware.ports.rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
    }
}

void Spectrum::apply(const tovrel::machine::Options& options) {
    // The option's number is cast straight to io::Joystick, so the two numberings must agree.
    hardware.ports.joystick_type = static_cast<io::Joystick>(options.spectrum_joystick);
    hardware.ports.issue_2 = options.issue_2_keyboard;
}

std::expected<void, CoreError> Spectrum::load(const media::Medium& medium) {
    machine::Machine& m = hardware;
    switch (medium.kind) {
    case media::Kind::Rom:
        // An image of ROM_128_SIZE bytes makes the machine a 128K; any other size keeps the model
        // it already is.
        return load_rom(medium.bytes,
                        medium.bytes.size() == media::ROM_128_SIZE || m.ports.has_128);
    case media::Kind::Sna:
        // sna::load checks the size and the paging byte before it changes anything, so a refused
        // file leaves the machine as it was.
        if (auto loaded = sna::load(m.cpu, m.memory, m.ports, medium.bytes); !loaded) {
            return loaded;
        }
        snapshot_loaded(m);
        return {};
    case media::Kind::Z80:
        // medium.z80 must hold a parsed snapshot for this kind, as medium.szx must for the next:
        // both are dereferenced unchecked.
        z80snap::apply(*medium.z80, m.cpu, m.memory, m.ports);
        snapshot_loaded(m);
        return {};
    case media::Kind::Szx:
        szx::apply(*medium.szx, m);
        snapshot_loaded(m);
        return {};
    case media::Kind::Tape: return insert(medium);
    default: return std::unexpected(CoreError::not_running("C64"));
    }
}

std::expected<void, CoreError> Spectrum::load_rom(std::span<const std::uint8_t> image,
                                                  bool model_128) {
    machine::Machine& m = hardware;
    // Comes first, so that a refused image returns before the processor, ports and picture are
    // reset.
    if (auto installed = memory::install_rom(m.memory, image, model_128); !installed) {
        return installed;
    }
    m.cpu = z80::Z80{};
    // Fresh ports also drop the held keys and the settings apply() made, and has_128 with them,
    // which is why it is set only afterwards.
    m.ports = io::Ports{};
    m.ports.has_128 = model_128;
    m.has_rom = true;
    m.stop_frames = 0;
    m.beam = beam::Picture{};
    return {};
}

std::expected<void, CoreError> Spectrum::insert(const media::Medium& medium) {
    if (medium.kind != media::Kind::Tape) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    // Opened before the deck is touched: a file that fails to open leaves the tape already in it
    // alone.
    auto opened = tape::open_tape(medium.bytes, hardware.ports.has_128);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    tape::insert(hardware, std::move(*opened));
    return {};
}

bool Spectrum::loading_silently() const {
    return !hardware.loading_sound && hardware.tape_motor && tape::playing(hardware.tape);
}

std::vector<tovrel::machine::Register> Spectrum::registers() const {
    return tovrel::machine::read_registers<z80::Z80>(hardware.cpu, Z80_REGISTERS);
}

bool Spectrum::set_register(std::string_view name, std::uint32_t value) {
    return tovrel::machine::write_register<z80::Z80>(hardware.cpu, Z80_REGISTERS, name, value);
}

}  // namespace tovrel::spectrum
