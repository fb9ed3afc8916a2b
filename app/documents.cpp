#include "app/documents.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/files.hpp"

namespace tovrel::documents {
namespace fs = std::filesystem;

namespace {

// XDG_DOCUMENTS_DIR as the desktop's user-dirs.dirs names it (in
// $XDG_CONFIG_HOME, else ~/.config): XDG_DOCUMENTS_DIR="$HOME/…" or an
// absolute path, in quotes.
std::optional<std::string> user_dirs_documents(const std::string& home) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const fs::path base =
        xdg != nullptr && fs::path(xdg).is_absolute() ? fs::path(xdg) : fs::path(home) / ".config";
    auto bytes = files::read((base / "user-dirs.dirs").string());
    if (!bytes) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR=\"";
    std::optional<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(KEY) || !line.ends_with('"') || line.size() < KEY.size() + 1) {
            continue;
        }
        std::string value(line.substr(KEY.size(), line.size() - KEY.size() - 1));
        if (value == "$HOME" || value.starts_with("$HOME/")) {
            value = home + value.substr(5);
        }
        found = std::move(value);  // the last one counts, as the shell reads it
    }
    return found;
}

}  // namespace

fs::path folder(const AppConfig& config) {
    if (config.documents_folder) {
        return fs::path(*config.documents_folder);
    }
    const char* home = std::getenv("HOME");
    const bool has_home = home != nullptr && *home != '\0';
    std::optional<std::string> xdg;
    if (const char* set = std::getenv("XDG_DOCUMENTS_DIR")) {
        xdg = set;
    } else if (has_home) {
        xdg = user_dirs_documents(home);
    }
    // As with the other XDG variables, a relative one is to be ignored.
    if (xdg && fs::path(*xdg).is_absolute()) {
        return fs::path(*xdg) / "Tovrel";
    }
    if (has_home) {
        return fs::path(home) / "Documents" / "Tovrel";
    }
    return fs::path("Tovrel");
}

std::string numbered_name(std::size_t number, std::string_view extension) {
    return "tovrel-" + std::to_string(number) + "." + std::string(extension);
}

std::expected<std::string, std::string> write_numbered(const fs::path& folder,
                                                       std::string_view extension,
                                                       std::span<const std::uint8_t> bytes) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return std::unexpected(folder.string() + ": " + files::system_error_text(error.value()));
    }
    // Each name is taken or not in one step: a file another program makes
    // meanwhile only moves this one to the next number.
    for (std::size_t number = 1; number <= MAX_NUMBER; ++number) {
        const std::string path = (folder / numbered_name(number, extension)).string();
        if (fs::exists(fs::symlink_status(path, error))) {
            continue;  // taken: not worth writing the bytes to find out
        }
        auto written = files::write_new(path, bytes);
        if (!written) {
            return std::unexpected(written.error());
        }
        if (*written) {
            return path;
        }
    }
    return std::unexpected(folder.string() + ": no free name up to " +
                           numbered_name(MAX_NUMBER, extension));
}

}  // namespace tovrel::documents
