// The settings file: any text parses, and what it parses to survives a save and load.
#include <string_view>

#include "app/config.hpp"
#include "tests/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AppConfig parsed = config::parse_config(text);
    if (config::parse_config(config::format_config(parsed)) != parsed) {
        fuzz::broken();
    }
    return 0;
}
