// C64 program containers: PC64 files (.p00) and T64 tape archives, both
// turned into the PRG bytes (load address, then the program) they carry.
//
//   auto prg = archive::program_from_t64(bytes);   // PRG bytes or CoreError
//   machine.load_prg(archive::unwrap_p00(bytes));  // a .p00 or a plain .prg
//
// Left out: T64 memory snapshots and every entry after the first program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace tovrel::c64::archive {

inline constexpr std::size_t P00_HEADER_SIZE = 26;  // "C64File", 0, name, 0, record size
inline constexpr std::size_t T64_HEADER_SIZE = 64;
inline constexpr std::size_t T64_ENTRY_SIZE = 32;

// The PRG inside a PC64 file, recognised by its "C64File" header; any other
// bytes are returned as they are.
std::span<const std::uint8_t> unwrap_p00(std::span<const std::uint8_t> file);

// The first program entry of a T64 archive, with the load address its entry
// gives. Archive writers often put a wrong end address in the entry, so the
// data stops at the end of the file when the entry says more. Anything else
// that does not fit is refused with UnsupportedImage "t64 archive".
std::expected<std::vector<std::uint8_t>, CoreError> program_from_t64(
    std::span<const std::uint8_t> file);

}  // namespace tovrel::c64::archive
