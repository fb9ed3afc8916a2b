// Media: every kind of file Tovrel opens, in one place.
//
// Tells a file's kind (by its signature where the format has one, by its
// extension otherwise), checks and unpacks it once, says which machine and
// model it needs, and puts it into a session. Every front end (the window's
// File → Open, drops, recent files and --open; the command line's media
// options) comes through here, so a new kind is added once.
//
//   auto kind = media::kind_of(path, bytes);                  // or media::unknown_kind(path)
//   auto medium = media::open(*kind, std::move(bytes));      // Medium or CoreError
//   auto needs = media::needs(*medium, {machine, model});    // what the settings become
//   if (!media::fits(*medium, running)) { /* start that machine afresh */ }
//   media::load(session, std::move(*medium));
//
// Left out: reading files and the settings, which are the front ends' own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/c64/disk.hpp"
#include "core/error.hpp"
#include "core/spectrum/szx.hpp"
#include "core/spectrum/z80snap.hpp"

namespace tovrel {

enum class MachineKind : std::uint8_t { Spectrum = 0, C64 = 1 };
enum class SpectrumModel : std::uint8_t { Model48 = 0, Model128 = 1 };

namespace session {
struct Session;
}

namespace media {

using Bytes = std::vector<std::uint8_t>;

enum class Kind : std::uint8_t {
    Rom,   // a Spectrum ROM, 16 or 32 KB
    Sna,   // SNA snapshot
    Z80,   // .z80 snapshot
    Szx,   // .szx snapshot
    Tape,  // TAP, TZX, PZX or CSW
    Prg,   // C64 program, or a PC64 file (.p00, .p01, ...) holding one
    T64,   // C64 tape archive
    D64,   // C64 disk image, put in drive 8
};

inline constexpr std::size_t ROM_128_SIZE = 32768;

// Every file name extension Tovrel opens, the kind it names and the machine
// that takes it, in the order they are told. A PC64 file's is any p01 … p99
// as well (kind_of).
struct Extension {
    std::string_view name;
    Kind kind;
    MachineKind machine;
};
inline constexpr Extension EXTENSIONS[] = {
    {"rom", Kind::Rom, MachineKind::Spectrum},  {"sna", Kind::Sna, MachineKind::Spectrum},
    {"z80", Kind::Z80, MachineKind::Spectrum},  {"szx", Kind::Szx, MachineKind::Spectrum},
    {"tap", Kind::Tape, MachineKind::Spectrum}, {"tzx", Kind::Tape, MachineKind::Spectrum},
    {"pzx", Kind::Tape, MachineKind::Spectrum}, {"csw", Kind::Tape, MachineKind::Spectrum},
    {"prg", Kind::Prg, MachineKind::C64},       {"p00", Kind::Prg, MachineKind::C64},
    {"t64", Kind::T64, MachineKind::C64},       {"d64", Kind::D64, MachineKind::C64},
};
// The extensions of one machine's files, or of all.
std::vector<std::string> extensions(std::optional<MachineKind> machine = std::nullopt);

struct Medium {
    Kind kind = Kind::Rom;
    Bytes bytes;  // the file; for a T64 its first program, as a PRG
    std::optional<spectrum::z80snap::Snapshot> z80;  // a .z80, unpacked
    std::optional<c64::disk::Image> disk;            // a .d64, checked
    std::optional<spectrum::szx::Snapshot> szx;      // a .szx, unpacked
};

// A machine and model: the one running, or the one a medium needs.
struct Needs {
    MachineKind machine = MachineKind::Spectrum;
    SpectrumModel model = SpectrumModel::Model48;
    friend bool operator==(const Needs&, const Needs&) = default;
};

// The file name of a path (what follows its last "/" or "\\"), and what
// follows the name's last dot, if it has one.
std::string_view file_name(std::string_view path);
std::optional<std::string_view> extension_of(std::string_view path);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The kind by signature (SZX, TZX, PZX, CSW, PC64, T64), else by the name's
// extension; nothing for a file Tovrel does not open.
std::optional<Kind> kind_of(std::string_view name, std::span<const std::uint8_t> bytes);
// The snapshot kind a file name to save asks for: Sna, Z80 or Szx by its
// extension, nothing for any other name.
std::optional<Kind> snapshot_kind(std::string_view name);
// "<name> is not a rom, sna, z80, szx, tap, tzx, pzx, csw, prg, p00, t64, or d64"
// (EXTENSIONS)
std::string unknown_kind(std::string_view name);

// Checks and unpacks what can be checked before a machine takes the file (a
// snapshot's pages, a .d64's size, a .t64's first program); the rest is checked
// as it goes in.
std::expected<Medium, CoreError> open(Kind kind, Bytes bytes);

// The machine and model the settings become for the medium, from `settings`:
// a ROM or snapshot picks its own model, a tape keeps a Spectrum's model (a
// 48K when the C64 was chosen), a C64 file the C64.
Needs needs(const Medium& medium, Needs settings);
// Whether the running machine takes the medium as it runs. Otherwise the
// machine `needs` names is started afresh first: for another machine, for a
// disk (BASIC takes the typed LOAD from a fresh start) and for a .z80 or
// .szx of the other model (it needs that model's ROM).
bool fits(const Medium& medium, Needs running);

// Into the running machine. A ROM replaces the Spectrum's (a 16 KB one keeps
// the running model); a snapshot replaces its state; a tape goes into the
// deck and a machine with a ROM restarts so that it types the load command;
// a C64 is reset and takes the program or the disk once BASIC waits at its
// prompt again (Session::start_c64). A refused file leaves the machine
// running.
std::expected<void, CoreError> load(session::Session& session, Medium medium);

}  // namespace media
}  // namespace tovrel
