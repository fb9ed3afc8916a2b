#include "core/spectrum/machine.hpp"

#include <algorithm>

#include "core/samples.hpp"
#include "core/spectrum/display.hpp"
#include "core/spectrum/ld_bytes.hpp"
#include "core/spectrum/program.hpp"
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::machine {
namespace {

constexpr float BEEPER_LEVEL = 0.2f;
constexpr float TAPE_LEVEL = 0.3f;

// Memory and ports as the processor sees them in the machine: a port no
// device answers reads what the ULA is fetching in the I/O cycle's third
// T-state; the beam draws up to each change to what it shows before it.
struct Bus {
    io::Ports& ports;
    memory::Memory& memory;
    beam::Beam& beam;
    const Timing& timing;
    std::uint32_t start;  // the instruction's first T-state in the frame
    std::uint16_t pc;     // and its address
    std::uint8_t flash_phase;

    std::uint8_t read(std::uint16_t address) const { return memory.read(address); }
    void write(std::uint16_t address, std::uint8_t value) {
        screen_write(address, 0);
        memory.write(address, value);
    }
    // A memory write `offset` T-states into the instruction: one into the
    // shown screen lets the beam draw up to it first.
    void screen_write(std::uint16_t address, std::uint32_t offset) {
        if (beam::shows(memory, address)) {
            draw_to(offset);
        }
    }
    // The picture up to `offset` T-states into the instruction.
    void draw_to(std::uint32_t offset) {
        beam::draw_until(beam, memory, ports.border, flash_phase, timing, start + offset);
    }

    // T-states from the instruction's start to its read: IN A,(n) reads at
    // 9, IN r,(C) at 10, the block inputs at 11.
    std::uint32_t read_offset() const {
        if (memory.read(pc) != 0xED) {
            return 9;
        }
        return (memory.read(static_cast<std::uint16_t>(pc + 1)) & 0xC7) == 0x40 ? 10 : 11;
    }
    // And to its write: OUT (n),A at 8, OUT (C),r at 9, the block outputs at 10.
    std::uint32_t write_offset() const {
        if (memory.read(pc) != 0xED) {
            return 8;
        }
        return (memory.read(static_cast<std::uint16_t>(pc + 1)) & 0xC7) == 0x41 ? 9 : 10;
    }
    std::uint8_t input(std::uint16_t port) {
        if (ports.attached(port)) {
            return ports.input(port);
        }
        return ula::floating_bus(memory, timing.first_fetch, timing.line_tstates,
                                 start + read_offset());
    }
    // Any OUT may change the border or the screen bank.
    void output(std::uint16_t port, std::uint8_t value, Bus& /*memory*/) {
        draw_to(write_offset());
        ports.output(port, value, memory);
    }
};

}  // namespace

Machine Machine::create() {
    Machine machine;
    program::load(machine.memory);
    machine.cpu.pc = program::START;
    return machine;
}

void Machine::reset() {
    if (!has_rom) {
        *this = create();
        return;
    }
    ports.paging_locked = false;
    ports.border = 0;
    ports.speaker = 0;
    ports.mic = 0;
    cpu = z80::Z80{};
    if (memory.paged) {
        memory::reset_paging(memory);
    }
    tape::eject_if_started(tape);
    tape_motor = false;
    stop_frames = 0;
    motor_watch = motor::watching(tape);
    beam = beam::Beam{};
}

std::expected<std::uint32_t, CoreError> Machine::clocked(bool take_interrupt) {
    tape::feed_ear(tape, ports);
    const std::uint8_t ear = ports.ear_level;
    const std::uint8_t mic = ports.mic;

    std::uint32_t t = 0;
    bool served = false;  // the ROM loader's call answered from the tape's block
    Bus bus{ports, memory, beam, timing(), tstate, cpu.pc, flash_phase()};
    if (cpu.pc == ld_bytes::ENTRY) {
        bus.draw_to(0);  // a served load may fill the screen at once
    }
    if (take_interrupt) {
        t = z80::accept_interrupt(cpu, bus);
    } else if (cpu.halted) {
        t = 4;
    } else if (cpu.pc == ld_bytes::ENTRY && !loading_sound &&
               ld_bytes::serve(cpu, memory, ports, tape, tape_motor)) {
        t = ld_bytes::SERVED_TSTATES;
        served = true;
        motor_watch.loader_called = true;
    } else {
        const std::uint16_t pc = cpu.pc;
        const std::uint32_t reads = ports.fe_reads;
        auto stepped = z80::step(cpu, bus, bus);
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        t = *stepped;
        if (ports.fe_reads != reads) {
            motor::on_read(motor_watch, pc, ear, t);
        }
    }
    motor_watch.clock += t;

    if (!served) {
        tape::advance(tape, tape_motor, t);  // a served call has placed the tape itself
    }
    recorder.advance(t, mic);

    // The AY runs at half the CPU clock; an odd T-state waits for the next slot.
    const std::uint32_t halves = ay_half + t;
    ay_half = halves & 1u;
    if (muted) {
        ports.ay.run(halves / 2);
        return t;
    }
    float beeper = ports.speaker != 0 ? BEEPER_LEVEL : -BEEPER_LEVEL;
    const float ay = ports.ay.level;  // the output before this slot's ticks
    ports.ay.run(halves / 2);
    if (loading_sound && tape_motor && tape::playing(tape)) {
        beeper += ear != 0 ? TAPE_LEVEL : -TAPE_LEVEL;
    }
    const float value = std::clamp(ay + beeper, -1.0f, 1.0f);
    samples.insert(samples.end(), samples::due(sample_phase, t, timing().clock), value);
    return t;
}

std::expected<void, CoreError> Machine::run_cpu_frame() {
    ports.ay.settle();  // the chip's fields may have been set from outside
    samples.clear();
    // The vertical sync at the frame's start counts the flash frames.
    flash_frames = static_cast<std::uint8_t>((flash_frames + 1) & 31);
    const Timing& model = timing();

    std::uint32_t& position = tstate;
    const auto slot = [&](bool take_interrupt) -> std::expected<void, CoreError> {
        auto t = clocked(take_interrupt);
        if (!t) {
            return std::unexpected(t.error());
        }
        position += *t;
        return {};
    };

    // The frame interrupt; one that finds interrupts disabled is lost. Straight
    // after EI it waits for the next instruction, which sees it if its last
    // T-state starts while the signal lasts.
    while (cpu.iff1 && cpu.ei_pending && position < model.interrupt_tstates) {
        if (auto ran = slot(false); !ran) {
            return ran;
        }
    }
    if (cpu.iff1 && !cpu.ei_pending && position <= model.interrupt_tstates) {
        if (auto ran = slot(true); !ran) {
            return ran;
        }
    }
    while (position < model.frame_tstates) {
        if (auto ran = slot(false); !ran) {
            return ran;
        }
    }
    beam::end_frame(beam, memory, ports.border, flash_phase());
    position -= model.frame_tstates;
    motor::end_frame(motor_watch, tape_motor, ports.fe_reads, tape);
    tape::end_frame(tape, stop_frames, ports.fe_reads);
    ports.ay.settle();  // the chip's fields hold the frame's end
    return {};
}

std::expected<frame::Frame, CoreError> Machine::frame() {
    return frame::built([&](frame::Frame& out) { return frame_into(out); });
}

std::expected<void, CoreError> Machine::frame_into(frame::Frame& out) {
    if (has_rom) {
        auto ran = run_cpu_frame();
        if (!ran) {
            return std::unexpected(ran.error());
        }
        return picture_into(out);
    }
    if (cpu.halted) {
        cpu.halted = false;
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 1);
    }
    for (std::uint32_t steps = 0; steps < PROGRAM_STEP_LIMIT; ++steps) {
        auto stepped = z80::step(cpu, memory, ports);
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        if (cpu.halted) {
            return display::frame_from_into(out, memory, ports.border);
        }
    }
    return std::unexpected(CoreError::step_limit());
}

std::expected<void, CoreError> Machine::picture_into(frame::Frame& out) const {
    if (beam.complete) {
        return display::frame_from_beam_into(out, beam);
    }
    return display::frame_from_into(out, memory, ports.border, flash_phase());
}

}  // namespace tovrel::spectrum::machine
