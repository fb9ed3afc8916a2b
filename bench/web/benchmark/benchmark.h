// The part of Google Benchmark's interface the frame benchmarks use, for the
// WebAssembly build (Debian has no libbenchmark for wasm32). Each benchmark
// runs twice for about MIN_SECONDS: once so that the engine compiles the
// module at its top tier, then measured. It prints one line per benchmark:
//
//   BM_Name  iterations=1234  tick_us=812.5  cpu_us=640.2  ratio=1.27
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond };

inline constexpr double MIN_SECONDS = 2.0;
inline constexpr std::int64_t PROBE_ITERATIONS = 200;

class State {
  public:
    explicit State(std::int64_t iterations) : wanted(iterations) {}

    struct Iterator {
        State* state;
        std::int64_t left;
        bool operator!=(const Iterator&) const { return left > 0 && !state->error; }
        void operator++() {
            --left;
            ++state->done;
        }
        int operator*() const { return 0; }
    };
    Iterator begin() {
        started = std::chrono::steady_clock::now();
        return {this, wanted};
    }
    Iterator end() { return {this, 0}; }

    std::int64_t iterations() const { return done; }
    void SkipWithError(const char* message) {
        error = true;
        reason = message;
    }

    std::map<std::string, double> counters;
    std::int64_t wanted;
    std::int64_t done = 0;
    bool error = false;
    std::string reason;
    std::chrono::steady_clock::time_point started;
};

using Function = void (*)(State&);

struct Registered {
    const char* name;
    Function function;
    Registered* Unit(TimeUnit) { return this; }
};

inline std::deque<Registered>& registry() {
    static std::deque<Registered> all;
    return all;
}

inline Registered* RegisterBenchmark(const char* name, Function function) {
    registry().push_back({name, function});
    return &registry().back();
}

// Iterations for MIN_SECONDS, from a short first run; returns false on an error.
inline bool run(const Registered& benchmark) {
    State probe(PROBE_ITERATIONS);
    benchmark.function(probe);
    if (probe.error) {
        std::printf("%s  error: %s\n", benchmark.name, probe.reason.c_str());
        return false;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - probe.started).count();
    const auto iterations =
        static_cast<std::int64_t>(PROBE_ITERATIONS * MIN_SECONDS / (seconds > 0 ? seconds : 1e-3)) +
        1;
    for (int pass = 0; pass < 2; ++pass) {
        State state(iterations);
        benchmark.function(state);
        if (state.error) {
            std::printf("%s  error: %s\n", benchmark.name, state.reason.c_str());
            return false;
        }
        if (pass == 1) {
            std::printf("%s  iterations=%lld", benchmark.name,
                        static_cast<long long>(state.iterations()));
            for (const auto& [name, value] : state.counters) {
                std::printf("  %s=%.2f", name.c_str(), value);
            }
            std::printf("\n");
        }
    }
    return true;
}

}  // namespace benchmark

#define BENCHMARK_NAME_(line) benchmark_registered_##line
#define BENCHMARK_AT_(function, line)                                        \
    [[maybe_unused]] static ::benchmark::Registered* BENCHMARK_NAME_(line) = \
        ::benchmark::RegisterBenchmark(#function, function)
#define BENCHMARK_AT(function, line) BENCHMARK_AT_(function, line)
#define BENCHMARK(function) BENCHMARK_AT(function, __LINE__)
