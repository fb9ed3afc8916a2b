#include "run/inspect.hpp"

#include <cstdio>

namespace tovrel::inspect {

std::vector<std::uint8_t> memory(session::Session& session, std::uint16_t start,
                                 std::uint32_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    machine::Machine& running = session.machine();
    for (std::uint32_t i = 0; i < length; ++i) {
        out.push_back(running.peek(static_cast<std::uint16_t>(start + i)));
    }
    return out;
}

std::string registers(const session::Session& session, std::uint64_t cycles) {
    std::string line;
    for (const machine::Register& reg : session.machine().registers()) {
        // "NAME=value" in hex of as many digits as the register's width needs.
        char text[24];
        std::snprintf(text, sizeof text, "%s%.*s=%0*X", line.empty() ? "" : " ",
                      static_cast<int>(reg.name.size()), reg.name.data(), (reg.bits + 3) / 4,
                      static_cast<unsigned>(reg.value));
        line += text;
    }
    return line + " cycles=" + std::to_string(cycles);
}

}  // namespace tovrel::inspect
