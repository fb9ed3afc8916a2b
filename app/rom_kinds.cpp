/*
 * Tells which ROM a file is, first by its name, then by a digest of its bytes, and finds and loads
 * ROM files on that basis. Names and digests both lead to entries of the constant KINDS table, and
 * callers compare those entries by address. A folder search tries the cheap name checks before it
 * reads anything. Loading joins a 128K ROM kept as two halves, which is why the search may answer
 * with the first half's path. The C64 selection builds on all of this and fills one slot per ROM,
 * refusing whatever stays ambiguous.
 */
#include "app/rom_kinds.hpp"

#include <algorithm>
#include <system_error>

#include "app/files.hpp"
#include "core/digest.hpp"

namespace tovrel::rom_kinds {
namespace fs = std::filesystem;
namespace {

// An error, such as a missing path, counts as no file, so the searches simply move on.
bool is_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);  // follows symbolic links
}

// The regular files of `folder` whose names `keep` takes, in name order.
template <typename Keep>
std::vector<fs::path> files_in(const fs::path& folder, Keep keep) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (keep(entry.path()) && is_file(entry.path())) {
            found.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting makes the first match the same on every
    // run.
    std::ranges::sort(found);
    return found;
}

std::uintmax_t size_of(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // A size that cannot be read becomes 0, which no kind has, so the file drops out of the search
    // by size.
    return error ? 0 : size;
}

}  // namespace

const Kind* kind_of(std::string_view file) {
    for (const Kind& kind : KINDS) {
        if (kind.file == file) {
            return &kind;
        }
    }
    return nullptr;
}

bool matches(std::string_view file_name, std::string_view pattern) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return file_name == pattern;
    }
    const std::string_view before = pattern.substr(0, star);
    const std::string_view after = pattern.substr(star + 1);
    // The length test keeps the two parts from overlapping: "kernal.bin" (10 characters) starts
    // with "kernal." and ends with ".bin", but "kernal.*.bin" needs at least 11, so it does not
    // match.
    return file_name.size() >= before.size() + after.size() && file_name.starts_with(before) &&
           file_name.ends_with(after);
}

const Kind* named(std::string_view file_name) {
    for (const Kind& kind : KINDS) {
        if (kind.file == file_name ||
            std::ranges::any_of(kind.names, [&](std::string_view name) {
                // Unused places in `names` are empty and would otherwise match an empty file name.
                return !name.empty() && matches(file_name, name);
            })) {
            return &kind;
        }
    }
    return nullptr;
}

std::optional<Recognised> recognise(std::span<const std::uint8_t> bytes,
                                    std::span<const Revision> table) {
    const std::uint64_t digest = digest::of(bytes);
    for (const Revision& revision : table) {
        const Kind* kind = kind_of(revision.file);
        // A table row whose `file` names no kind is passed over. The digest alone is not enough:
        // the length must be the kind's too.
        if (kind != nullptr && kind->size == bytes.size() && revision.digest == digest) {
            return Recognised{kind, revision.name};
        }
    }
    return std::nullopt;
}

std::optional<fs::path> in_folder(const fs::path& folder, const Kind& kind,
                                  std::span<const Revision> table) {
    // A match by name is taken without looking at size or contents; only the last search below
    // reads files.
    if (is_file(folder / kind.file)) {
        return folder / kind.file;
    }
    for (const std::string_view name : kind.names) {
        if (name.empty()) {
            continue;
        }
        if (name.find('*') == std::string_view::npos) {
            if (is_file(folder / name)) {
                return folder / name;
            }
            continue;
        }
        const auto found = files_in(
            folder, [&](const fs::path& path) { return matches(path.filename().string(), name); });
        if (!found.empty()) {
            return found.front();
        }
    }
    if (kind.file == SPECTRUM_128_ROM && is_file(folder / ROM_128_HALVES[0]) &&
        is_file(folder / ROM_128_HALVES[1])) {
        // Both halves must be present, but only the first is returned: read() knows it by its name
        // and fetches the other.
        return folder / ROM_128_HALVES[0];
    }
    // Only files of the kind's size are read, so a folder of games costs little.
    const auto sized = files_in(folder, [&](const fs::path& path) {
        return size_of(path) == kind.size;
    });
    for (const fs::path& path : sized) {
        auto bytes = files::read(path.string());
        // An unreadable file does not end the search; a later one may still be recognised.
        if (!bytes) {
            continue;
        }
        // Compared by address, so `kind` has to be an element of KINDS; a copy of one would never
        // be found by content.
        if (auto known = recognise(*bytes, table); known && known->kind == &kind) {
            return path;
        }
    }
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path) {
    auto first = files::read(path);
    // A failed read and a file of any other name both go back unchanged, with no check of size.
    if (!first || fs::path(path).filename() != ROM_128_HALVES[0]) {
        return first;
    }
    const std::string second_path = (fs::path(path).parent_path() / ROM_128_HALVES[1]).string();
    auto second = files::read(second_path);
    if (!second) {
        return std::unexpected(second.error() + " (the second half of the 128K ROM)");
    }
    // Half of 32768 is 16384. Each half is checked separately, since two wrong sizes could still
    // add up to the right total.
    const std::size_t half = kind_of(SPECTRUM_128_ROM)->size / 2;
    for (const auto& [part, bytes] :
         {std::pair{&path, &*first}, std::pair{&second_path, &*second}}) {
        if (bytes->size() != half) {
            return std::unexpected(*part + " is " + std::to_string(bytes->size()) +
                                   " bytes: each half of the 128K ROM (" +
                                   std::string(ROM_128_HALVES[0]) + ", " +
                                   std::string(ROM_128_HALVES[1]) + ") is " +
                                   std::to_string(half));
        }
    }
    first->insert(first->end(), second->begin(), second->end());
    return first;
}

