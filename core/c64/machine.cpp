#include "core/c64/machine.hpp"

#include <algorithm>

#include "core/c64/cia.hpp"
#include "core/c64/lag.hpp"
#include "core/c64/sid.hpp"
#include "core/c64/vic/chip.hpp"
#include "core/c64/vic/quiet.hpp"
#include "core/samples.hpp"

namespace tovrel::c64::machine {
namespace {

static_assert(board::MAINS_CYCLES == C64_CLOCK / 50);

// Where BASIC keeps the end of a loaded program.
constexpr std::uint16_t BASIC_END_POINTERS[] = {0x2D, 0x2F, 0x31, 0xAE};
constexpr std::uint8_t RUN_RETURN[] = {0x52, 0x55, 0x4E, 0x0D};

void feed_keyboard(board::Board& board, std::vector<std::uint8_t>& typing) {
    std::uint8_t& count = board.ram[KEYBOARD_COUNT];
    const std::size_t room = count < KEYBOARD_CAPACITY ? KEYBOARD_CAPACITY - count : 0;
    const std::size_t taken = std::min(room, typing.size());
    std::copy_n(typing.begin(), taken, board.ram.begin() + KEYBOARD_BUFFER + count);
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
    std::copy(kernal.begin(), kernal.end(), board.kernal_rom.begin());
    std::copy(basic.begin(), basic.end(), board.basic_rom.begin());
    std::copy(chargen.begin(), chargen.end(), board.char_rom.begin());
    board.vic[vic::MEMORY] = 0x14;
    board.vic[vic::BORDER] = 0x0E;
    board.vic[vic::BACKGROUND] = 0x06;
    cpu::reset(cpu, board);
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
    if (load + (file.size() - 2) > board.ram.size()) {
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
    std::copy(file.begin() + 2, file.end(), board.ram.begin() + load);
    if (load == BASIC_PROGRAM_START) {
        // A BASIC program ending at the top of memory leaves the pointers at 0x0000.
        for (const std::uint16_t pointer : BASIC_END_POINTERS) {
            board.store_ram_word(pointer, static_cast<std::uint16_t>(end));
        }
        type(RUN_RETURN);
    } else {
        cpu.pc = static_cast<std::uint16_t>(load);
    }
    return {};
}

void Machine::type(std::span<const std::uint8_t> text) {
    typing.insert(typing.end(), text.begin(), text.end());
    feed_keyboard(board, typing);
}

namespace {

// The samples due at a step's end, from the voices as they stand.
[[gnu::noinline]] void add_samples(Machine& m, std::size_t count) {
    // Silent voices are left to catch up at a register access or the
    // frame's end: their samples do not hear them. With the filter at rest
    // too, every sample is 0.
    if (sid::silent(m.board.voices)) {
        if (sid::at_rest(m.board.sid_filter)) {
            for (; count > 0; --count) {
                m.samples.push_back(0.0f);
            }
            return;
        }
    } else {
        m.board.run_sid();
    }
    for (; count > 0; --count) {
        m.samples.push_back(sid::mix(m.board.voices, m.board.sid_filter, m.board.sid));
    }
}

// Machine::retire, inlined into the steps. The 6510 looks at its interrupt
// lines before a step's last cycle: the CIAs run up to there first, and a
// VIC interrupt raised later (`vic_irq_seen` false) waits for the next
// step's end.
[[gnu::always_inline]] inline void retire_step(Machine& m, std::uint32_t cycles,
                                               std::uint32_t ahead, bool vic_irq_seen) {
    board::Board& board = m.board;
    const std::uint32_t rest = cycles - ahead + board.cia_held;
    board.cia_held = 0;
    bool cia_irq = board.cia1_line;
    bool cia_nmi = board.cia2_line;
    if (board.cia_lines_taken && rest == 1) {
        board.cia_lines_taken = false;
        board.run_cias(rest);
    } else {
        board.cia_lines_taken = false;
        board.run_cias(rest - 1);
        cia_irq = cia::interrupt(board.cia1);
        cia_nmi = cia::interrupt(board.cia2);
        board.run_cias(1);
    }
    lag::owe(board.sid_cycles, cycles - ahead);
    // The IRQ line is a level: it drops once the program acknowledges the
    // source, so a handler that acknowledges late is not entered twice.
    m.cpu.irq_pending = cia_irq || (vic_irq_seen && vic::irq_active(board.beam, board.vic));
    // The NMI is taken on the line's falling edge only: while CIA-2 holds it
    // low, RESTORE cannot interrupt again, nor can CIA-2 while RESTORE is held.
    const bool nmi_line_low = cia_nmi || board.restore;
    if (nmi_line_low && !m.nmi_low) {
        m.cpu.nmi_pending = true;
    }
    m.nmi_low = nmi_line_low;
    // Most steps end between two samples: mix only when one is due. Each
    // sample runs the filter for its own period.
    if (cycles < m.cycles_to_sample) {
        m.cycles_to_sample -= cycles;
        m.sample_phase += cycles * SAMPLE_RATE;
        return;
    }
    const auto count = samples::due(m.sample_phase, cycles, C64_CLOCK);
    m.cycles_to_sample = (C64_CLOCK - m.sample_phase + SAMPLE_RATE - 1) / SAMPLE_RATE;
    if (count > 0) {
        add_samples(m, count);
    }
}

// A page crossing and a taken branch add at most two reads to an
// instruction's bus cycles.
constexpr std::uint32_t MOST_EXTRA_CYCLES = 2;

// How a step runs beside the VIC. Beside: the VIC runs with the CPU, cycle
// by cycle, up to the step's last cycle, where the accesses happen; each
// read on the way waits while the VIC holds the bus. Ahead: the VIC is
// quiet through all the step's cycles and is left behind, unless an access
// brings it up. Open: the same, far from a bad line too; the step's cycles
// are counted when it ends, or at its first access that needs their time
// (see Board::settle_step), so most steps never look their opcode up twice.
enum class Timing { Beside, Ahead, Open };

// One step timed as `timing` says, of `bus` (its bus cycles; not looked up
// for Open), then retired.
template <Timing timing>
[[gnu::always_inline]] inline std::expected<std::uint32_t, CoreError> step_timed(
    Machine& m, cpu::BusCycles bus) {
    board::Board& board = m.board;
    vic::Memory memory = board.vic_memory();
    std::uint32_t ahead = 0;  // the cycles before the step's accesses
    if constexpr (timing == Timing::Beside) {
        vic::catch_up(board.vic_behind, board, memory);
        const std::uint32_t before = bus.cycles - 1u;
        const std::uint8_t opcode = board.peek(m.cpu.pc);
        if (!cpu::interrupt_next(m.cpu) && cpu::stores_and_high(cpu::OPCODES[opcode].mnemonic)) {
            // The read before the write waits if the VIC holds the bus.
            ahead = vic::cpu_cycles(board, memory, before - 1, bus.writes);
            const std::uint32_t last_read = vic::cpu_cycles(board, memory, 1, 0);
            board.dma_before_write = last_read > 1;
            ahead += last_read;
        } else {
            ahead = vic::cpu_cycles(board, memory, before, bus.writes);
        }
        if (!((bus.writes >> before) & 1)) {
            ahead += vic::wait_for_bus(board, memory);
        }
        // The CIAs and the SID too: a timer read or a register written sees
        // the time of the access.
        board.run_cias_to_access(ahead, bus);
        lag::owe(board.sid_cycles, ahead);
    } else if constexpr (timing == Timing::Ahead) {
        ahead = board.owe_until_access(bus.cycles, bus.writes);
    } else {
        board.step_pc = m.cpu.pc;
        board.step_interrupt = cpu::interrupt_next(m.cpu);
        board.step_open = true;
    }
    const bool vic_irq_seen = vic::irq_active(board.beam, board.vic);
    const auto cycles = cpu::step(m.cpu, board);
    if constexpr (timing == Timing::Beside) {
        board.dma_before_write = false;
    }
    if (!cycles) {
        board.settle_step();
        return cycles;
    }
    if (timing == Timing::Open && board.step_open) {
        board.step_open = false;
        lag::owe(board.vic_behind.owed, *cycles);
        retire_step(m, *cycles, 0, vic_irq_seen);
        return *cycles;
    }
    if constexpr (timing == Timing::Open) {
        bus.cycles = board.step_bus_cycles;
        ahead = board.step_ahead;
    }
    // After the accesses: the step's last cycle and any extra ones (a page
    // crossing or a taken branch: reads the table did not count), beside
    // the VIC if it is up with the CPU.
    const std::uint32_t extra = *cycles > bus.cycles ? *cycles - bus.cycles : 0;
    std::uint32_t passed = ahead + 1;
    if (board.vic_behind.owed == 0) {
        memory.bank = board.vic_bank();  // the step may have moved it
        vic::clock(board, memory);
        if (extra > 0) {
            passed += vic::cpu_cycles(board, memory, extra, 0);
        }
    } else {
        lag::owe(board.vic_behind.owed, 1);
        if (extra > 0) {
            passed += vic::owe(board.vic_behind, extra, 0);
        }
    }
    retire_step(m, passed, ahead, vic_irq_seen);
    return passed;
}

// What a run's steps do with the VIC: keep it beside the CPU (a step on its
// own), or leave it behind while it is quiet (a frame's run).
enum class Policy { Beside, Lazily };

// One step under `policy`; inlined into each frame loop.
template <Policy policy>
[[gnu::always_inline]] inline std::expected<std::uint32_t, CoreError> step(Machine& m) {
    constexpr std::uint32_t MOST = cpu::MOST_BUS_CYCLES + MOST_EXTRA_CYCLES;
    board::Board& board = m.board;
    const vic::Behind& behind = board.vic_behind;
    if (policy == Policy::Lazily && behind.owed + MOST <= behind.bus_free &&
        vic::known_quiet(behind, MOST)) {
        return step_timed<Timing::Open>(m, {});
    }
    const cpu::BusCycles bus = cpu::next_bus_cycles(m.cpu, board.peek(m.cpu.pc));
    const std::uint32_t most = bus.cycles + MOST_EXTRA_CYCLES;
    if (policy == Policy::Lazily &&
        (vic::known_quiet(behind, most) ||
         vic::quiet_for(board.vic_behind, board.vic, board.beam, board.vic_bank(), most))) {
        return step_timed<Timing::Ahead>(m, bus);
    }
    return step_timed<Timing::Beside>(m, bus);
}

}  // namespace

std::expected<std::uint32_t, CoreError> Machine::step() {
    return c64::machine::step<Policy::Beside>(*this);
}

void Machine::retire(std::uint32_t cycles, std::uint32_t ahead) {
    retire_step(*this, cycles, ahead, true);
}

namespace {

// Machine::run_frame, asking `watch` (stop.hpp) around each step.
template <class Watch>
std::expected<void, CoreError> run_frame_watching(Machine& m, Watch& kept) {
    Watch watch = kept;
    const auto done = [&] { kept = watch; };
    board::Board& board = m.board;
    std::uint32_t steps_left = FRAME_STEP_LIMIT;
    if (!m.typing.empty() && !m.mid_frame) {
        feed_keyboard(board, m.typing);
    }
    m.mid_frame = false;
    const std::uint32_t frame = board.beam.frames;
    // The registers and the sample phase may have been set between frames.
    board.vic_behind.quiet = 0;
    m.cycles_to_sample = 0;
    for (;;) {
        if (watch.before(m.cpu.pc)) {
            break;
        }
        if (m.drive8 && disk::at_load(m.cpu, board)) {
            board.catch_up_vic();
            disk::serve_load(*m.drive8, m.cpu, board);
            m.drive8_served_at = m.cycles();
        }
        // The frame ends in a step run beside the VIC, which leaves it
        // caught up.
        const auto cycles = step<Policy::Lazily>(m);
        if (!cycles) {
            board.catch_up_vic();
            done();
            return std::unexpected(cycles.error());
        }
        const bool met = watch.after(*cycles);
        if (board.beam.frames != frame) {
            board.run_sid();  // the voices as they stand at the frame's end
            done();
            return {};
        }
        if (met) {
            break;
        }
        if (--steps_left == 0) {
            board.catch_up_vic();
            done();
            return std::unexpected(CoreError::step_limit());
        }
    }
    // Ended within the frame: the picture drawn so far, the voices as they stand.
    board.catch_up_vic();
    board.run_sid();
    m.mid_frame = true;
    done();
    return {};
}

}  // namespace

std::expected<void, CoreError> Machine::run_frame() {
    stop::Unwatched unwatched;
    return run_frame_watching(*this, unwatched);
}

std::expected<stop::Ended, CoreError> Machine::run_frame(stop::Stop& stop) {
    return stop::run_watched(stop, board.debug_cartridge, [this](stop::Watch& watch) {
        return run_frame_watching(*this, watch);
    });
}

std::uint64_t Machine::cycles() const {
    return board.cycles();
}

bool at_ready(const Machine& m) {
    const board::Board& board = m.board;
    if (board.ram[KEYBOARD_COUNT] != 0) {
        return false;
    }
    const auto line = static_cast<std::uint16_t>(board.ram_word(CURSOR_LINE) - SCREEN_COLUMNS);
    for (std::size_t i = 0; i < READY_SCREEN_CODES.size(); ++i) {
        if (board.ram[static_cast<std::uint16_t>(line + i)] != READY_SCREEN_CODES[i]) {
            return false;
        }
    }
    return true;
}

void Machine::reset() {
    typing.clear();
    if (roms_loaded) {
        cpu::reset(cpu, board);
    }
}

}  // namespace tovrel::c64::machine
