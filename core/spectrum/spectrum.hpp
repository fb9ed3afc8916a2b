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
// It is its own tape deck (machine::TapeDeck): the deck's buttons move the
// tape in `hardware`, the recorder is the one SAVE writes to.
#pragma once

#include "core/machine.hpp"
#include "core/spectrum/machine.hpp"

namespace tovrel::spectrum {

// The ROM for the model asked, as a machine's ROM set.
tovrel::machine::Roms roms(std::span<const std::uint8_t> rom, bool model_128);

class Spectrum final : public tovrel::machine::Machine, public tovrel::machine::TapeDeck {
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
    std::expected<void, CoreError> load_roms(const tovrel::machine::Roms& roms) override;
    script::Script load_prompt() const override;
    std::expected<void, CoreError> insert(const media::Medium& medium) override;
    bool loading_silently() const override;
    bool loading_sound() const override { return hardware.loading_sound; }
    void set_loading_sound(bool on) override { hardware.loading_sound = on; }
    tovrel::machine::TapeDeck* tape_deck() override { return this; }
    const tovrel::machine::TapeDeck* tape_deck() const override { return this; }
    std::expected<tovrel::machine::Bytes, CoreError> save(media::Kind format) const override;

    void control(tovrel::machine::DeckControl control) override;
    void go_to_block(std::size_t block) override;
    void continue_tape() override { tape::resume(hardware.tape); }
    const std::optional<tape::Playback>& tape() const override { return hardware.tape; }
    bool tape_motor() const override { return hardware.tape_motor; }
    const tape::Recorder& recorder() const override { return hardware.recorder; }
    std::optional<std::expected<tovrel::machine::Bytes, std::string_view>> take_tap() override;
    bool tap_fits() const override { return hardware.recorder.fits_tap(); }
    std::optional<tovrel::machine::Bytes> tap_bytes() const override {
        return hardware.recorder.tap_bytes();
    }
    std::optional<tovrel::machine::Bytes> tzx_bytes() const override {
        return hardware.recorder.tzx_bytes();
    }
    std::optional<tovrel::machine::Bytes> pzx_bytes() const override {
        return hardware.recorder.pzx_bytes();
    }
    void clear_recording() override { hardware.recorder = {}; }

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
