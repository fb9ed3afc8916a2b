#include "app/documents.hpp"

#include <cstdlib>
#include <system_error>

#include "app/files.hpp"

namespace tovrel::documents {
namespace fs = std::filesystem;

fs::path folder(const AppConfig& config) {
    if (config.documents_folder) {
        return fs::path(*config.documents_folder);
    }
    // As with the other XDG variables, a relative one is to be ignored.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
        xdg != nullptr && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / "Tovrel";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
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
