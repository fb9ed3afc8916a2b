// Z80 instruction throughput for a loop of loads, ALU operations and branches,
// reported as instructions per second: on a flat 64 KB RAM, and on the
// Spectrum's paged memory and ports.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/z80/z80.hpp"

namespace {

struct FlatMemory {
    std::array<std::uint8_t, 65536> bytes{};
    std::uint8_t read(std::uint16_t address) const { return bytes[address]; }
    void write(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }
};

struct NoPorts {
    std::uint8_t input(std::uint16_t) { return 0xFF; }
    void output(std::uint16_t, std::uint8_t, FlatMemory&) {}
};

// Walks a table summing and mixing bytes, with a data-dependent branch.
constexpr std::array<std::uint8_t, 25> MIX = {
    0x21, 0x00, 0x90,  // 8000 ld hl,0x9000
    0x06, 0x00,        // 8003 ld b,0
    0x7E,              // 8005 loop: ld a,(hl)
    0x81,              //      add a,c
    0x4F,              //      ld c,a
    0xAA,              //      xor d
    0x57,              //      ld d,a
    0x23,              //      inc hl
    0x5E,              //      ld e,(hl)
    0xE6, 0x0F,        //      and 0x0f
    0xB3,              //      or e
    0xFE, 0x80,        //      cp 0x80
    0x38, 0x01,        //      jr c,skip
    0x14,              //      inc d
    0x10, 0xEF,        // 8014 skip: djnz loop
    0xC3, 0x00, 0x80,  //      jp 0x8000
};

// The same kind of walk through IX, with CB, DD CB and ED instructions.
constexpr std::array<std::uint8_t, 36> INDEXED = {
    0xDD, 0x21, 0x00, 0x90,  // 8000 ld ix,0x9000
    0x21, 0x00, 0x90,        // 8004 ld hl,0x9000
    0x11, 0x00, 0xA0,        // 8007 ld de,0xa000
    0x06, 0x00,              // 800A ld b,0
    0xDD, 0x7E, 0x00,        // 800C loop: ld a,(ix+0)
    0xDD, 0x86, 0x01,        //      add a,(ix+1)
    0xDD, 0x77, 0x02,        //      ld (ix+2),a
    0xDD, 0xCB, 0x03, 0x06,  //      rlc (ix+3)
    0xCB, 0x47,              //      bit 0,a
    0xDD, 0x23,              //      inc ix
    0xED, 0xA0,              //      ldi
    0x10, 0xEB,              // 801F djnz loop
    0xC3, 0x00, 0x80,        //      jp 0x8000
};

constexpr int STEPS_PER_ITERATION = 100000;

template <class Memory>
void load(Memory& memory, std::span<const std::uint8_t> program) {
    for (std::size_t k = 0; k < program.size(); ++k) {
        memory.write(static_cast<std::uint16_t>(0x8000 + k), program[k]);
    }
    for (unsigned k = 0; k < 512; ++k) {
        memory.write(static_cast<std::uint16_t>(0x9000 + k),
                     static_cast<std::uint8_t>(k * 37 + 11));
    }
}

template <class Memory, class Ports>
void run(benchmark::State& state, Memory& memory, Ports& ports,
         std::span<const std::uint8_t> program) {
    load(memory, program);
    tovrel::z80::Z80 cpu;
    cpu.pc = 0x8000;
    std::uint64_t t_states = 0;
    for (auto _ : state) {
        for (int k = 0; k < STEPS_PER_ITERATION; ++k) {
            const auto t = tovrel::z80::step(cpu, memory, ports);
            if (!t) {
                state.SkipWithError("unexpected error");
                return;
            }
            t_states += *t;
        }
        benchmark::DoNotOptimize(t_states);
    }
    state.counters["instructions_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * STEPS_PER_ITERATION, benchmark::Counter::kIsRate);
}

void BM_FlatMix(benchmark::State& state) {
    FlatMemory memory;
    NoPorts ports;
    run(state, memory, ports, MIX);
}
BENCHMARK(BM_FlatMix);

void BM_FlatIndexed(benchmark::State& state) {
    FlatMemory memory;
    NoPorts ports;
    run(state, memory, ports, INDEXED);
}
BENCHMARK(BM_FlatIndexed);

// The paged layout of a machine with a ROM: the loop runs in bank 2.
void BM_SpectrumMix(benchmark::State& state) {
    tovrel::spectrum::memory::Memory memory;
    const std::vector<std::uint8_t> rom(tovrel::spectrum::memory::BANK_SIZE, 0xFF);
    if (!tovrel::spectrum::memory::install_rom(memory, rom, false)) {
        state.SkipWithError("rom refused");
        return;
    }
    tovrel::spectrum::io::Ports ports;
    run(state, memory, ports, MIX);
}
BENCHMARK(BM_SpectrumMix);

}  // namespace