namespace {

constexpr std::string_view C64_ROMS[] = {C64_KERNAL_ROM, C64_BASIC_ROM, C64_CHARGEN_ROM};

// Anything but the KERNAL or BASIC lands in the character ROM's slot, so callers pass only names
// from C64_ROMS.
std::optional<std::string>& slot(C64Files& files, std::string_view rom) {
    return rom == C64_KERNAL_ROM ? files.kernal : rom == C64_BASIC_ROM ? files.basic : files.chargen;
}

bool is_c64(const Kind* kind) {
    return kind != nullptr && std::ranges::find(C64_ROMS, kind->file) != std::end(C64_ROMS);
}

// The C64 kind of this size when it is the only one.
const Kind* only_of_size(std::size_t size) {
    const Kind* found = nullptr;
    for (const std::string_view rom : C64_ROMS) {
        const Kind* kind = kind_of(rom);
        if (kind->size == size) {
            if (found != nullptr) {
                // A second kind of the same size makes the size useless as evidence: 8192 fits
                // both KERNAL and BASIC and gives null, while 4096 gives the character ROM.
                return nullptr;
            }
            found = kind;
        }
    }
    return found;
}

std::expected<C64Files, std::string> c64_folder(const fs::path& folder,
                                                std::span<const Revision> table) {
    C64Files files;
    for (const std::string_view rom : C64_ROMS) {
        if (auto found = in_folder(folder, *kind_of(rom), table)) {
            slot(files, rom) = found->string();
        }
    }
    // Finding some of the ROMs is enough; the error is only for a folder where all three are
    // absent.
    if (files == C64Files{}) {
        return std::unexpected(folder.string() + " holds no C64 ROM (" +
                               std::string(C64_KERNAL_ROM) + ", kernal.rom, " +
                               std::string(C64_BASIC_ROM) + ", basic.rom, " +
                               std::string(C64_CHARGEN_ROM) + ", chargen.rom and the like)");
    }
    return files;
}

}  // namespace

std::expected<C64Files, std::string> c64_files(std::span<const std::string> paths,
                                               std::span<const Revision> table) {
    std::error_code ignored;
    if (paths.size() == 1 && fs::is_directory(paths[0], ignored)) {
        return c64_folder(paths[0], table);
    }
    C64Files files;
    std::vector<std::string> unknown;  // 8 KB files of no known name or revision
    for (const std::string& path : paths) {
        auto bytes = files::read(path);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        const std::string name = fs::path(path).filename().string();
        const Kind* kind = named(name);
        if (!is_c64(kind)) {
            auto known = recognise(*bytes, table);
            // Reached when the name says nothing or denotes a Spectrum ROM. The digest goes before
            // the size because it can tell a KERNAL from a BASIC.
            kind = known && is_c64(known->kind) ? known->kind : only_of_size(bytes->size());
        }
        // Set aside rather than refused, as the files still to come may settle which of the two it
        // is.
        if (kind == nullptr && bytes->size() == kind_of(C64_KERNAL_ROM)->size) {
            unknown.push_back(path);
            continue;
        }
        if (!is_c64(kind)) {
            return std::unexpected(path + " is " + std::to_string(bytes->size()) +
                                   " bytes: no C64 ROM (the KERNAL and BASIC are 8192, the "
                                   "character ROM 4096)");
        }
        // Only a kind chosen by name can fail here; the digest and size routes have already
        // matched the length.
        if (bytes->size() != kind->size) {
            return std::unexpected(path + " is " + std::to_string(bytes->size()) + " bytes: a " +
                                   std::string(kind->label) + " is " +
                                   std::to_string(kind->size));
        }
        auto& into = slot(files, kind->file);
        if (into) {
            return std::unexpected(*into + " and " + path + " are both the " +
                                   std::string(kind->label));
        }
        into = path;
    }
    // What the others leave: an unknown 8 KB file is the KERNAL or BASIC not chosen.
    if (!unknown.empty()) {
        // Exactly one unknown file and exactly one of KERNAL and BASIC are needed. With the KERNAL
        // chosen, the unknown file becomes the BASIC; with both or neither chosen, nothing
        // decides. Waiting until after the loop makes the order of `paths` irrelevant.
        if (unknown.size() > 1 || (files.kernal.has_value() == files.basic.has_value())) {
            return std::unexpected(unknown.front() +
                                   ": an 8 KB ROM of no known revision; choose it together with "
                                   "the C64's other ROMs, or name it kernal.rom or basic.rom");
        }
        (files.kernal ? files.basic : files.kernal) = unknown.front();
    }
    return files;
}

}  // namespace tovrel::rom_kinds
