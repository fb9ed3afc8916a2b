// Runs every benchmark registered through the WebAssembly build's
// benchmark.h, in order; exits 1 when one fails.
#include "benchmark/benchmark.h"

int main() {
    int status = 0;
    for (const auto& registered : benchmark::registry()) {
        if (!benchmark::run(registered)) {
            status = 1;
        }
    }
    return status;
}
