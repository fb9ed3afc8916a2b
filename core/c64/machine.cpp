#include "core/c64/machine.hpp"

#include <algorithm>

#include "core/c64/cia.hpp"
#include "core/c64/sid.hpp"
#include "core/c64/vic.hpp"
#include "core/samples.hpp"

namespace tovrel::c64::machine {
namespace {

static_assert(board::MAINS_CYCLES == C64_CLOCK / 50);

// Where BASIC keeps the end of a loaded program.
constexpr std::uint16_t BASIC_END_POINTERS[] = {0x2D, 0x2F, 0x31, 0xAE};
constexpr std::uint8_t RUN_RETURN[] = {0x52, 0x55, 0x4E, 0x0D};

void feed_keyboard(board::Board& map, std::vector<std::uint8_t>& typing) {
    std::uint8_t& count = map.ram[KEYBOARD_COUNT];
    const std::size_t room = count < KEYBOARD_CAPACITY ? KEYBOARD_CAPACITY - count : 0;
    const std::size_t taken = std::min(room, typing.size());
    std::copy_n(typing.begin(), taken, map.ram.begin() + KEYBOARD_BUFFER + count);
    count = static_cast<std::uint8_t>(count + taken);
    typing.erase(typing.begin(), typing.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace

std::expected<void, CoreError> Machine::load_roms(std::span<const std::uint8_t> kernal,
                                                  std::span<const std::uint8_t> basic,
                                                  std::span<const std::uint8_t> chargen) {
    if (kernal.size() != board::KERNAL_SIZE) {
        return std::unexpected(CoreError::unsupported_image("kernal", kernal.size()));
    }
    if (basic.size() != board::BASIC_SIZE) {
        return std::unexpected(CoreError::unsupported_image("basic", basic.size()));
    }
    if (chargen.size() != board::CHARGEN_SIZE) {
        return std::unexpected(CoreError::unsupported_image("chargen", chargen.size()));
    }
    std::copy(kernal.begin(), kernal.end(), map.kernal_rom.begin());
    std::copy(basic.begin(), basic.end(), map.basic_rom.begin());
    std::copy(chargen.begin(), chargen.end(), map.char_rom.begin());
    map.vic[vic::MEMORY] = 0x14;
    map.vic[vic::BORDER] = 0x0E;
    map.vic[vic::BACKGROUND] = 0x06;
    cpu::reset(cpu, map);
    roms_loaded = true;
    return {};
}

std::expected<void, CoreError> Machine::check_prg(std::span<const std::uint8_t> file) const {
    if (!roms_loaded) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    if (file.size() < 3) {
        return std::unexpected(CoreError::unsupported_image("prg", file.size()));
    }
    const std::uint32_t load = file[0] | (file[1] << 8);
    if (load + (file.size() - 2) > map.ram.size()) {
        return std::unexpected(CoreError::unsupported("prg", 0x01));
    }
    return {};
}

std::expected<void, CoreError> Machine::load_prg(std::span<const std::uint8_t> file) {
    if (auto fits = check_prg(file); !fits) {
        return fits;
    }
    const std::uint32_t load = file[0] | (file[1] << 8);
    const std::uint64_t end = load + (file.size() - 2);
    std::copy(file.begin() + 2, file.end(), map.ram.begin() + load);
    if (load == BASIC_PROGRAM_START) {
        // A BASIC program ending at the top of memory leaves the pointers at 0x0000.
        for (const std::uint16_t pointer : BASIC_END_POINTERS) {
            map.store_ram_word(pointer, static_cast<std::uint16_t>(end));
        }
        type(RUN_RETURN);
    } else {
        cpu.pc = static_cast<std::uint16_t>(load);
    }
    return {};
}

void Machine::type(std::span<const std::uint8_t> text) {
    typing.insert(typing.end(), text.begin(), text.end());
    feed_keyboard(map, typing);
}

namespace {

// The samples due at a step's end, from the voices as they stand.
[[gnu::noinline]] void add_samples(Machine& m, std::size_t count) {
    // Silent voices are left to catch up at a register access or the
    // frame's end: their samples do not hear them. With the filter at rest
    // too, every sample is 0.
    if (sid::silent(m.map.voices)) {
        if (sid::at_rest(m.map.sid_filter)) {
            for (; count > 0; --count) {
                m.samples.push_back(0.0f);
            }
            return;
        }
    } else {
        m.map.run_sid();
    }
    for (; count > 0; --count) {
        m.samples.push_back(sid::mix(m.map.voices, m.map.sid_filter, m.map.sid));
    }
}

// Machine::retire, inlined into the steps; whether CIA-1's interrupt was
// seen. The 6510 looks at its interrupt lines before a step's last cycle:
// the CIAs run up to there first.
[[gnu::always_inline]] inline bool retire_step(Machine& m, std::uint32_t cycles,
                                               std::uint32_t ahead) {
    board::Board& map = m.map;
    const std::uint32_t rest = cycles - ahead + map.cia_held;
    map.cia_held = 0;
    bool cia_irq = map.cia1_line;
    bool cia_nmi = map.cia2_line;
    if (map.cia_lines_taken && rest == 1) {
        map.cia_lines_taken = false;
        map.run_cias(rest);
    } else {
        map.cia_lines_taken = false;
        map.run_cias(rest - 1);
        cia_irq = cia::interrupt(map.cia1);
        cia_nmi = cia::interrupt(map.cia2);
        map.run_cias(1);
    }
    map.sid_cycles += cycles - ahead;
    // The IRQ line is a level: it drops once the program acknowledges the
    // source, so a handler that acknowledges late is not entered twice.
    m.cpu.irq_pending = cia_irq || vic::irq_active(map.beam, map.vic);
    // The NMI is taken on the line's falling edge only: while CIA-2 holds it
    // low, RESTORE cannot interrupt again, nor can CIA-2 while RESTORE is held.
    const bool nmi_line_low = cia_nmi || map.restore;
    if (nmi_line_low && !m.nmi_low) {
        m.cpu.nmi_pending = true;
    }
    m.nmi_low = nmi_line_low;
    // Most steps end between two samples: mix only when one is due. Each
    // sample runs the filter for its own period.
    if (cycles < m.cycles_to_sample) {
        m.cycles_to_sample -= cycles;
        m.sample_phase += cycles * SAMPLE_RATE;
        return cia_irq;
    }
    const auto count = samples::due(m.sample_phase, cycles, C64_CLOCK);
    m.cycles_to_sample = (C64_CLOCK - m.sample_phase + SAMPLE_RATE - 1) / SAMPLE_RATE;
    if (count > 0) {
        add_samples(m, count);
    }
    return cia_irq;
}

// A page crossing and a taken branch add at most two reads to an
// instruction's bus cycles.
constexpr std::uint32_t MOST_EXTRA_CYCLES = 2;

// One step with the VIC run beside the CPU, cycle by cycle: it runs up to
// the step's last cycle, where the accesses happen; each read on the way
// waits while the VIC holds the bus.
std::expected<std::uint32_t, CoreError> step_beside(Machine& m, cpu::BusCycles bus) {
    board::Board& map = m.map;
    vic::catch_up(map);
    const std::uint32_t before = bus.cycles - 1u;
    std::uint32_t passed = vic::cpu_cycles(map, before, bus.writes);
    if (!((bus.writes >> before) & 1)) {
        passed += vic::wait_for_bus(map);
    }
    // The CIAs and the SID too: a timer read or a register written sees
    // the time of the access.
    map.run_cias_to_access(passed, bus);
    map.sid_cycles += passed;
    const std::uint32_t ahead = passed;
    // The 6510 looks at its IRQ line before an instruction's last cycle: a
    // VIC interrupt raised later waits for the next instruction's end.
    const bool vic_irq_seen = vic::irq_active(map.beam, map.vic);
    const auto cycles = cpu::step(m.cpu, map);
    if (!cycles) {
        return cycles;
    }
    vic::clock(map);
    ++passed;
    // A page crossing or a taken branch: reads the table did not count.
    if (*cycles > bus.cycles) {
        passed += vic::cpu_cycles(map, *cycles - bus.cycles, 0);
    }
    const bool cia_irq_seen = retire_step(m, passed, ahead);
    if (!vic_irq_seen && !cia_irq_seen) {
        m.cpu.irq_pending = false;
    }
    return passed;
}

// The rest of a step run ahead of the VIC after its accesses, `ahead`
// cycles in: its last cycle and any extra ones, then retire. If an access
// brought the VIC up, they run beside it.
std::uint32_t finish_ahead(Machine& m, std::uint32_t cycles, std::uint32_t bus_cycles,
                           std::uint32_t ahead, bool& cia_irq_seen) {
    board::Board& map = m.map;
    const std::uint32_t extra = cycles > bus_cycles ? cycles - bus_cycles : 0;
    std::uint32_t passed = ahead + 1;
    if (map.vic_behind.owed == 0) {
        vic::clock(map);
        if (extra > 0) {
            passed += vic::cpu_cycles(map, extra, 0);
        }
    } else {
        map.vic_behind.owed += 1;
        if (extra > 0) {
            passed += vic::owe(map.vic_behind, extra, 0);
        }
    }
    cia_irq_seen = retire_step(m, passed, ahead);
    return passed;
}

// One step while the VIC is quiet through all its cycles: the VIC is left
// behind, unless an access brings it up.
[[gnu::always_inline]] inline std::expected<std::uint32_t, CoreError> step_ahead(
    Machine& m, cpu::BusCycles bus) {
    board::Board& map = m.map;
    const std::uint32_t ahead = map.owe_until_access(bus.cycles, bus.writes);
    const bool vic_irq_seen = vic::irq_active(map.beam, map.vic);
    const auto cycles = cpu::step(m.cpu, map);
    if (!cycles) {
        return cycles;
    }
    bool cia_irq_seen = false;
    const std::uint32_t passed = finish_ahead(m, *cycles, bus.cycles, ahead, cia_irq_seen);
    if (!vic_irq_seen && !cia_irq_seen) {
        m.cpu.irq_pending = false;
    }
    return passed;
}

// One step while the VIC is quiet and no bad line is near: its cycles are
// counted when it ends, or at its first access that needs their time (see
// Board::settle_step), so most steps never look their opcode up twice.
[[gnu::always_inline]] inline std::expected<std::uint32_t, CoreError> step_open(Machine& m) {
    board::Board& map = m.map;
    map.step_pc = m.cpu.pc;
    map.step_interrupt = cpu::interrupt_next(m.cpu);
    map.step_open = true;
    const bool vic_irq_seen = vic::irq_active(map.beam, map.vic);
    const auto cycles = cpu::step(m.cpu, map);
    if (!cycles) {
        map.settle_step();
        return cycles;
    }
    std::uint32_t passed = *cycles;
    bool cia_irq_seen = false;
    if (map.step_open) {
        map.step_open = false;
        map.vic_behind.owed += passed;
        cia_irq_seen = retire_step(m, passed, 0);
    } else {
        passed = finish_ahead(m, passed, map.step_bus_cycles, map.step_ahead, cia_irq_seen);
    }
    if (!vic_irq_seen && !cia_irq_seen) {
        m.cpu.irq_pending = false;
    }
    return passed;
}

// One step, the VIC left behind while it is quiet; inlined into each frame loop.
[[gnu::always_inline]] inline std::expected<std::uint32_t, CoreError> step_lazily(Machine& m) {
    constexpr std::uint32_t MOST = cpu::MOST_BUS_CYCLES + MOST_EXTRA_CYCLES;
    const vic::Behind& behind = m.map.vic_behind;
    if (behind.owed + MOST <= behind.bus_free && vic::known_quiet(behind, MOST)) {
        return step_open(m);
    }
    const cpu::BusCycles bus = cpu::next_bus_cycles(m.cpu, m.map.peek(m.cpu.pc));
    const std::uint32_t most = bus.cycles + MOST_EXTRA_CYCLES;
    if (vic::known_quiet(m.map.vic_behind, most) || vic::quiet_for(m.map, most)) {
        return step_ahead(m, bus);
    }
    return step_beside(m, bus);
}

}  // namespace

std::expected<std::uint32_t, CoreError> Machine::step() {
    return step_beside(*this, cpu::next_bus_cycles(cpu, map.peek(cpu.pc)));
}

void Machine::retire(std::uint32_t cycles, std::uint32_t ahead) {
    retire_step(*this, cycles, ahead);
}

namespace {

// Machine::run_frame, asking `watch` (stop.hpp) around each step.
template <class Watch>
std::expected<void, CoreError> run_frame_watching(Machine& m, Watch& kept) {
    Watch watch = kept;
    const auto done = [&] { kept = watch; };
    board::Board& map = m.map;
    std::uint32_t steps_left = FRAME_STEP_LIMIT;
    if (!m.typing.empty()) {
        feed_keyboard(map, m.typing);
    }
    const std::uint32_t frame = map.beam.frames;
    // The registers and the sample phase may have been set between frames.
    map.vic_behind.quiet = 0;
    m.cycles_to_sample = 0;
    for (;;) {
        if (watch.before(m.cpu.pc)) {
            break;
        }
        if (m.drive8 && disk::at_load(m.cpu, map)) {
            vic::catch_up(map);
            disk::serve_load(*m.drive8, m.cpu, map);
            m.drive8_served_at = m.cycles();
        }
        // The frame ends in a step run beside the VIC, which leaves it
        // caught up.
        const auto cycles = step_lazily(m);
        if (!cycles) {
            vic::catch_up(map);
            done();
            return std::unexpected(cycles.error());
        }
        const bool met = watch.after(*cycles);
        if (map.beam.frames != frame) {
            map.run_sid();  // the voices as they stand at the frame's end
            done();
            return {};
        }
        if (met) {
            break;
        }
        if (--steps_left == 0) {
            vic::catch_up(map);
            done();
            return std::unexpected(CoreError::step_limit());
        }
    }
    // Ended within the frame: the picture drawn so far, the voices as they stand.
    vic::catch_up(map);
    map.run_sid();
    done();
    return {};
}

}  // namespace

std::expected<void, CoreError> Machine::run_frame() {
    stop::Unwatched unwatched;
    return run_frame_watching(*this, unwatched);
}

std::expected<stop::Ended, CoreError> Machine::run_frame(stop::Stop& stop) {
    return stop::run_watched(stop, map.debug_cartridge, [this](stop::Watch& watch) {
        return run_frame_watching(*this, watch);
    });
}

std::uint64_t Machine::cycles() const {
    const vic::Beam& beam = map.beam;
    return std::uint64_t{beam.frames} * C64_FRAME_CYCLES + beam.line * LINE_CYCLES +
           (beam.cycle - 1u) + map.vic_behind.owed;
}

bool at_ready(const Machine& m) {
    const board::Board& map = m.map;
    if (map.ram[KEYBOARD_COUNT] != 0) {
        return false;
    }
    const auto line = static_cast<std::uint16_t>(map.ram_word(CURSOR_LINE) - SCREEN_COLUMNS);
    for (std::size_t i = 0; i < READY_SCREEN_CODES.size(); ++i) {
        if (map.ram[static_cast<std::uint16_t>(line + i)] != READY_SCREEN_CODES[i]) {
            return false;
        }
    }
    return true;
}

void Machine::reset() {
    typing.clear();
    if (roms_loaded) {
        cpu::reset(cpu, map);
    }
}

}  // namespace tovrel::c64::machine
