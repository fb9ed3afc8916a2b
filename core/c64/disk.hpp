// Disk: D64 images and drive 8 as the KERNAL's LOAD sees it.
//
// A D64 is a 1541 disk sector by sector (35 or 40 tracks, optionally one
// error code a sector after the data). Attached to a machine it answers the
// KERNAL's LOAD from device 8 without a drive: when the CPU reaches the
// routine the load vector (0x0330) points to in the KERNAL ROM and the
// device is 8, serve_load reads the file name, SETLFS's secondary address and
// the load address from the KERNAL's variables, copies the file (or the
// directory as a BASIC program for "$") into memory and returns to LOAD's
// caller as the KERNAL does, carry clear and X/Y the end address, or carry
// set and A the KERNAL's error number.
//
//   auto image = disk::open_d64(bytes);          // Image or CoreError
//   machine.drive8 = std::move(*image);          // LOAD"*",8,1 now finds its first program
//   auto listing = disk::listing(*machine.drive8, 0x0801);
//
// Left out: the serial bus and the 1541's own processor (fast loaders that
// program the drive do not load), SAVE and the other channels, the
// "SEARCHING FOR" and "LOADING" messages the KERNAL prints on its own path,
// and the extra BAM of 40-track formats (free blocks count tracks 1-35).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/c64/cpu.hpp"
#include "core/c64/board.hpp"
#include "core/error.hpp"

namespace tovrel::c64::disk {

inline constexpr std::uint8_t DRIVE = 8;
inline constexpr std::uint16_t LOAD_VECTOR = 0x0330;
inline constexpr std::size_t SECTOR_SIZE = 256;
inline constexpr std::size_t SECTORS_35 = 683;
inline constexpr std::size_t SECTORS_40 = 768;

// KERNAL error numbers LOAD returns in A.
inline constexpr std::uint8_t FILE_NOT_FOUND = 4;
inline constexpr std::uint8_t MISSING_FILE_NAME = 8;

// File types in a directory entry's low bits.
enum class FileType : std::uint8_t { Del, Seq, Prg, Usr, Rel };

struct Image {
    std::vector<std::uint8_t> sectors;  // track 1 sector 0 first, 256 bytes each
    std::vector<std::uint8_t> errors;   // one code a sector (1 = read fine); empty when absent
    std::uint8_t tracks = 35;
    // Digest of the file (0 when built otherwise): state records share one
    // copy of the image between all records of the same disk.
    std::uint64_t fingerprint = 0;
};

struct Entry {
    std::uint8_t type = 0;  // bit 7 closed, bit 6 locked, bits 0-2 FileType
    std::uint8_t track = 0;
    std::uint8_t sector = 0;
    std::array<std::uint8_t, 16> name{};  // PETSCII, padded with 0xA0
    std::uint16_t blocks = 0;
};

// Checks the size (174848, 175531, 196608 or 197376 bytes); anything else is
// refused with UnsupportedImage "d64 image".
std::expected<Image, CoreError> open_d64(std::span<const std::uint8_t> file);

// The directory's entries in order, scratched ones left out. A chain that
// leaves the disk or loops ends the list.
std::vector<Entry> directory(const Image& image);

// The directory as the drive sends it for "$": a BASIC program (load address
// 0x0401, then lines linked as if loaded at `address`) listing the disk name,
// each entry's blocks, name and type, and the blocks free.
std::vector<std::uint8_t> listing(const Image& image, std::uint16_t address);

// The file a LOAD name finds ("NAME", "0:NAME", with * for the rest and ? for
// any one character), as the drive sends it: load address first. A missing
// file, or one whose sectors cannot be read, gives FILE_NOT_FOUND.
std::expected<std::vector<std::uint8_t>, std::uint8_t> read_file(
    const Image& image, std::span<const std::uint8_t> name);

// True when the CPU is about to run the KERNAL's LOAD for device 8.
bool at_load(const cpu::Cpu6510& cpu, const board::Board& map);

// Carries out that LOAD (or VERIFY, when A is not 0) and returns to its caller.
void serve_load(const Image& image, cpu::Cpu6510& cpu, board::Board& map);

}  // namespace tovrel::c64::disk
