// A disk that fills up, as far as this process can tell: while one of these
// lives, no file it writes may grow past `bytes` (the write fails with
// EFBIG). Works for any user, root included.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace tovrel::test {

struct FileSizeLimit {
    rlimit before{};
    void (*was)(int) = nullptr;

    explicit FileSizeLimit(rlim_t bytes) {
        was = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, was);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace tovrel::test
