// State files: a machine's state record on disk, with the media it needs.
//
// A file is a header (what it is, the format's version and the build's
// record layout, the machine and the model), the record's bytes, the tape or
// disk the machine holds (edges, blocks and listing, or the disk's sectors)
// and last a digest of everything before it:
//
//   auto bytes = state::to_file(session);                    // save
//   if (auto loaded = state::load_file(session, bytes); !loaded) tell(...);
//
// The record copies the machine's structures whole, so a file is read only by
// a build whose records have the same layout: another one refuses it as made
// by another version. Refusals change nothing; each is a Damaged "state file"
// error whose reason says why.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/state.hpp"

namespace tovrel::state {

// Raised whenever what a record holds changes, beside the layout check.
inline constexpr std::uint32_t FILE_VERSION = 4;

// What a file says of itself, read before anything else.
struct FileHeader {
    Kind kind = Kind::Spectrum;
    bool model_128 = false;  // a Spectrum 128K
};

// The session's running state as a file.
std::vector<std::uint8_t> to_file(const session::Session& session);

// The header of a file this build can read, or why it cannot.
std::expected<FileHeader, CoreError> file_header(std::span<const std::uint8_t> file);

// The file's record and media, checked whole; `running` is the machine it
// must be of.
std::expected<Record, CoreError> from_file(std::span<const std::uint8_t> file, Kind running);

// Puts the file's state into the session, which runs on from it; a refused
// file leaves it as it was.
std::expected<void, CoreError> load_file(session::Session& session,
                                         std::span<const std::uint8_t> file);

}  // namespace tovrel::state
