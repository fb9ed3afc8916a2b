/*
 * Turns a session's calls into work on `hardware`. A frame is run first and painted from the
 * machine's state afterwards, and an error from the run goes back to the caller before any
 * painting. Held keys and directions become matrix cells and line bits in hardware.map, which the
 * board consults when a program reads CIA-1's ports. Programs are loaded as PRG bytes, disks go
 * into drive 8.
 */
#include "core/c64/c64.hpp"

#include <array>

#include "core/c64/archive.hpp"
#include "core/c64/paint.hpp"

namespace tovrel::c64 {
namespace {

using Field = tovrel::machine::RegisterField<cpu::Cpu6510>;

// Both registers() and set_register() work from this table, so an entry added here reaches both.
const std::array<Field, 6> CPU_REGISTERS{{
    {"PC", 16, &cpu::Cpu6510::pc},
    {"A", 8, &cpu::Cpu6510::a},
    {"X", 8, &cpu::Cpu6510::x},
    {"Y", 8, &cpu::Cpu6510::y},
    {"SP", 8, &cpu::Cpu6510::sp},
    {"P", 8, &cpu::Cpu6510::p},
}};

// What a C64 user types to start a disk's first program.
constexpr std::uint8_t DISK_START[] = {'L', 'O', 'A', 'D',  '"', '*', '"', ',',
                                       '8', ',', '1', '\r', 'R', 'U', 'N', '\r'};

}  // namespace

// Translates flag by flag, so the session's own bit order does not matter: UP with FIRE gives 0x01
// | 0x10 = 0x11.
std::uint8_t control_port_bits(std::uint8_t held) {
    const std::pair<std::uint8_t, std::uint8_t> lines[] = {
        {tovrel::machine::UP, 0x01},    {tovrel::machine::DOWN, 0x02},
        {tovrel::machine::LEFT, 0x04},  {tovrel::machine::RIGHT, 0x08},
        {tovrel::machine::FIRE, 0x10},
    };
    std::uint8_t bits = 0;
    for (const auto& [direction, line] : lines) {
        if ((held & direction) != 0) {
            bits |= line;
        }
    }
    return bits;
}

std::expected<void, CoreError> C64::run_frame(frame::Frame& out, stop::Stop* stop,
                                              stop::Ended& ended) {
    if (auto ran = run_silent_frame(stop, ended); !ran) {
        return ran;
    }
    return paint::frame_into(out, hardware);
}

// `ended` is written only after a successful run with a stop; otherwise the caller's value stays.
std::expected<void, CoreError> C64::run_silent_frame(stop::Stop* stop, stop::Ended& ended) {
    if (stop == nullptr) {
        return hardware.run_frame();
    }
    auto watched = hardware.run_frame(*stop);
    if (!watched) {
        return std::unexpected(watched.error());
    }
    ended = *watched;
    return {};
}

std::expected<bool, CoreError> C64::run_watched(stop::Stop& stop, stop::Ended& ended) {
    const std::uint32_t frame = hardware.map.beam.frames;
    auto watched = hardware.run_frame(stop);
    if (!watched) {
        return std::unexpected(watched.error());
    }
    ended = *watched;
    // A stop can end the run partway through a frame, so a changed frame counter is what tells
    // that one was completed.
    return hardware.map.beam.frames != frame;
}

std::expected<frame::Frame, CoreError> C64::picture() const {
    return paint::frame(hardware);
}

void C64::hold(const script::KeyHold& key, bool down) {
    // Tested before the matrix loop, whose row < 8 check would drop RESTORE's row 8.
    if (key.row == RESTORE.row) {
        hardware.map.restore = down;
        return;
    }
    for (unsigned column = 0; column < 8; ++column) {
        if ((key.mask >> column & 1u) != 0 && key.row < 8) {
            hardware.map.keys[8u * key.row + column] = down ? 1 : 0;
        }
    }
}

void C64::joystick(std::uint8_t held) {
    const std::uint8_t bits = control_port_bits(held);
    // Both ports are written on each call, so the one not in use is released; any joystick_port
    // but 1 means port 2.
    hardware.map.joystick1 = joystick_port == 1 ? bits : 0;
    hardware.map.joystick2 = joystick_port == 1 ? 0 : bits;
}

std::expected<void, CoreError> C64::load(const media::Medium& medium) {
    switch (medium.kind) {
    case media::Kind::Prg:
    case media::Kind::T64: return hardware.load_prg(archive::unwrap_p00(medium.bytes));
    case media::Kind::D64:
        // The disk goes in before the typing, so a refused medium leaves no LOAD command behind.
        if (auto inserted = insert(medium); !inserted) {
            return inserted;
        }
        hardware.type(DISK_START);
        return {};
    default: return std::unexpected(CoreError::not_running("Spectrum"));
    }
}

std::expected<void, CoreError> C64::insert(const media::Medium& medium) {
    if (medium.kind != media::Kind::D64 || !medium.disk) {
        return std::unexpected(CoreError::not_running("Spectrum"));
    }
    hardware.drive8 = *medium.disk;
    return {};
}

std::vector<tovrel::machine::Register> C64::registers() const {
    return tovrel::machine::read_registers<cpu::Cpu6510>(hardware.cpu, CPU_REGISTERS);
}

bool C64::set_register(std::string_view name, std::uint32_t value) {
    return tovrel::machine::write_register<cpu::Cpu6510>(hardware.cpu, CPU_REGISTERS, name, value);
}

}  // namespace tovrel::c64
