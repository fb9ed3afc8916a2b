/*
 * Sorts files into kinds, unpacks them into a Medium and hands that to the session. The steps
 * build on each other: kind_of picks the kind that open parses by, open fills the matching
 * optional field, and needs, fits and load read the kind and those fields without parsing again.
 * Only load touches a machine; it takes a D64's disk field as filled, so its Medium has to come
 * from open.
 */
#include "core/media.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/c64/archive.hpp"
#include "core/session.hpp"
#include "core/spectrum/csw.hpp"
#include "core/spectrum/pzx.hpp"
#include "core/spectrum/sna.hpp"

namespace tovrel::media {
namespace {

// The cast matters where char is signed: std::tolower is undefined for negative values other than
// EOF, which a non-ASCII byte of a name could be.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The length is compared first because std::equal reads as many bytes as the signature has; a
// shorter or empty file simply does not match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::optional<Kind> kind_by_extension(std::string_view name) {
    const auto found = extension_of(name);
    // The tabled extensions are three characters long, so other lengths drop out here and the
    // indexing below stays in range.
    if (!found || found->size() != 3) {
        return std::nullopt;
    }
    for (const Extension& extension : EXTENSIONS) {
        if (equal_ignoring_case(*found, extension.name)) {
            return extension.kind;
        }
    }
    // PC64 files: .p00, .p01, ... hold a PRG behind their header.
    if (lower((*found)[0]) == 'p' && is_digit((*found)[1]) && is_digit((*found)[2])) {
        // Reached by names the table lacks: p07 is no entry, but its letter and two digits make it
        // a Prg.
        return Kind::Prg;
    }
    return std::nullopt;
}

}  // namespace

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Cutting the folders off first keeps their dots out of it: v1.2/game has no extension, while
// "game." has an empty one.
std::optional<std::string_view> extension_of(std::string_view path) {
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<Kind> kind_of(std::string_view name, std::span<const std::uint8_t> bytes) {
    // Signatures first: a TZX saved as .tap, or a PC64 file saved as .prg, is what it holds.
    if (starts_with(bytes, {"ZXTape!\x1A", 8}) || starts_with(bytes, spectrum::pzx::SIGNATURE) ||
        starts_with(bytes, spectrum::csw::SIGNATURE)) {
        return Kind::Tape;
    }
    if (starts_with(bytes, "ZXST")) {
        return Kind::Szx;
    }
    // The explicit length of 8 counts the closing zero byte; converted from a plain literal, the
    // string_view would stop at 7.
    if (starts_with(bytes, {"C64File\0", 8})) {
        return Kind::Prg;
    }
    if (starts_with(bytes, "C64 tape image file") || starts_with(bytes, "C64S tape")) {
        return Kind::T64;
    }
    return kind_by_extension(name);
}

std::optional<Kind> snapshot_kind(std::string_view name) {
    const auto kind = kind_by_extension(name);
    if (kind == Kind::Sna || kind == Kind::Z80 || kind == Kind::Szx) {
        return kind;
    }
    return std::nullopt;
}

std::vector<std::string> extensions(std::optional<MachineKind> machine) {
    std::vector<std::string> out;
    for (const Extension& extension : EXTENSIONS) {
        if (!machine || extension.machine == *machine) {
            out.emplace_back(extension.name);
        }
    }
    return out;
}

std::string unknown_kind(std::string_view name) {
    std::string text = std::string(name) + " is not a ";
    const std::size_t count = std::size(EXTENSIONS);
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : i + 1 == count ? ", or " : ", ";
        text += EXTENSIONS[i].name;
    }
    return text;
}

std::expected<Medium, CoreError> open(Kind kind, Bytes bytes) {
    Medium medium{kind};
    std::optional<CoreError> refused;
    // A lambda cannot return from open, so a failure is parked in refused and checked once after
    // the branches. Kinds without a branch pass through as they are.
    const auto keep = [&refused](auto unpacked, auto& into) {
        if (unpacked) {
            into = std::move(*unpacked);
        } else {
            refused = unpacked.error();
        }
    };
    if (kind == Kind::Z80) {
        keep(spectrum::z80snap::parse(bytes), medium.z80);
    } else if (kind == Kind::Szx) {
        keep(spectrum::szx::parse(bytes), medium.szx);
    } else if (kind == Kind::D64) {
        keep(c64::disk::open_d64(bytes), medium.disk);
    } else if (kind == Kind::T64) {
        // The program takes the archive's place in bytes, so load can treat a T64 like a PRG.
        keep(c64::archive::program_from_t64(bytes), bytes);
    }
    if (refused) {
        return std::unexpected(*refused);
    }
    medium.bytes = std::move(bytes);
    return medium;
}

Needs needs(const Medium& medium, Needs settings) {
    const auto model_of = [](bool is_128) {
        return is_128 ? SpectrumModel::Model128 : SpectrumModel::Model48;
    };
    switch (medium.kind) {
    // Only exactly 32768 bytes means a 128; a 16384-byte image gives Model48.
    case Kind::Rom: return {MachineKind::Spectrum, model_of(medium.bytes.size() == ROM_128_SIZE)};
    case Kind::Sna:
        return {MachineKind::Spectrum,
                model_of(medium.bytes.size() == spectrum::sna::SIZE_128 ||
                         medium.bytes.size() == spectrum::sna::SIZE_128_SHARED)};
    case Kind::Z80: return {MachineKind::Spectrum, model_of(medium.z80 && medium.z80->is_128)};
    case Kind::Szx:
        return {MachineKind::Spectrum, model_of(medium.szx && medium.szx->state.is_128)};
    case Kind::Tape:
        return {MachineKind::Spectrum,
                settings.machine == MachineKind::C64 ? SpectrumModel::Model48 : settings.model};
    // Prg, T64 and D64 land here; the Spectrum model passes through, so it survives a change to
    // the C64.
    default: return {MachineKind::C64, settings.model};
    }
}

bool fits(const Medium& medium, Needs running) {
    const Needs wanted = needs(medium, running);
    if (running.machine != wanted.machine || medium.kind == Kind::D64) {
        return false;
    }
    // A ROM or SNA of the other model still fits: on a running 48K a 32 KB ROM gives true, a 128K
    // .z80 false.
    return (medium.kind != Kind::Z80 && medium.kind != Kind::Szx) ||
           running.model == wanted.model;
}

std::expected<void, CoreError> load(session::Session& session, Medium medium) {
    if (needs(medium, {}).machine == MachineKind::Spectrum) {
        // Asked before the load, since the machine as it stood decides on the restart.
        const bool had_rom = session.machine().has_rom();
        if (auto loaded = session.load(medium); !loaded) {
            return loaded;
        }
        if (medium.kind == Kind::Tape && had_rom) {
            session.reset();
        }
        return {};
    }
    session::Session::C64Start start;
    if (medium.kind == Kind::D64) {
        start.disk = std::move(*medium.disk);
    } else {
        start.prg = std::move(medium.bytes);
    }
    return session.start_c64(std::move(start));
}

}  // namespace tovrel::media
