// C64 disk images. The input as a whole must be refused with its own length
// unless it has a D64's size. Then the first byte picks the format (bit 0:
// 40 tracks, bit 1: error bytes) and the rest is written over a blank image
// from the directory track on, wrapping round to the start, so the
// directory, the file chains and the error bytes are all the fuzzer's. Its
// listing and every file a name finds are read, and a KERNAL LOAD of each is
// served into a C64's memory, loading or verifying.
#include <algorithm>

#include "core/c64/disk.hpp"
#include "tests/core/kernal_load.hpp"
#include "tests/fuzz/fuzz.hpp"

namespace {

using namespace tovrel;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t DIRECTORY_TRACK_AT = 17 * 21 * c64::disk::SECTOR_SIZE;

Bytes image_from(std::span<const std::uint8_t> input) {
    const std::uint8_t format = input.empty() ? 0 : input[0];
    const std::size_t sectors = (format & 1) ? c64::disk::SECTORS_40 : c64::disk::SECTORS_35;
    Bytes file(sectors * c64::disk::SECTOR_SIZE + ((format & 2) ? sectors : 0), 0);
    for (std::size_t i = 1; i < input.size(); ++i) {
        file[(DIRECTORY_TRACK_AT + i - 1) % file.size()] = input[i];
    }
    return file;
}

// One map and processor for every LOAD: what earlier loads left in memory
// only widens what the next one meets.
void load(const c64::disk::Image& image, std::span<const std::uint8_t> name,
          std::uint8_t secondary) {
    static c64::board::Board map;
    static c64::cpu::Cpu6510 cpu;
    test::kernal_load_call(map, cpu, name, 0x0200, secondary, secondary);  // odd entries verify
    c64::disk::serve_load(image, cpu, map);
    if (cpu.sp != 0xF2) {
        fuzz::broken();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::bytes(data, size);
    const auto whole = c64::disk::open_d64(input);
    if (!whole && whole.error() != CoreError::unsupported_image("d64 image", size)) {
        fuzz::broken();
    }
    const auto image = c64::disk::open_d64(image_from(input));
    if (!image) {
        fuzz::broken();
    }
    const Bytes listing = c64::disk::listing(*image, 0x0801);
    if (listing.size() < 2 + 3 * 5 + 2) {  // address, header, blocks free, end
        fuzz::broken();
    }
    auto entries = c64::disk::directory(*image);
    entries.resize(std::min<std::size_t>(entries.size(), 16));  // a full directory is 144
    for (const auto& entry : entries) {
        const std::span<const std::uint8_t> name(entry.name);
        if (const auto file = c64::disk::read_file(*image, name)) {
            if (file->size() > image->sectors.size()) {
                fuzz::broken();
            }
        }
        load(*image, name, entry.type & 1);
    }
    const std::uint8_t patterns[][3] = {{'*'}, {'$'}, {'?', '*'}};
    for (const auto& pattern : patterns) {
        load(*image, std::span(pattern, std::find(pattern, pattern + 3, 0)), 0);
    }
    return 0;
}
