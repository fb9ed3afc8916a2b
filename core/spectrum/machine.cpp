#include "core/spectrum/machine.hpp"

#include <algorithm>

#include "core/samples.hpp"
#include "core/spectrum/bus.hpp"
#include "core/spectrum/display.hpp"
#include "core/spectrum/ld_bytes.hpp"
#include "core/spectrum/program.hpp"
#include "core/spectrum/ula.hpp"
#include "core/stop.hpp"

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
    beam::Picture& beam;
    const memory::Memory& memory;
    io::Ports& ports;
    const Timing& timing;
    std::uint8_t flash_phase;
    Stretch& stretch;
    std::optional<std::uint8_t>& debug_out;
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
    void port_writing(std::uint16_t port, std::uint8_t value) {
        stretch.catch_up(slot_start);
        wrote_port = true;
        if (port == stop::DEBUG_PORT) {
            debug_out = value;
        }
    }
    void port_written_at(std::uint32_t at) {
        beam::draw_until_port(beam, memory, ports.border, flash_phase, timing, at);
    }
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
    tape::reset(*this);
    beam = beam::Picture{};
}

std::expected<std::uint32_t, CoreError> Machine::clocked(bool take_interrupt) {
    tape::feed_ear(tape, ports);
    const std::uint8_t ear = ports.ear_level;
    const std::uint8_t mic = ports.mic;

    std::uint32_t t = 0;
    bool served = false;  // the ROM loader's call answered from the tape's block
    Stretch stretch{*this, tstate, ear, mic};
    Side side{beam, memory, ports, timing(), flash_phase(), stretch, debug_out, tstate};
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

namespace {

// Machine::run_stretch, ending it too before an instruction `watch.at` names.
template <class Watch>
std::expected<std::uint32_t, CoreError> stretch_watching(Machine& m, std::uint32_t end,
                                                         const Watch& kept) {
    const Watch watch = kept;  // at hand through the loop
    tape::feed_ear(m.tape, m.ports);
    Stretch stretch{m, m.tstate, m.ports.ear_level, m.ports.mic};
    const std::uint32_t until = horizon(m, m.tstate, end);
    const std::uint32_t reads = m.ports.fe_reads;
    Side side{m.beam,          m.memory, m.ports,     m.timing(),
              m.flash_phase(), stretch,  m.debug_out, m.tstate};
    Bus bus{m.memory, m.ports, m.timing(), m.tstate, bus::slots_of(m.memory, m.ports.has_128),
            side};
    z80::Z80& cpu = m.cpu;
    std::uint16_t pc = cpu.pc;
    for (;;) {
        side.slot_start = bus.now;
        pc = cpu.pc;
        if (cpu.halted) {  // the processor fetches its HALT again and again
            bus.fetch(pc);
            z80::detail::count_fetch(cpu);
        } else if (auto stepped = z80::step(cpu, bus, bus); !stepped) {
            stretch.catch_up(side.slot_start);
            m.tstate = side.slot_start;
            return std::unexpected(stepped.error());
        }
        // A read of port 0xFE is the motor's business, at its own slot; the
        // ROM's loader may be served from the tape.
        if (bus.now >= until || side.wrote_port || m.ports.fe_reads != reads ||
            cpu.pc == ld_bytes::ENTRY || watch.at(cpu.pc)) {
            break;
        }
    }
    // Every slot but the last, then the last one as clocked() finishes it.
    stretch.catch_up(side.slot_start);
    const std::uint32_t t = bus.now - side.slot_start;
    if (m.ports.fe_reads != reads) {
        motor::on_read(m.motor_watch, pc, stretch.ear, t);
    }
    pass(m, t, stretch.ear, stretch.mic, false);
    const std::uint32_t ran = bus.now - m.tstate;
    m.tstate = bus.now;
    return ran;
}

// The cycles a stretch may run: it ends with the instruction that reaches
// the watch's last cycle, or the frame's.
std::uint32_t stretch_end(const stop::Unwatched&, std::uint32_t frame_end, std::uint32_t) {
    return frame_end;
}
std::uint32_t stretch_end(const stop::Watch& watch, std::uint32_t frame_end,
                          std::uint32_t position) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frame_end, std::uint64_t{position} + watch.left));
}

