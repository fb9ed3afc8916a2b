// Documents: the folder the window writes to without asking — each finished
// tape recording and each quick snapshot — under numbered names that never
// replace a file: tovrel-1.tap, tovrel-2.tap, … the first free one.
//
// The folder is the setting documents_folder=, else $XDG_DOCUMENTS_DIR/Tovrel
// (the variable, or the desktop's user-dirs.dirs), else ~/Documents/Tovrel;
// it is made when first written to.
//
//   auto written = documents::write_numbered(documents::folder(config), "tap", bytes);
//   if (written) tell("tape recording written to " + *written); else tell(written.error());
//
// Left out: files the user names in a dialog, and the screenshot's offered
// name (open_file::screenshot_name, which names its files as numbered_name does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/config.hpp"

namespace tovrel::documents {

// The numbers tried before a folder counts as full.
inline constexpr std::size_t MAX_NUMBER = 100'000;

std::filesystem::path folder(const AppConfig& config);

// "tovrel-<number>.<extension>".
std::string numbered_name(std::size_t number, std::string_view extension);

// The path of the file written (the folder made first), or
// "<path>: <system error text>" — nothing is replaced either way.
std::expected<std::string, std::string> write_numbered(const std::filesystem::path& folder,
                                                       std::string_view extension,
                                                       std::span<const std::uint8_t> bytes);

}  // namespace tovrel::documents
