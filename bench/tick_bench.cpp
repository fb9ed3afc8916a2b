// The whole display tick as tovrel-run runs it (the session's tick through
// session::display_tick, the samples handed on and dropped) against the
// processor alone over the same kind of frame: the CPU stepping the
// instructions of a frame with memory, contention and ports (the Spectrum's
// frame interrupt; on the C64 the 6510 with its memory map and I/O and the
// CIAs' interrupts) but no picture, sound or tape (no VIC and no SID). A
// Spectrum 48K with OpenSE BASIC at its prompt; a C64 with the test ROM set
// at READY. Both run side by side, one frame each in turn, from copies of
// the same machine.
// "tick_us" and "cpu_us" are the time per frame of each, "ratio" the first
// over the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <expected>

#include "bench/prompt.hpp"
#include "core/c64/cia.hpp"
#include "core/session.hpp"
#include "core/spectrum/bus.hpp"

namespace {

using tovrel::CoreError;
using tovrel::session::Session;

// One Spectrum frame of the processor alone: the interrupt, then
// instructions (or halt slots) up to the frame's end.
std::expected<void, CoreError> spectrum_processor(tovrel::spectrum::machine::Machine& m) {
    namespace bus = tovrel::spectrum::bus;
    const tovrel::spectrum::ula::Timing& timing = m.timing();
    bus::Bare bare;
    bus::Bus<bus::Bare> on{
        m.memory, m.ports, timing, m.tstate, bus::slots_of(m.memory, m.ports.has_128), bare};
    if (m.cpu.iff1 && !m.cpu.ei_pending && on.now <= timing.interrupt_tstates) {
        tovrel::z80::accept_interrupt(m.cpu, on);
    }
    while (on.now < timing.frame_tstates) {
        if (m.cpu.halted) {
            on.fetch(m.cpu.pc);
            tovrel::z80::detail::count_fetch(m.cpu);
        } else if (auto t = tovrel::z80::step(m.cpu, on, on); !t) {
            return std::unexpected(t.error());
        }
    }
    m.tstate = on.now - timing.frame_tstates;
    return {};
}

// One C64 frame of the processor alone: 6510 steps for a frame's cycles,
// the CIAs run beside it and raise its interrupt.
std::expected<void, CoreError> c64_processor(tovrel::c64::machine::Machine& m) {
    std::uint32_t cycles = 0;
    while (cycles < tovrel::c64::machine::C64_FRAME_CYCLES) {
        auto t = tovrel::c64::cpu::step(m.cpu, m.map);
        if (!t) {
            return std::unexpected(t.error());
        }
        cycles += *t;
        m.map.run_cias(*t);
        m.cpu.irq_pending = tovrel::c64::cia::interrupt(m.map.cia1);
    }
    return {};
}

// Runs `processor` on `machine` beside the session's ticks, frame by frame.
template <class Machine, class Processor>
void tick_against_processor(benchmark::State& state, Session& session, Machine machine,
                            Processor processor) {
    using Clock = std::chrono::steady_clock;
    Clock::duration ticks{};
    Clock::duration alone{};
    for (auto _ : state) {
        const auto started = Clock::now();
        auto ticked = tovrel::session::display_tick(
            session, {}, [](const tovrel::frame::Frame&, std::vector<float>&, bool) {});
        const auto ticked_at = Clock::now();
        auto ran = processor(machine);
        const auto ran_at = Clock::now();
        if (!ticked || !ran) {
            state.SkipWithError("a frame failed");
            break;
        }
        ticks += ticked_at - started;
        alone += ran_at - ticked_at;
    }
    const double frames = static_cast<double>(state.iterations());
    const auto micros = [frames](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / frames;
    };
    state.counters["tick_us"] = micros(ticks);
    state.counters["cpu_us"] = micros(alone);
    state.counters["ratio"] =
        alone.count() > 0 ? static_cast<double>(ticks.count()) / static_cast<double>(alone.count())
                          : 0.0;
}

void BM_SpectrumTickAgainstProcessor(benchmark::State& state) {
    if (auto session = tovrel::bench::spectrum_at_prompt(state)) {
        tick_against_processor(state, *session, *session->spectrum(), spectrum_processor);
    }
}
BENCHMARK(BM_SpectrumTickAgainstProcessor)->Unit(benchmark::kMicrosecond);

void BM_C64TickAgainstProcessor(benchmark::State& state) {
    if (auto session = tovrel::bench::c64_at_ready(state)) {
        tick_against_processor(state, *session, *session->c64(), c64_processor);
    }
}
BENCHMARK(BM_C64TickAgainstProcessor)->Unit(benchmark::kMicrosecond);

}  // namespace
