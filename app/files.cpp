#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovrel::files {
namespace {

std::string failure(const std::string& path, int error_number) {
    return path + ": " + system_error_text(error_number);
}

// All of `bytes` to `fd`; false with errno set when a write fails.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A terminal, a device or a pipe: there is no half file to leave behind.
bool is_stream(const std::string& path) {
    struct stat target {};
    return ::stat(path.c_str(), &target) == 0 &&
           (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode));
}

std::optional<std::string> write_stream(const std::string& path,
                                        std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure(path, errno);
    }
    if (!write_all(fd, bytes)) {
        const int error_number = errno;
        ::close(fd);
        return failure(path, error_number);
    }
    if (::close(fd) != 0) {
        return failure(path, errno);
    }
    return std::nullopt;
}

}  // namespace

std::string system_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

std::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path) {
    // Not blocked by a pipe without a writer: what it is decides first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(failure(path, errno));
    }
    const auto refused = [fd, &path](std::string why) {
        ::close(fd);
        return std::unexpected(path + ": " + why);
    };
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return refused(system_error_text(errno));
    }
    if (S_ISDIR(file.st_mode)) {
        return refused(system_error_text(EISDIR));
    }
    if (!S_ISREG(file.st_mode)) {
        return refused("not a regular file");
    }
    if (static_cast<std::uint64_t>(file.st_size) > MAX_READ) {
        return refused("larger than 16 MiB");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(file.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return refused(system_error_text(errno));
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > MAX_READ) {  // it grew while read
            return refused("larger than 16 MiB");
        }
    }
    ::close(fd);
    return bytes;
}

namespace {

// The bytes in a new file beside `path`, synced and closed: its name, or the
// failure (nothing left behind).
std::expected<std::string, std::string> written_beside(const std::string& path,
                                                       std::span<const std::uint8_t> bytes) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return std::unexpected(failure(path, errno));
    }
    const auto abandon = [&](int error_number) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(failure(path, error_number));
    };
    if (!write_all(fd, bytes)) {
        return abandon(errno);
    }
    // mkstemp makes the file 0600; these are ordinary files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int error_number = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failure(path, error_number));
    }
    return temporary;
}

// The temporary file under `path` unless that name is taken: 0, or the errno
// value (EEXIST for a taken name). A file system without the no-replace
// rename gets a hard link, which is as exclusive; one without links (FAT)
// gets the name reserved by an exclusive create, then the file renamed over
// its own placeholder.
int place_new(const std::string& temporary, const std::string& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return errno;
    }
    const int placeholder = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (placeholder < 0) {
        return errno;
    }
    ::close(placeholder);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(path.c_str());
        return error_number;
    }
    return 0;
}

}  // namespace

std::optional<std::string> write(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (is_stream(path)) {
        return write_stream(path, bytes);
    }
    auto temporary = written_beside(path, bytes);
    if (!temporary) {
        return temporary.error();
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temporary->c_str());
        return failure(path, error_number);
    }
    return std::nullopt;
}

std::expected<bool, std::string> write_new(const std::string& path,
                                           std::span<const std::uint8_t> bytes) {
    auto temporary = written_beside(path, bytes);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    const int error_number = place_new(*temporary, path);
    if (error_number != 0) {
        ::unlink(temporary->c_str());
        if (error_number == EEXIST) {
            return false;
        }
        return std::unexpected(failure(path, error_number));
    }
    return true;
}

}  // namespace tovrel::files
