// One C64 frame: 19656 cycles of CPU, raster, timer, SID and sprite capture,
// then the paint into a Frame. Target: at most 0.5 ms per frame.
// The parts: the CPU frame alone, the whole paint, the index picture alone
// (the rest of the paint is building the Frame's seven planes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/c64/paint.hpp"

namespace {

using tovrel::c64::machine::Machine;

// A busy KERNAL: timer A and raster interrupts (the handler toggles a SID
// gate so the envelopes keep working), eight sprites on different lines,
// three voices with different waveforms, and a main loop incrementing the
// whole first page of the screen.
std::vector<std::uint8_t> busy_kernal() {
    std::vector<std::uint8_t> rom(8192, 0xEA);
    std::size_t at = 0;
    const auto emit = [&](std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            rom[at++] = b;
        }
    };
    const auto store = [&](std::uint8_t value, std::uint16_t address) {
        emit({0xA9, value, 0x8D, static_cast<std::uint8_t>(address),
              static_cast<std::uint8_t>(address >> 8)});  // LDA #value; STA address
    };
    emit({0x78, 0xA2, 0xFF, 0x9A});  // SEI; LDX #$FF; TXS
    store(0x25, 0xDC04);             // timer A latch $4025, interrupts on, started
    store(0x40, 0xDC05);
    store(0x81, 0xDC0D);
    store(0x11, 0xDC0E);
    store(0x80, 0xD012);  // raster interrupt at line 128
    store(0x01, 0xD01A);
    store(0xFF, 0xD015);  // all sprites on
    // Sprite data at $0340 (pointer 13): LDA #$AA; LDX #62; STA $0340,X; DEX; BPL
    emit({0xA9, 0xAA, 0xA2, 0x3E, 0x9D, 0x40, 0x03, 0xCA, 0x10, 0xFA});
    // Sprite n: pointer 13, X = Y = 60 + 16n.
    emit({0xA2, 0x07,                          // LDX #7
          0xA9, 0x0D, 0x9D, 0xF8, 0x07,        // LDA #13; STA $07F8,X
          0x8A, 0x0A, 0xA8,                    // TXA; ASL A; TAY
          0x0A, 0x0A, 0x0A, 0x69, 0x3C,        // ASL A x3; ADC #60
          0x99, 0x01, 0xD0, 0x99, 0x00, 0xD0,  // STA $D001,Y; STA $D000,Y
          0xCA, 0x10, 0xEA});                  // DEX; BPL
    store(0x20, 0xD401);                       // voices: frequencies, envelopes, waveforms, volume
    store(0x30, 0xD408);
    store(0x40, 0xD40F);
    store(0x08, 0xD40A);
    for (std::uint16_t v = 0; v < 3; ++v) {
        store(0x22, static_cast<std::uint16_t>(0xD405 + 7 * v));
        store(0xA4, static_cast<std::uint16_t>(0xD406 + 7 * v));
    }
    store(0x0F, 0xD418);
    store(0x21, 0xD404);
    store(0x41, 0xD40B);
    store(0x81, 0xD412);
    emit({0x58});  // CLI
    const auto loop = static_cast<std::uint16_t>(0xE000 + at);
    emit({0xA2, 0x00,                          // LDX #0
          0xBD, 0x00, 0x04, 0x18, 0x69, 0x01,  // LDA $0400,X; CLC; ADC #1
          0x9D, 0x00, 0x04, 0xE8, 0xD0, 0xF4,  // STA $0400,X; INX; BNE
          0x4C, static_cast<std::uint8_t>(loop), static_cast<std::uint8_t>(loop >> 8)});
    const auto irq = static_cast<std::uint16_t>(0xE000 + at);
    emit({0x48, 0xAD, 0x0D, 0xDC,        // PHA; LDA $DC0D
          0xAD, 0x04, 0xD4, 0x49, 0x01,  // LDA $D404; EOR #1
          0x8D, 0x04, 0xD4,              // STA $D404
          0xA9, 0xFF, 0x8D, 0x19, 0xD0,  // LDA #$FF; STA $D019
          0x68, 0x40});                  // PLA; RTI
    rom[0x1FFC] = 0x00;
    rom[0x1FFD] = 0xE0;
    rom[0x1FFE] = static_cast<std::uint8_t>(irq);
    rom[0x1FFF] = static_cast<std::uint8_t>(irq >> 8);
    return rom;
}

std::unique_ptr<Machine> busy_machine() {
    auto machine = std::make_unique<Machine>();
    const std::vector<std::uint8_t> basic(8192, 0);
    std::vector<std::uint8_t> chargen(4096);
    for (std::size_t i = 0; i < chargen.size(); ++i) {
        chargen[i] = static_cast<std::uint8_t>(i * 37);
    }
    if (!machine->load_roms(busy_kernal(), basic, chargen)) {
        return nullptr;
    }
    for (int i = 0; i < 10; ++i) {
        if (!machine->run_frame()) {
            return nullptr;
        }
    }
    return machine;
}

// Runs `body(machine)` once per iteration on the busy workload. Like the
// session, a painted frame is kept until the next one replaces it.
template <class Body>
void run(benchmark::State& state, bool run_cpu, bool paint_frame, Body body) {
    auto machine = busy_machine();
    if (!machine) {
        state.SkipWithError("the workload did not run");
        return;
    }
    tovrel::frame::Frame latest;
    for (auto _ : state) {
        if (run_cpu) {
            benchmark::DoNotOptimize(machine->run_frame());
            machine->samples.clear();
        }
        if (paint_frame) {
            if (auto frame = tovrel::c64::paint::frame(*machine)) {
                latest = std::move(*frame);
            }
            benchmark::DoNotOptimize(latest.index.data());
        }
        body(*machine);
    }
}

void nothing(Machine&) {}

void C64Frame(benchmark::State& state) {
    run(state, true, true, nothing);
}
BENCHMARK(C64Frame)->Unit(benchmark::kMicrosecond);

void C64FrameCpuOnly(benchmark::State& state) {
    run(state, true, false, nothing);
}
BENCHMARK(C64FrameCpuOnly)->Unit(benchmark::kMicrosecond);

void C64Paint(benchmark::State& state) {
    run(state, false, true, nothing);
}
BENCHMARK(C64Paint)->Unit(benchmark::kMicrosecond);

void C64PictureOnly(benchmark::State& state) {
    run(state, false, false, [](Machine& machine) {
        benchmark::DoNotOptimize(tovrel::c64::paint::picture(machine.map));
    });
}
BENCHMARK(C64PictureOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
