#include "core/spectrum/machine.hpp"

#include <algorithm>

#include "core/samples.hpp"
#include "core/spectrum/bus.hpp"
#include "core/spectrum/display.hpp"
#include "core/spectrum/ld_bytes.hpp"
#include "core/spectrum/program.hpp"
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::machine {
namespace {

constexpr float BEEPER_LEVEL = 0.2f;
constexpr float TAPE_LEVEL = 0.3f;

// The tape, the recorder, the motor's clock and the AY moved on by `tstates`
// of slots, and those slots' samples: the beeper as the slots leave it, the
// AY's output before their ticks, the tape's sound at `ear`, the level EAR
// showed before them; `mic` is the MIC level before them. The caller makes
// sure that none of this changes before the last of those slots, so that
// one slot and a stretch of many come out the same. A served load has placed
// the tape itself.
void pass(Machine& m, std::uint32_t tstates, std::uint8_t ear, std::uint8_t mic, bool served) {
    m.motor_watch.clock += tstates;
    if (!served) {
        tape::advance(m.tape, m.tape_motor, tstates);
    }
    m.recorder.advance(tstates, mic);

    // The AY runs at half the CPU clock; an odd T-state waits for the next slot.
    const std::uint32_t halves = m.ay_half + tstates;
    m.ay_half = halves & 1u;
    if (m.muted) {
        m.ports.ay.run(halves / 2);
        return;
    }
    float beeper = m.ports.speaker != 0 ? BEEPER_LEVEL : -BEEPER_LEVEL;
    const float ay = m.ports.ay.level;  // the output before these ticks
    m.ports.ay.run(halves / 2);
    if (m.loading_sound && m.tape_motor && tape::playing(m.tape)) {
        beeper += ear != 0 ? TAPE_LEVEL : -TAPE_LEVEL;
    }
    const float value = std::clamp(ay + beeper, -1.0f, 1.0f);
    m.samples.insert(m.samples.end(), samples::due(m.sample_phase, tstates, m.timing().clock),
                     value);
}

// The first T-state from `from` at which a slot may change what the tape,
// the recorder or the AY give, at most `end`: the slot running over it is
// the last of a stretch. The tape reaches the end of its edge (or a stop
// marker), a block being recorded its closing silence, the AY (when heard)
// the tick at which its output may change. The beeper and the MIC change
// only at port writes.
std::uint32_t horizon(const Machine& m, std::uint32_t from, std::uint32_t end) {
    std::uint64_t until = end;
    if (m.tape_motor && tape::playing(m.tape)) {
        const tape::Edge& edge = m.tape->edges[m.tape->index];
        const std::uint32_t elapsed = m.tape->elapsed;
        const std::uint32_t left =
            edge.stop || edge.duration <= elapsed ? 0 : edge.duration - elapsed;
        until = std::min<std::uint64_t>(until, std::uint64_t{from} + left);
    }
    const tape::Recorder& recorder = m.recorder;
    if (recorder.run != 0 && m.ports.mic == recorder.level) {
        const std::uint32_t left =
            recorder.run < tape::BLOCK_END_SILENCE ? tape::BLOCK_END_SILENCE - recorder.run : 0;
        until = std::min<std::uint64_t>(until, std::uint64_t{from} + left);
    }
    if (!m.muted) {
        // Its output holds while fewer than `quiet` ticks are pending; a
        // tick takes two T-states, less the one already waiting.
        const ay::Ay& chip = m.ports.ay;
        const std::uint64_t ticks = chip.pending < chip.quiet ? chip.quiet - chip.pending : 0;
        const std::uint64_t left = ticks * 2 > m.ay_half ? ticks * 2 - m.ay_half : 0;
        until = std::min<std::uint64_t>(until, std::uint64_t{from} + left);
    }
    return static_cast<std::uint32_t>(until);
}

// The processor's bus in the clocked machine: memory and ports, keeping the
// frame's T-state and adding the ULA's contention to each machine cycle as the
// processor makes it; the beam draws up to each change to what it shows
// before it is made. Memory is contended at 0x4000-0x7FFF and, on the 128K,
// at 0xC000-0xFFFF while an odd bank is there.
// A stretch of slots run as one: from `synced` on, the tape, the recorder,
// the motor's clock, the AY and the samples wait, since nothing they depend
// on changes before the stretch's last slot; they catch up in one pass, or
// before a port write changes what they depend on.
struct Stretch {
    Machine& machine;
    std::uint32_t synced;  // the T-state they have reached
    std::uint8_t ear;      // the EAR level fed at its start
    std::uint8_t mic;      // the MIC level at its start

    void catch_up(std::uint32_t to) {
        if (to > synced) {
            pass(machine, to - synced, ear, mic, false);
            synced = to;
        }
    }
};

// What runs beside the processor: the beam draws up to each change to what
// it shows before it is made; a port write may change the beeper, the MIC or
// the AY from its slot on, so what waits catches up to the slot's start.
struct Side {
    beam::Beam& beam;
    const memory::Memory& memory;
    io::Ports& ports;
    const Timing& timing;
    std::uint8_t flash_phase;
    Stretch& stretch;
    std::uint32_t slot_start = 0;  // the T-state the current slot started at
    bool wrote_port = false;       // the current slot wrote to a port

    void draw_until(std::uint32_t at) {
        beam::draw_until(beam, memory, ports.border, flash_phase, timing, at);
    }
    void writing(std::uint16_t address, std::uint32_t at) {
        if (beam::shows(memory, address)) {
            draw_until(at);
        }
    }
    void port_writing() {
        stretch.catch_up(slot_start);
        wrote_port = true;
    }
    void port_written_at(std::uint32_t at) { draw_until(at); }
};

using Bus = bus::Bus<Side>;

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
    Stretch stretch{*this, tstate, ear, mic};
    Side side{beam, memory, ports, timing(), flash_phase(), stretch, tstate};
    Bus bus{memory, ports, timing(), tstate, bus::slots_of(memory, ports.has_128), side};
    if (cpu.pc == ld_bytes::ENTRY) {
        side.draw_until(tstate);  // a served load may fill the screen at once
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
    pass(*this, t, ear, mic, served);
    return t;
}

std::expected<std::uint32_t, CoreError> Machine::run_stretch(std::uint32_t end) {
    tape::feed_ear(tape, ports);
    Stretch stretch{*this, tstate, ports.ear_level, ports.mic};
    const std::uint32_t until = horizon(*this, tstate, end);
    const std::uint32_t reads = ports.fe_reads;
    Side side{beam, memory, ports, timing(), flash_phase(), stretch, tstate};
    Bus bus{memory, ports, timing(), tstate, bus::slots_of(memory, ports.has_128), side};
    std::uint16_t pc = cpu.pc;
    for (;;) {
        side.slot_start = bus.now;
        pc = cpu.pc;
        if (cpu.halted) {  // the processor fetches its HALT again and again
            bus.fetch(pc);
            z80::detail::count_fetch(cpu);
        } else if (auto stepped = z80::step(cpu, bus, bus); !stepped) {
            stretch.catch_up(side.slot_start);
            tstate = side.slot_start;
            return std::unexpected(stepped.error());
        }
        // A read of port 0xFE is the motor's business, at its own slot; the
        // ROM's loader may be served from the tape.
        if (bus.now >= until || side.wrote_port || ports.fe_reads != reads ||
            cpu.pc == ld_bytes::ENTRY) {
            break;
        }
    }
    // Every slot but the last, then the last one as clocked() finishes it.
    stretch.catch_up(side.slot_start);
    const std::uint32_t t = bus.now - side.slot_start;
    if (ports.fe_reads != reads) {
        motor::on_read(motor_watch, pc, stretch.ear, t);
    }
    pass(*this, t, stretch.ear, stretch.mic, false);
    const std::uint32_t ran = bus.now - tstate;
    tstate = bus.now;
    return ran;
}

std::expected<void, CoreError> Machine::run_cpu_frame(bool slot_by_slot) {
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
    // The rest of the frame in stretches; the ROM's loader slot by slot.
    while (position < model.frame_tstates) {
        if (slot_by_slot || cpu.pc == ld_bytes::ENTRY) {
            if (auto ran = slot(false); !ran) {
                return ran;
            }
        } else if (auto ran = run_stretch(model.frame_tstates); !ran) {
            return std::unexpected(ran.error());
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
