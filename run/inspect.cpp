#include "run/inspect.hpp"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace tovrel::inspect {
namespace {

// "NAME=value" in hex of `digits` digits, each after a space but the first.
void field(std::string& line, const char* name, unsigned value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%s%s=%0*X", line.empty() ? "" : " ", name, digits, value);
    line += text;
}

void bytes(std::string& line, std::initializer_list<std::pair<const char*, std::uint8_t>> named) {
    for (const auto& [name, value] : named) {
        field(line, name, value, 2);
    }
}

}  // namespace

std::vector<std::uint8_t> memory(session::Session& session, std::uint16_t start,
                                 std::uint32_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto address = static_cast<std::uint16_t>(start + i);
        if (auto* c64 = session.c64()) {
            out.push_back(c64->map.peek(address));
        } else {
            out.push_back(session.spectrum()->memory.read(address));
        }
    }
    return out;
}

std::string registers(const session::Session& session, std::uint64_t cycles) {
    std::string line;
    if (const auto* c64 = session.c64()) {
        const c64::cpu::Cpu6510& cpu = c64->cpu;
        field(line, "PC", cpu.pc, 4);
        bytes(line, {{"A", cpu.a}, {"X", cpu.x}, {"Y", cpu.y}, {"SP", cpu.sp}, {"P", cpu.p}});
    } else {
        const z80::Z80& cpu = session.spectrum()->cpu;
        field(line, "PC", cpu.pc, 4);
        field(line, "SP", cpu.sp, 4);
        bytes(line, {{"A", cpu.a},
                     {"F", cpu.f},
                     {"B", cpu.b},
                     {"C", cpu.c},
                     {"D", cpu.d},
                     {"E", cpu.e},
                     {"H", cpu.h},
                     {"L", cpu.l}});
        field(line, "IX", cpu.ix, 4);
        field(line, "IY", cpu.iy, 4);
        bytes(line, {{"A'", cpu.a_alt},
                     {"F'", cpu.f_alt},
                     {"B'", cpu.b_alt},
                     {"C'", cpu.c_alt},
                     {"D'", cpu.d_alt},
                     {"E'", cpu.e_alt},
                     {"H'", cpu.h_alt},
                     {"L'", cpu.l_alt},
                     {"I", cpu.i},
                     {"R", cpu.r}});
        field(line, "IM", cpu.im, 1);
        field(line, "IFF1", cpu.iff1, 1);
        field(line, "IFF2", cpu.iff2, 1);
    }
    return line + " cycles=" + std::to_string(cycles);
}

}  // namespace tovrel::inspect
