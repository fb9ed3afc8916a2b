// tovrel: reads the command line and hands over to the window.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "app/launch.hpp"
#include "app/window.hpp"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tovrel: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovrel;
    // Every tick builds a frame of several 64–100 KB planes and frees the last one;
    // keeping freed memory in the process spares the kernel faulting it in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    const launch::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto mode = launch::parse_mode(arguments);
    if (!mode) {
        fail(mode.error());
    }
    if (const auto* launcher = std::get_if<Launcher>(&*mode)) {
        if (auto ran = window::run_launcher(launcher->open); !ran) {
            fail(ran.error().message);
        }
        return 0;
    }
    auto files = launch::files_from_command_line(std::get<Boot>(std::move(*mode)).launch);
    if (!files) {
        fail(files.error());
    }
    if (auto ran = window::run(std::move(*files)); !ran) {
        fail(ran.error().message);
    }
    return 0;
}
