// ROM kinds: which of the machines' ROMs a file is, by its name or its bytes.
//
// Each ROM has this system's own file name, the other names it goes by in the
// folders people collect ROMs in, and its size. A file whose name says nothing
// is known by its bytes: their digest is looked up in a table of the common
// revisions. Its size alone never decides, as one size serves several ROMs
// (8 KB: the KERNAL and BASIC; 16 KB: the 48K and the 1541 drive's DOS).
//
//   const Kind* kind = rom_kinds::named("kernal-901227-03.bin");   // the KERNAL's
//   auto known = rom_kinds::recognise(bytes);      // {&KINDS[…], "901227-03"} or nothing
//   auto file = rom_kinds::in_folder(folder, *kind);  // by name, else by content
//   auto rom = rom_kinds::read(path);  // the file; 128-0.rom brings 128-1.rom with it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"

namespace tovrel::rom_kinds {

struct Kind {
    std::string_view file;   // this system's own name, e.g. SPECTRUM_48_ROM
    std::size_t size;        // bytes
    std::string_view label;  // for messages
    // The other names it is found as, in this order; a `*` stands for any text
    // (a revision number). The rest are empty.
    std::array<std::string_view, 5> names;
};
inline constexpr Kind KINDS[] = {
    {SPECTRUM_48_ROM, 16384, "Spectrum 48K ROM", {"48.rom", "zx48.rom", "spectrum.rom"}},
    {SPECTRUM_128_ROM, 32768, "Spectrum 128K ROM", {"128.rom", "zx128.rom"}},
    {C64_KERNAL_ROM,
     8192,
     "C64 KERNAL",
     {"kernal.rom", "kernal", "kernal-*.bin", "kernal.*.bin"}},
    {C64_BASIC_ROM, 8192, "C64 BASIC ROM", {"basic.rom", "basic", "basic-*.bin", "basic.*.bin"}},
    {C64_CHARGEN_ROM,
     4096,
     "C64 character ROM",
     {"chargen.rom", "chargen", "characters*.bin", "chargen-*.bin", "chargen.*.bin"}},
};

// A 128K ROM kept as its two 16 KB halves, in this order, in one folder.
inline constexpr std::string_view ROM_128_HALVES[] = {"128-0.rom", "128-1.rom"};

// A revision known by its bytes: the XXH3 digest (core/digest) of the whole
// file, whose size is its kind's.
struct Revision {
    std::string_view file;  // the kind's own name
    std::uint64_t digest;
    std::string_view name;
};
inline constexpr Revision REVISIONS[] = {
    {SPECTRUM_48_ROM, 0x38368371AB4D8175, "Sinclair 48K"},
    {SPECTRUM_48_ROM, 0xB10B7402F5F7A646, "OpenSE BASIC"},
    {SPECTRUM_128_ROM, 0xE05D0577E0440C65, "Sinclair 128K"},
    {SPECTRUM_128_ROM, 0x7D274B211DCADD66, "Amstrad +2"},
    {C64_KERNAL_ROM, 0x09BB6DA6644DC362, "901227-03 (revision 3)"},
    {C64_BASIC_ROM, 0xBEEE7B2581572B53, "901226-01 (BASIC V2)"},
    {C64_CHARGEN_ROM, 0x9FFF25030EA923F1, "901225-01"},
};

// The kind of that own name; null for none.
const Kind* kind_of(std::string_view file);
// The kind a file name denotes, by its own name or one of its other names.
const Kind* named(std::string_view file_name);
// `file_name` fits `pattern`, whose one `*` stands for any text.
bool matches(std::string_view file_name, std::string_view pattern);

struct Recognised {
    const Kind* kind;
    std::string_view revision;
};
// The revision in `table` whose kind's size and digest the bytes have.
std::optional<Recognised> recognise(std::span<const std::uint8_t> bytes,
                                    std::span<const Revision> table = REVISIONS);

// In `folder`: the file of the kind's own name, else the first of its other
// names (in name order where a `*` matches more than one), else for the 128K
// its two halves (the first half's path), else the first file, in name order,
// of the kind's size that `table` recognises as that kind.
std::optional<std::filesystem::path> in_folder(const std::filesystem::path& folder,
                                               const Kind& kind,
                                               std::span<const Revision> table = REVISIONS);

// The whole file; one named 128-0.rom is the first half of a 128K ROM and
// comes joined with the 128-1.rom beside it, each half 16384 bytes.
std::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path);

// The C64's ROMs among the paths a dialog gave: one folder, searched as
// in_folder searches, or files, each known by its name, its bytes or its size
// (4 KB can only be the character ROM; one unknown 8 KB file is the one of
// KERNAL and BASIC the other files leave). What is not found stays absent; a
// file that cannot be told, or two for one ROM, is refused with the reason.
struct C64Files {
    std::optional<std::string> kernal;
    std::optional<std::string> basic;
    std::optional<std::string> chargen;
    friend bool operator==(const C64Files&, const C64Files&) = default;
};
std::expected<C64Files, std::string> c64_files(std::span<const std::string> paths,
                                               std::span<const Revision> table = REVISIONS);

}  // namespace tovrel::rom_kinds
