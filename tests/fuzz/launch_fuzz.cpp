// The command line: the input split into arguments at NUL bytes.
#include <string>
#include <variant>

#include "app/launch.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    launch::Arguments arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) {
        arguments.push_back(std::move(current));
    }
    const auto launched = launch::parse_launch(arguments);
    const auto mode = launch::parse_mode(arguments);
    // Boot options make both parsers agree; without them only the launcher's rules apply.
    if (mode && std::holds_alternative<Boot>(*mode) &&
        (!launched || std::get<Boot>(*mode).launch != *launched)) {
        fuzz::broken();
    }
    return 0;
}