// Machine::run_cpu_frame, watching around each slot and stretch; false when
// the watch ended the frame early, the beam then drawn up to that point.
template <class Watch>
std::expected<bool, CoreError> frame_watching(Machine& m, bool slot_by_slot, Watch& kept) {
    Watch watch = kept;   // at hand through the frame, left in `kept` at its end
    m.ports.ay.settle();  // the chip's fields may have been set from outside
    if (!m.mid_frame) {
        m.samples.clear();
        // The vertical sync at the frame's start counts the flash frames.
        m.flash_frames = static_cast<std::uint8_t>((m.flash_frames + 1) & 31);
    }
    m.mid_frame = false;
    const Timing& model = m.timing();
    const z80::Z80& cpu = m.cpu;

    std::uint32_t& position = m.tstate;
    const auto slot = [&](bool take_interrupt) {
        auto t = m.clocked(take_interrupt);
        if (t) {
            position += *t;
        }
        return t;
    };
    // Ended early: the picture drawn so far, the chip as it stands.
    const auto stopped = [&] {
        kept = watch;
        m.mid_frame = true;
        beam::draw_until(m.beam, m.memory, m.ports.border, m.flash_phase(), model, position);
        m.ports.ay.settle();
        return false;
    };

    // The frame interrupt; one that finds interrupts disabled is lost. Straight
    // after EI it waits for the next instruction, which sees it if its last
    // T-state starts while the signal lasts.
    while (cpu.iff1 && cpu.ei_pending && position < model.interrupt_tstates) {
        if (watch.before(cpu.pc)) {
            return stopped();
        }
        const auto t = slot(false);
        if (!t) {
            return std::unexpected(t.error());
        }
        if (watch.after(*t)) {
            return stopped();
        }
    }
    if (cpu.iff1 && !cpu.ei_pending && position <= model.interrupt_tstates) {
        const auto t = slot(true);
        if (!t) {
            return std::unexpected(t.error());
        }
        if (watch.after(*t)) {
            return stopped();
        }
    }
    // The rest of the frame in stretches; the ROM's loader slot by slot.
    while (position < model.frame_tstates) {
        if (watch.before(cpu.pc)) {
            return stopped();
        }
        const auto t =
            slot_by_slot || cpu.pc == ld_bytes::ENTRY
                ? slot(false)
                : stretch_watching(m, stretch_end(watch, model.frame_tstates, position), watch);
        if (!t) {
            return std::unexpected(t.error());
        }
        if (watch.after(*t)) {
            return stopped();
        }
    }
    kept = watch;
    beam::end_frame(m.beam, m.memory, m.ports.border, m.flash_phase());
    position -= model.frame_tstates;
    ++m.frames;
    tape::end_frame(m, m.ports.fe_reads);
    m.ports.ay.settle();  // the chip's fields hold the frame's end
    return true;
}

}  // namespace

std::expected<std::uint32_t, CoreError> Machine::run_stretch(std::uint32_t end) {
    return stretch_watching(*this, end, stop::Unwatched{});
}

std::expected<void, CoreError> Machine::run_cpu_frame(bool slot_by_slot) {
    stop::Unwatched unwatched;
    if (auto ran = frame_watching(*this, slot_by_slot, unwatched); !ran) {
        return std::unexpected(ran.error());
    }
    return {};
}

std::expected<stop::Ended, CoreError> Machine::run_cpu_frame(stop::Stop& stop) {
    return stop::run_watched(stop, debug_out, [this](stop::Watch& watch) {
        return frame_watching(*this, false, watch);
    });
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
