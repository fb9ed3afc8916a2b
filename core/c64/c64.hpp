// C64: the Commodore 64 as a session's machine (core/machine).
//
// A thin adapter over c64::machine::Machine's public calls and records,
// which it holds as `hardware`: the frame from run_frame and the beam's
// picture (c64/paint), the keys and joysticks into the CIA's lines, the
// debugger's reads and steps into the memory map and the 6510.
//
//   c64::C64 running;
//   running.hardware.load_roms(kernal, basic, chargen);
//   running.press(c64::RESTORE);                  // the key beside the matrix
//
// Left out: a program waiting for BASIC's prompt, which the session holds
// (the machine takes it once its frames show the prompt).
#pragma once

#include <memory>

#include "core/c64/machine.hpp"
#include "core/machine.hpp"

namespace tovrel::c64 {

// RESTORE, which is wired to the NMI, not to the keyboard matrix: the row
// past the matrix's eight.
inline constexpr script::KeyHold RESTORE{8, 0x01};

// The control port's lines (up, down, left, right, fire in bits 0-4) for
// the directions held (machine::RIGHT … FIRE).
std::uint8_t control_port_bits(std::uint8_t held);

class C64 final : public tovrel::machine::Machine {
  public:
    machine::Machine hardware;

    MachineKind kind() const override { return MachineKind::C64; }
    media::Needs model() const override { return {MachineKind::C64, SpectrumModel::Model48}; }
    bool has_rom() const override { return hardware.roms_loaded; }
    std::expected<void, CoreError> run_frame(frame::Frame& out, stop::Stop* stop,
                                             stop::Ended& ended) override;
    std::expected<void, CoreError> run_silent_frame(stop::Stop* stop,
                                                    stop::Ended& ended) override;
    std::expected<bool, CoreError> run_watched(stop::Stop& stop, stop::Ended& ended) override;
    std::expected<frame::Frame, CoreError> picture() const override;
    std::vector<float>& samples() override { return hardware.samples; }
    void reset() override { hardware.reset(); }
    std::uint64_t cycles() const override { return hardware.cycles(); }
    std::uint64_t clock() const override { return machine::C64_CLOCK; }

    void press(const script::KeyHold& key) override { hold(key, true); }
    void release(const script::KeyHold& key) override { hold(key, false); }
    void release_all() override { hardware.map.keys.fill(0); }
    void joystick(std::uint8_t held) override;
    void apply(const tovrel::machine::Options& options) override {
        joystick_port = options.joystick_port;
    }

    // A PRG (or the P00 and T64 that hold one) at once, or a disk into drive
    // 8 with LOAD"*",8,1 and RUN typed.
    std::expected<void, CoreError> load(const media::Medium& medium) override;
    std::expected<void, CoreError> insert(const media::Medium& medium) override;
    bool loading_silently() const override { return false; }
    bool loading_sound() const override { return false; }
    void set_loading_sound(bool) override {}

    std::uint8_t read(std::uint16_t address) override { return hardware.map.read(address); }
    std::uint8_t peek(std::uint16_t address) override { return hardware.map.peek(address); }
    void write(std::uint16_t address, std::uint8_t value) override {
        hardware.map.write(address, value);
    }
    std::vector<tovrel::machine::Register> registers() const override;
    bool set_register(std::string_view name, std::uint32_t value) override;
    std::expected<std::uint32_t, CoreError> step() override { return hardware.step(); }

  private:
    void hold(const script::KeyHold& key, bool down);
    std::uint8_t joystick_port = 2;
};

}  // namespace tovrel::c64
