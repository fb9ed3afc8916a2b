// Inspect: what a run leaves for a script to read — memory as the CPU sees it,
// and the registers on one line of text.
//
//   auto bytes = inspect::memory(session, 0xC000, 256);
//   auto line = inspect::registers(session, cycles);   // "PC=C00A A=00 ... cycles=1000002"
//   auto shown = inspect::break_report(session, cycles);  // the registers and a listing
//
// Left out: the C64's I/O registers, which a read may change: the I/O area,
// while banked in, reads as 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/session.hpp"

namespace tovrel::inspect {

// `length` bytes from `start` (start + length at most 65536) through the
// banking or paging in force.
std::vector<std::uint8_t> memory(session::Session& session, std::uint16_t start,
                                 std::uint32_t length);

// The 6510's "PC=C00A A=00 X=00 Y=00 SP=FF P=24", the Z80's "PC=8000 SP=FF00
// A=00 F=44 B=.. C=.. D=.. E=.. H=.. L=.. IX=.... IY=.... A'=.. F'=.. B'=..
// C'=.. D'=.. E'=.. H'=.. L'=.. I=.. R=.. IM=1 IFF1=0 IFF2=0", in hex, then
// " cycles=<decimal>".
std::string registers(const session::Session& session, std::uint64_t cycles);

// Where a run stopped: "break at $C003", the registers line, then the
// instructions around PC, a "> " before the one at PC:
// "> C003  4C 00 C0     JMP $C000".
std::string break_report(session::Session& session, std::uint64_t cycles);

}  // namespace tovrel::inspect
