// tovrel-run: the emulator without a window, for scripts and tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/headless.hpp"

namespace {

// Ends the process with status 1, so code after a failed check in main may dereference the
// expected value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tovrel: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovrel;
    // The program name is skipped only if there is one: with argc 0 both iterators are argv and
    // the list is empty, not a backwards range.
    const launch::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto request = headless::parse_run(arguments);
    if (!request) {
        fail(request.error());
    }
    if (request->help || request->version) {
        std::fputs(request->help ? headless::usage().c_str() : "tovrel-run " TOVREL_VERSION "\n",
                   stdout);
        return 0;
    }
    auto outcome = headless::run(*request);
    if (!outcome) {
        fail(outcome.error());
    }
    std::fputs(outcome->break_report.c_str(), stdout);
    std::printf("%s\n", headless::summary(*outcome).c_str());
    // Only a note on stderr; exit_status below still decides the status.
    if (outcome->ended.reason == stop::Reason::Cycles) {
        std::fputs("tovrel: cycle limit reached\n", stderr);
    }
    return headless::exit_status(*outcome);
}
