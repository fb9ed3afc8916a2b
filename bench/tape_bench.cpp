// Converting a 48 KB program tape into edges (about 800000 of them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/tape.hpp"

namespace {

std::vector<std::uint8_t> program_tap() {
    std::vector<std::uint8_t> header = {0x00, 0x03, 'b', 'e',  'n',  'c',  'h',  ' ',  ' ',
                                        ' ',  ' ',  ' ', 0x00, 0xC0, 0x00, 0x40, 0x00, 0x80};
    std::vector<std::uint8_t> data(49153);  // flag and 48 KB; the checksum follows
    data[0] = 0xFF;
    for (std::size_t i = 1; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 151 + (i >> 7));
    }
    std::vector<std::uint8_t> tap;
    for (const auto* block : {&header, &data}) {
        tap.push_back(static_cast<std::uint8_t>(block->size() + 1));
        tap.push_back(static_cast<std::uint8_t>((block->size() + 1) >> 8));
        tap.insert(tap.end(), block->begin(), block->end());
        std::uint8_t checksum = 0;
        for (const auto byte : *block) {
            checksum ^= byte;
        }
        tap.push_back(checksum);
    }
    return tap;
}

void BM_OpenTape48KProgram(benchmark::State& state) {
    const auto tap = program_tap();
    std::size_t edges = 0;
    for (auto _ : state) {
        auto tape = tovrel::tape::open_tape(tap, false);
        edges = tape ? tape->edges.size() : 0;
        benchmark::DoNotOptimize(tape);
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["edges/s"] = benchmark::Counter(static_cast<double>(edges),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenTape48KProgram)->Unit(benchmark::kMillisecond);

}  // namespace
