// Spectrum: the Spectrum 48K and 128K as a session's machine (core/machine).
//
// A thin adapter over spectrum::machine::Machine, which it holds as
// `hardware`: the frame, the picture and the sound come from the machine's
// own calls, the keys and the joystick go into its ports, the media into its
// memory and its tape deck, the debugger's reads and steps into its memory
// and its Z80.
//
//   spectrum::Spectrum running;                  // no ROM: the start program
//   running.load(medium);                         // a ROM, snapshot or tape
//
// Left out: the deck's buttons and the recorder, which the session serves
// from `hardware` directly.
#pragma once

#include "core/machine.hpp"
#include "core/spectrum/machine.hpp"

namespace tovrel::spectrum {

class Spectrum final : public tovrel::machine::Machine {
  public:
    machine::Machine hardware = machine::Machine::create();

    MachineKind kind() const override { return MachineKind::Spectrum; }
    media::Needs model() const override {
        return {MachineKind::Spectrum, hardware.ports.has_128 ? SpectrumModel::Model128
                                                              : SpectrumModel::Model48};
    }
    bool has_rom() const override { return hardware.has_rom; }
    std::expected<void, CoreError> run_frame(frame::Frame& out, stop::Stop* stop,
                                             stop::Ended& ended) override;
    std::expected<void, CoreError> run_silent_frame(stop::Stop* stop,
                                                    stop::Ended& ended) override;
    std::expected<bool, CoreError> run_watched(stop::Stop& stop, stop::Ended& ended) override;
    std::expected<frame::Frame, CoreError> picture() const override;
    std::vector<float>& samples() override { return hardware.samples; }
    void reset() override { hardware.reset(); }
    std::uint64_t cycles() const override { return hardware.tstates(); }
    std::uint64_t clock() const override;

    void press(const script::KeyHold& key) override;
    void release(const script::KeyHold& key) override;
    void release_all() override { hardware.ports.rows.fill(0); }
    void joystick(std::uint8_t held) override { hardware.ports.joystick = held; }
    void apply(const tovrel::machine::Options& options) override;

    std::expected<void, CoreError> load(const media::Medium& medium) override;
    // A ROM for the model asked (a 16 KB one may run as the 128K's), the
    // machine started afresh on it.
    std::expected<void, CoreError> load_rom(std::span<const std::uint8_t> image, bool model_128);
    std::expected<void, CoreError> insert(const media::Medium& medium) override;
    bool loading_silently() const override;
    bool loading_sound() const override { return hardware.loading_sound; }
    void set_loading_sound(bool on) override { hardware.loading_sound = on; }

    std::uint8_t read(std::uint16_t address) override { return hardware.memory.read(address); }
    std::uint8_t peek(std::uint16_t address) override {
        return hardware.memory.read(address);
    }
    void write(std::uint16_t address, std::uint8_t value) override {
        hardware.memory.write(address, value);
    }
    std::vector<tovrel::machine::Register> registers() const override;
    bool set_register(std::string_view name, std::uint32_t value) override;
    // One instruction as the frame runs it, at the T-state the machine is
    // at; an interrupt due is left to the frame.
    std::expected<std::uint32_t, CoreError> step() override { return hardware.clocked(false); }
};

}  // namespace tovrel::spectrum
