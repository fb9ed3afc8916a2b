// Files: reading a file whole, and writing one so that it is there whole or
// not changed at all.
//
// A read takes regular files only (a device or a named pipe could feed it
// for ever or block it), and none larger than MAX_READ, more than any medium
// or state holds. A write goes to a new file beside the target, under a name
// no one else uses, which is synced and then renamed over the target: a full
// disk, a crash or a second writer leaves the old file as it was, and a link
// planted under the target's name is replaced, not followed. A target that is
// a terminal, a device or a pipe (a script's /dev/stdout) is written straight.
// A new file (write_new) is made the same way but linked under its name, which
// fails when the name is taken: it never replaces a file, even one made by
// another program in the same instant.
//
//   auto bytes = files::read("game.tap");              // Bytes or "<path>: <why>"
//   if (auto failed = files::write("shot.png", png)) tell(*failed);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrel::files {

inline constexpr std::size_t MAX_READ = std::size_t{16} << 20;  // 16 MiB

// The whole file, or "<path>: <system error text>", "<path>: not a regular
// file" or "<path>: larger than 16 MiB".
std::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path);

// Nothing, or "<path>: <system error text>".
std::optional<std::string> write(const std::string& path, std::span<const std::uint8_t> bytes);

// True once the whole file is there under `path`; false, with nothing
// written, when `path` is taken; or "<path>: <system error text>".
std::expected<bool, std::string> write_new(const std::string& path,
                                           std::span<const std::uint8_t> bytes);

// "<description> (os error <number>)" for an errno value.
std::string system_error_text(int error_number);

}  // namespace tovrel::files
