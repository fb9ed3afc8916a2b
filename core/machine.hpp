// Machine: what a session asks of the computer it runs, whichever it is.
//
// Every machine (core/spectrum/spectrum, core/c64/c64) implements it over its
// own records; the session, the media dispatch and the front ends reach a
// machine only through it. Calls are per frame or per action, never per
// cycle, so the emulation's inner loops stay the machines' own.
//
//   machine::Machine& running = session.machine();
//   running.press({row, mask});                    // a key of its matrix
//   running.joystick(machine::UP | machine::FIRE);
//   auto stepped = running.step();                  // the debugger's one instruction
//
// A key is a row of the machine's keyboard matrix and the key bits in it, as
// in script::KeyHold: the Spectrum's half-row and its bits, the C64's port B
// row and 1 << its port A column. Left out: the tape deck and the recorder,
// which only the Spectrum has (the session serves those).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/media.hpp"
#include "core/script.hpp"
#include "core/stop.hpp"

namespace tovrel::machine {

// The joystick's directions and fire button, one bit each.
inline constexpr std::uint8_t RIGHT = 0x01;
inline constexpr std::uint8_t LEFT = 0x02;
inline constexpr std::uint8_t DOWN = 0x04;
inline constexpr std::uint8_t UP = 0x08;
inline constexpr std::uint8_t FIRE = 0x10;

// The settings a machine takes from its front end, each machine the ones
// that concern it.
struct Options {
    std::uint8_t spectrum_joystick = 0;  // spectrum::io::Joystick: the interface
    std::uint8_t joystick_port = 2;      // the C64's control port for the joystick
    bool issue_2_keyboard = false;       // the 48K's keyboard issue
};

// A processor register for a debugger: its name, its width in bits and its value.
struct Register {
    std::string_view name;
    std::uint8_t bits = 8;
    std::uint32_t value = 0;

    friend bool operator==(const Register&, const Register&) = default;
};

// A processor's registers as one table: each register's name, width and the
// field that holds it. A machine's registers() and set_register() both read
// the table.
template <class Cpu>
struct RegisterField {
    std::string_view name;
    std::uint8_t bits;
    std::variant<std::uint16_t Cpu::*, std::uint8_t Cpu::*, bool Cpu::*> field;
};

template <class Cpu>
std::vector<Register> read_registers(const Cpu& cpu, std::span<const RegisterField<Cpu>> table) {
    std::vector<Register> out;
    out.reserve(table.size());
    for (const auto& entry : table) {
        const auto value = std::visit(
            [&](auto member) { return static_cast<std::uint32_t>(cpu.*member); }, entry.field);
        out.push_back({entry.name, entry.bits, value});
    }
    return out;
}

// The register of that name set to `value`, cut to its width; false when
// the table has no such name.
template <class Cpu>
bool write_register(Cpu& cpu, std::span<const RegisterField<Cpu>> table, std::string_view name,
                    std::uint32_t value) {
    for (const auto& entry : table) {
        if (entry.name != name) {
            continue;
        }
        const std::uint32_t cut = value & ((1u << entry.bits) - 1u);
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(cpu.*member)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    cpu.*member = cut != 0;
                } else {
                    cpu.*member = static_cast<Field>(cut);
                }
            },
            entry.field);
        return true;
    }
    return false;
}

class Machine {
  public:
    virtual ~Machine() = default;

    virtual MachineKind kind() const = 0;
    // The machine and the model it runs as (the C64's is Model48).
    virtual media::Needs model() const = 0;
    // Whether it runs its own ROM (the Spectrum without one runs its start
    // program, which keeps no time).
    virtual bool has_rom() const = 0;

    // One emulated frame into `out`; with `stop`, every step watches it and
    // the first condition met ends the frame there, kept in `ended`.
    virtual std::expected<void, CoreError> run_frame(frame::Frame& out, stop::Stop* stop,
                                                     stop::Ended& ended) = 0;
    // A frame's emulation without its picture and its sound: the fast-loading
    // frames while loading_silently.
    virtual std::expected<void, CoreError> run_silent_frame(stop::Stop* stop,
                                                            stop::Ended& ended) = 0;
    // The frame's emulation with its sound but not its picture, ended early
    // by `stop` (kept in `ended`); a frame a stop ended is resumed where it
    // stood. True when the frame has run to its end.
    virtual std::expected<bool, CoreError> run_watched(stop::Stop& stop, stop::Ended& ended) = 0;
    // The picture as it stands.
    virtual std::expected<frame::Frame, CoreError> picture() const = 0;
    // The audio of the frames run since the samples were last cleared.
    virtual std::vector<float>& samples() = 0;
    // As from the reset button: the media stay in.
    virtual void reset() = 0;
    // The machine's clock: cycles run, and cycles a second (0 without a ROM).
    virtual std::uint64_t cycles() const = 0;
    virtual std::uint64_t clock() const = 0;

    virtual void press(const script::KeyHold& key) = 0;
    virtual void release(const script::KeyHold& key) = 0;
    virtual void release_all() = 0;
    // The directions and fire held (RIGHT … FIRE), in place of those before.
    virtual void joystick(std::uint8_t held) = 0;
    virtual void apply(const Options& options) = 0;

    // The medium as a user loads it (a snapshot's state, a tape in the deck,
    // a C64 program once BASIC waits for it); refused: the machine as it was.
    virtual std::expected<void, CoreError> load(const media::Medium& medium) = 0;
    // The tape or disk in place of the one there, nothing reset or typed.
    virtual std::expected<void, CoreError> insert(const media::Medium& medium) = 0;
    // Whether a tape plays with the loading sound off: its samples are not
    // for the speaker, and fast loading runs.
    virtual bool loading_silently() const = 0;
    virtual bool loading_sound() const = 0;
    virtual void set_loading_sound(bool on) = 0;

    // For a debugger: memory as the processor sees it (read may touch the
    // chips, as the processor's read would; peek never does), its registers,
    // and one instruction run.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual std::uint8_t peek(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::vector<Register> registers() const = 0;
    // False for a name the processor does not have.
    virtual bool set_register(std::string_view name, std::uint32_t value) = 0;
    // The cycles the instruction took.
    virtual std::expected<std::uint32_t, CoreError> step() = 0;
};

// One frame of a key script typed into `keyboard`: the keys `held` for the
// last step let go, then the step at `cursor` held and the cursor moved on;
// past the script's end the cursor is cleared and nothing is held. Without a
// cursor nothing happens. The session types the tape's load command so, the
// headless runner the text it is asked to type.
inline void type_step(const script::Script& script, std::optional<std::size_t>& cursor,
                      script::Step& held, Machine& keyboard) {
    if (!cursor) {
        return;
    }
    for (const auto& key : held) {
        keyboard.release(key);
    }
    held.clear();
    if (*cursor < script.size()) {
        held = script[*cursor];
        for (const auto& key : held) {
            keyboard.press(key);
        }
        ++*cursor;
    } else {
        cursor.reset();
    }
}

}  // namespace tovrel::machine
