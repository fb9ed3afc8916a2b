// tovrel-run: the emulator without a window, for scripts and tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/headless.hpp"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tovrel: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovrel;
    // Skips the program name; with argc 0 there is none to skip, and the list is empty.
    const launch::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto request = headless::parse_run(arguments);
    if (!request) {
        fail(request.error());
    }
    auto outcome = headless::run(*request);
    if (!outcome) {
        fail(outcome.error());
    }
    std::printf("%s\n", headless::summary(*outcome).c_str());
    // A rewind difference also exits with 1, but its line goes to standard output, while fail
    // writes to standard error.
    return outcome->rewind ? 1 : 0;
}
