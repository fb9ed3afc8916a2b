/*
 * Turns C64 container files into PRG bytes. A PC64 header is simply skipped, giving a view into
 * the caller's own buffer, while a T64 program is rebuilt in a new vector because its load address
 * sits in the directory entry, apart from the data. Bytes without the PC64 magic pass through
 * unchanged; a T64 without its magic is refused.
 */
#include "core/c64/archive.hpp"

#include <algorithm>
#include <string_view>

namespace tovrel::c64::archive {
namespace {

// The explicit length keeps the zero byte in the comparison; a view made from the literal alone
// would end before it.
constexpr std::string_view P00_MAGIC{"C64File\0", 8};
constexpr std::string_view T64_MAGIC = "C64";  // "C64 tape image file", "C64S tape file", ...
constexpr std::uint8_t NORMAL_FILE = 1;

// Builds the value from the highest byte down: 01 08 gives 0x08, then 0x0801. Nothing here checks
// bounds, so callers make sure that `at + count` lies within the file.
std::uint32_t little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

bool starts_with(std::span<const std::uint8_t> file, std::string_view magic) {
    return file.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), file.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

std::span<const std::uint8_t> unwrap_p00(std::span<const std::uint8_t> file) {
    if (file.size() >= P00_HEADER_SIZE && starts_with(file, P00_MAGIC)) {
        return file.subspan(P00_HEADER_SIZE);
    }
    return file;
}

std::expected<std::vector<std::uint8_t>, CoreError> program_from_t64(
    std::span<const std::uint8_t> file) {
    const auto refused = [&] {
        return std::unexpected(CoreError::unsupported_image("t64 archive", file.size()));
    };
    if (file.size() < T64_HEADER_SIZE || !starts_with(file, T64_MAGIC)) {
        return refused();
    }
    // Some writers leave the directory size at 0 for a single entry.
    const std::size_t entries = std::max<std::size_t>(little(file, 0x22, 2), 1);
    for (std::size_t n = 0; n < entries; ++n) {
        const std::size_t at = T64_HEADER_SIZE + n * T64_ENTRY_SIZE;
        // The subtraction cannot wrap, since the header's size was checked above. A directory that
        // claims more entries than the file holds ends the search here.
        if (file.size() - T64_HEADER_SIZE < (n + 1) * T64_ENTRY_SIZE) {
            break;
        }
        if (file[at] != NORMAL_FILE) {
            continue;
        }
        const std::uint32_t start = little(file, at + 2, 2);
        const std::uint32_t end = little(file, at + 4, 2);
        const std::uint32_t offset = little(file, at + 8, 4);
        // The end address is exclusive, so equal addresses mean an empty program. Checking the
        // offset here also keeps the subtraction and the subspan below in range.
        if (end <= start || offset < T64_HEADER_SIZE || offset >= file.size()) {
            return refused();
        }
        // With start 0x0801, end 0xC3C6 and offset 1024 in a file of 3024 bytes, the entry asks
        // for 48069 bytes and gets 2000.
        const std::size_t length = std::min<std::size_t>(end - start, file.size() - offset);
        std::vector<std::uint8_t> prg{static_cast<std::uint8_t>(start),
                                      static_cast<std::uint8_t>(start >> 8)};
        const auto data = file.subspan(offset, length);
        prg.insert(prg.end(), data.begin(), data.end());
        return prg;
    }
    return refused();
}

}  // namespace tovrel::c64::archive
