/*
 * Reads a session out as bytes or text: a memory range, the registers on one line, and a break
 * report that places that line between the stop address and a short listing. The cycle count in
 * the text is the caller's.
 */
#include "run/inspect.hpp"

#include <cstdio>

#include "core/debug.hpp"

namespace tovrel::inspect {

std::vector<std::uint8_t> memory(session::Session& session, std::uint16_t start,
                                 std::uint32_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    machine::Machine& running = session.machine();
    for (std::uint32_t i = 0; i < length; ++i) {
        // The cast wraps past 0xFFFF to 0, so the caller has to keep the range within 64 KB.
        out.push_back(running.peek(static_cast<std::uint16_t>(start + i)));
    }
    return out;
}

std::string registers(const session::Session& session, std::uint64_t cycles) {
    std::string line;
    for (const machine::Register& reg : session.machine().registers()) {
        // "NAME=value" in hex of as many digits as the register's width needs.
        char text[24];
        // Rounds the digits up: 8 bits take two, 16 take four and 1 takes one. The name is printed
        // by length because a view need not end in a zero.
        std::snprintf(text, sizeof text, "%s%.*s=%0*X", line.empty() ? "" : " ",
                      static_cast<int>(reg.name.size()), reg.name.data(), (reg.bits + 3) / 4,
                      static_cast<unsigned>(reg.value));
        line += text;
    }
    return line + " cycles=" + std::to_string(cycles);
}

std::string break_report(session::Session& session, std::uint64_t cycles) {
    machine::Machine& running = session.machine();
    const auto pc = static_cast<std::uint16_t>(debug::register_value(running, "PC").value_or(0));
    char text[64];
    std::snprintf(text, sizeof text, "break at $%04X\n", pc);
    std::string report = text + registers(session, cycles) + "\n";
    for (const debug::Line& line : debug::listing(running, pc, 3, 4)) {
        std::snprintf(text, sizeof text, "%s%04X ", line.address == pc ? "> " : "  ",
                      line.address);
        std::string bytes;
        for (const std::uint8_t byte : line.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            bytes += hex;
        }
        // Each byte takes three characters, so up to four fit in 13 and the instruction text lines
        // up.
        bytes.resize(13, ' ');
        report += text + bytes + " " + line.text + "\n";
    }
    return report;
}

}  // namespace tovrel::inspect
