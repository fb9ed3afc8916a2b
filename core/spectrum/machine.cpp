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

// The processor's bus in the clocked machine: memory and ports, keeping the
// frame's T-state and adding the ULA's contention to each machine cycle as the
// processor makes it; the beam draws up to each change to what it shows
// before it is made. Memory is contended at 0x4000-0x7FFF and, on the 128K,
// at 0xC000-0xFFFF while an odd bank is there.
struct Bus {
    memory::Memory& memory;
    io::Ports& ports;
    const Timing& timing;
    std::uint32_t now;         // the T-state in the frame
    unsigned contended_slots;  // bit k: the 16 KB slot k is contended
    beam::Beam& beam;
    std::uint8_t flash_phase;

    static unsigned slots_of(const memory::Memory& memory, bool model_128) {
        return 0b0010u | (model_128 && (memory.bank & 1u) != 0 ? 0b1000u : 0u);
    }
    bool contended(std::uint16_t address) const {
        return ((contended_slots >> (address >> 14)) & 1u) != 0;
    }
    void contend(std::uint16_t address) {
        if (contended(address)) {
            now += ula::contention(timing, now);
        }
    }

    std::uint8_t fetch(std::uint16_t address) {
        contend(address);
        now += 4;
        return memory.read(address);
    }
    std::uint8_t read(std::uint16_t address) {
        contend(address);
        now += 3;
        return memory.read(address);
    }
    // The data is on the bus from the cycle's third T-state.
    void write(std::uint16_t address, std::uint8_t value) {
        contend(address);
        if (beam::shows(memory, address)) {
            draw_until(now + 2);
        }
        now += 3;
        memory.write(address, value);
    }
    // The picture up to T-state `at`, before something it shows changes.
    void draw_until(std::uint32_t at) {
        beam::draw_until(beam, memory, ports.border, flash_phase, timing, at);
    }
    // Internal cycles: each T-state is contended on its own.
    void idle(std::uint16_t address, unsigned tstates) {
        if (!contended(address)) {
            now += tstates;
            return;
        }
        for (unsigned i = 0; i < tstates; ++i) {
            now += ula::contention(timing, now) + 1;
        }
    }
    void wait(unsigned tstates) { now += tstates; }

    // An I/O cycle of 4 T-states; `access` runs at its third, given that
    // T-state. A port whose high byte addresses contended memory is
    // contended like memory in each T-state (or, for the ULA's own even
    // ports, in the first and then for the rest); an even port otherwise
    // from the second T-state on; an odd one not at all.
    template <class Access>
    void io_cycle(std::uint16_t port, Access access) {
        const bool high = contended(port);
        const bool ula = (port & 1u) == 0;
        if (high) {
            now += ula::contention(timing, now);
        }
        now += 1;
        if (high || ula) {
            now += ula::contention(timing, now);
        }
        access(now + 1);
        if (high && !ula) {
            now += 1;
            now += ula::contention(timing, now) + 1;
            now += ula::contention(timing, now) + 1;
        } else {
            now += 3;
        }
    }
    // A port no device answers reads the byte the ULA fetches at that moment.
    std::uint8_t input(std::uint16_t port) {
        std::uint8_t value = 0xFF;
        io_cycle(port, [&](std::uint32_t at) {
            value = ports.attached(port)
                        ? ports.input(port)
                        : ula::floating_bus(memory, timing.first_fetch, timing.line_tstates, at);
        });
        return value;
    }
    // Any OUT may change the border or the screen bank.
    void output(std::uint16_t port, std::uint8_t value, Bus&) {
        io_cycle(port, [&](std::uint32_t at) {
            draw_until(at);
            ports.output(port, value, memory);
        });
        contended_slots = slots_of(memory, ports.has_128);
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
    Bus bus{memory, ports,        timing(), tstate, Bus::slots_of(memory, ports.has_128),
            beam,   flash_phase()};
    if (cpu.pc == ld_bytes::ENTRY) {
        bus.draw_until(tstate);  // a served load may fill the screen at once
    }
    if (take_interrupt) {
        z80::accept_interrupt(cpu, bus);
        t = bus.now - tstate;
    } else if (cpu.halted) {  // the processor fetches its HALT again and again
        bus.fetch(cpu.pc);
        z80::detail::count_fetch(cpu);
        t = bus.now - tstate;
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
        t = bus.now - tstate;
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
