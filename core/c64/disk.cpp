/*
 * Splits a D64 image into sectors and answers a KERNAL load from it. Sector reads go through
 * sector_index, which turns a track and sector into a flat position or refuses it; follow walks
 * linked sectors on top of that and feeds both the directory and file contents. serve_load joins
 * the parts: it picks listing or read_file by the name's first character, stores or compares the
 * bytes through the board's memory map, and leaves the outcome in zero page and the CPU registers.
 * It takes its input from A and the stack, so it must run right after at_load has held.
 */
#include "core/c64/disk.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/digest.hpp"

namespace tovrel::c64::disk {
namespace {

constexpr std::uint8_t DIRECTORY_TRACK = 18;
constexpr std::uint8_t PADDING = 0xA0;
constexpr std::uint8_t CLOSED = 0x80;
constexpr std::uint8_t LOCKED = 0x40;
constexpr std::uint16_t LISTING_ADDRESS = 0x0401;
// Eight entries fill a sector. The first one shares its bytes 0 and 1 with the sector's link, so
// an entry's own fields start at byte 2.
constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::size_t BAM_NAME = 0x90;
constexpr std::size_t BAM_ID = 0xA2;
constexpr std::size_t BAM_DOS_TYPE = 0xA5;
constexpr std::uint8_t STANDARD_TRACKS = 35;

// The KERNAL's variables LOAD works with.
constexpr std::uint16_t STATUS = 0x90;
constexpr std::uint16_t VERIFY_FLAG = 0x93;
constexpr std::uint16_t END_POINTER = 0xAE;
constexpr std::uint16_t NAME_LENGTH = 0xB7;
constexpr std::uint16_t SECONDARY_ADDRESS = 0xB9;
constexpr std::uint16_t DEVICE = 0xBA;
constexpr std::uint16_t NAME_POINTER = 0xBB;
constexpr std::uint16_t LOAD_ADDRESS = 0xC3;
constexpr std::uint8_t STATUS_VERIFY_ERROR = 0x10;
constexpr std::uint8_t STATUS_END = 0x40;
constexpr std::uint8_t STATUS_NOT_FOUND = 0x42;  // end and read timeout: the drive sent nothing

// Indexed by an entry's type & 0x07, in FileType's order. Values 5 to 7 have no name here, so
// listing checks the size before indexing.
constexpr std::string_view FILE_TYPES[] = {"DEL", "SEQ", "PRG", "USR", "REL"};

// Outer tracks hold more sectors: 17 * 21 + 7 * 19 + 6 * 18 + 5 * 17 = 683 for 35 tracks, and five
// more tracks of 17 make 768.
std::uint8_t sectors_on(std::uint8_t track) {
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// The sector's number on the disk, or nothing when it is off the disk.
std::optional<std::size_t> sector_index(const Image& image, std::uint8_t track,
                                        std::uint8_t number) {
    // Tracks count from 1, sectors from 0. sectors_on answers 17 even for a track past the end, so
    // the track needs its own test against image.tracks.
    if (track == 0 || track > image.tracks || number >= sectors_on(track)) {
        return std::nullopt;
    }
    std::size_t index = number;
    // Adds up the tracks before this one: track 18 sector 1 gives 17 * 21 + 1 = 358, byte offset
    // 91648 in the image.
    for (std::uint8_t t = 1; t < track; ++t) {
        index += sectors_on(t);
    }
    return index;
}

// Codes 0 and 1 both count as readable. The index must come from sector_index, since it is not
// checked against errors here.
bool readable(const Image& image, std::size_t index) {
    return image.errors.empty() || image.errors[index] <= 1;
}

// A view into image.sectors, not a copy: it is valid only while the image lives and that vector
// keeps its storage.
std::span<const std::uint8_t> sector_at(const Image& image, std::size_t index) {
    return std::span(image.sectors).subspan(index * SECTOR_SIZE, SECTOR_SIZE);
}

// The sector's 256 bytes, or nothing when it is off the disk or unreadable.
std::optional<std::span<const std::uint8_t>> sector(const Image& image, std::uint8_t track,
                                                    std::uint8_t number) {
    const auto index = sector_index(image, track, number);
    if (!index || !readable(image, *index)) {
        return std::nullopt;
    }
    return sector_at(image, *index);
}

// Hands each sector of the chain starting at track/number to `visit`, up to
// the one whose link is track 0. False when the chain leaves the disk, meets
// an unreadable sector or comes back to a sector it has passed.
template <typename Visit>
bool follow(const Image& image, std::uint8_t track, std::uint8_t number, Visit visit) {
    std::vector<bool> seen(image.sectors.size() / SECTOR_SIZE);
    for (;;) {
        const auto index = sector_index(image, track, number);
        if (!index || seen[*index] || !readable(image, *index)) {
            return false;
        }
        seen[*index] = true;
        const auto data = sector_at(image, *index);
        // The sector is handed over before its link is examined, so when follow returns false the
        // visitor has already had the good part of the chain. directory keeps that part;
        // file_bytes discards it.
        visit(data);
        if (data[0] == 0) {
            return true;
        }
        track = data[0];
        number = data[1];
    }
}

std::size_t name_length(const std::array<std::uint8_t, 16>& name) {
    return static_cast<std::size_t>(std::find(name.begin(), name.end(), PADDING) - name.begin());
}

// The 1541's rule: * matches the rest of the name, ? any one character,
// and otherwise the whole name must match.
bool matches(std::span<const std::uint8_t> pattern, const Entry& entry) {
    const std::size_t length = name_length(entry.name);
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            return true;
        }
        // The length test comes first, so a long pattern fails before entry.name is indexed past
        // its 16 bytes. It also means ? needs a character to match.
        if (i >= length || (pattern[i] != '?' && pattern[i] != entry.name[i])) {
            return false;
        }
    }
    // Pattern used up without a *: "AB" ends at i = 2 and fails against "ABC", whose length is 3.
    return i == length;
}

// A BASIC line linked to the next as if the program lay at `address`.
void add_line(std::vector<std::uint8_t>& program, std::uint16_t address, std::uint16_t number,
              std::span<const std::uint8_t> text) {
    // The 2 taken off is the load address at the front of program, which does not end up in
    // memory. The rest is link and line number (4), text and closing zero: a first line of 25
    // characters at 0x0401 links to 0x041F.
    const auto next =
        static_cast<std::uint16_t>(address + (program.size() - 2) + 4 + text.size() + 1);
    program.insert(program.end(),
                   {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
                    static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)});
    program.insert(program.end(), text.begin(), text.end());
    program.push_back(0);
}

void append(std::vector<std::uint8_t>& text, std::string_view chars) {
    text.insert(text.end(), chars.begin(), chars.end());
}

void append_padded(std::vector<std::uint8_t>& text, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        text.push_back(b == PADDING ? ' ' : b);
    }
}

std::uint16_t blocks_free(const Image& image) {
    const auto bam = sector(image, DIRECTORY_TRACK, 0);
    if (!bam) {
        return 0;
    }
    std::uint16_t free = 0;
    for (std::uint8_t track = 1; track <= STANDARD_TRACKS; ++track) {
        // Each track has four BAM bytes at 4 * track, the first being its free count. The
        // directory's own track is left out of the total.
        if (track != DIRECTORY_TRACK) {
            free = static_cast<std::uint16_t>(free + (*bam)[4 * track]);
        }
    }
    return free;
}

std::expected<std::vector<std::uint8_t>, std::uint8_t> file_bytes(const Image& image,
                                                                  const Entry& entry) {
    std::vector<std::uint8_t> bytes;
    // A full sector gives 254 bytes after its link. A last sector with second byte 5 gives bytes 2
    // to 5; a second byte of 0 is raised to 1, so the range is empty rather than backwards.
    const bool whole =
        follow(image, entry.track, entry.sector, [&](std::span<const std::uint8_t> data) {
            // The last sector's second byte is the index of its last byte.
            const std::size_t end =
                data[0] == 0 ? std::max<std::size_t>(data[1], 1) + 1 : SECTOR_SIZE;
            bytes.insert(bytes.end(), data.begin() + 2,
                         data.begin() + static_cast<std::ptrdiff_t>(end));
        });
    if (!whole) {
        return std::unexpected(FILE_NOT_FOUND);
    }
    return bytes;
}

// Does what RTS does: pulls the low then the high byte, with the stack pointer wrapping within its
// page, and adds 1 because JSR pushes the address of its own last byte. The caller's return
// address must be on top of the stack.
void return_to_caller(cpu::Cpu6510& cpu, board::Board& map) {
    const std::uint8_t lo = map.ram[0x0100 | static_cast<std::uint8_t>(cpu.sp + 1)];
    const std::uint8_t hi = map.ram[0x0100 | static_cast<std::uint8_t>(cpu.sp + 2)];
    cpu.sp = static_cast<std::uint8_t>(cpu.sp + 2);
    cpu.pc = static_cast<std::uint16_t>((lo | (hi << 8)) + 1);
}

}  // namespace

std::expected<Image, CoreError> open_d64(std::span<const std::uint8_t> file) {
    Image image;
    switch (file.size()) {
    case SECTORS_35* SECTOR_SIZE:
    case SECTORS_35*(SECTOR_SIZE + 1): image.tracks = 35; break;
    case SECTORS_40* SECTOR_SIZE:
    case SECTORS_40*(SECTOR_SIZE + 1): image.tracks = 40; break;
    default: return std::unexpected(CoreError::unsupported_image("d64 image", file.size()));
    }
    const std::size_t count = image.tracks == 35 ? SECTORS_35 : SECTORS_40;
    image.sectors.assign(file.begin(),
                         file.begin() + static_cast<std::ptrdiff_t>(count * SECTOR_SIZE));
    // For a file without error codes this range is empty, which readable takes as no errors at
    // all.
    image.errors.assign(file.begin() + static_cast<std::ptrdiff_t>(count * SECTOR_SIZE),
                        file.end());
    image.fingerprint = digest::of(file);
    return image;
}

std::vector<Entry> directory(const Image& image) {
    std::vector<Entry> entries;
    const auto bam = sector(image, DIRECTORY_TRACK, 0);
    if (!bam || (*bam)[0] == 0) {
        return entries;
    }
    follow(image, (*bam)[0], (*bam)[1], [&](std::span<const std::uint8_t> data) {
        for (std::size_t at = 0; at < SECTOR_SIZE; at += ENTRY_SIZE) {
            const auto raw = data.subspan(at, ENTRY_SIZE);
            if (raw[2] == 0) {
                continue;
            }
            Entry entry;
            entry.type = raw[2];
            entry.track = raw[3];
            entry.sector = raw[4];
            std::copy(raw.begin() + 5, raw.begin() + 21, entry.name.begin());
            entry.blocks = static_cast<std::uint16_t>(raw[30] | (raw[31] << 8));
            entries.push_back(entry);
        }
    });
    return entries;
}

std::vector<std::uint8_t> listing(const Image& image, std::uint16_t address) {
    std::vector<std::uint8_t> program{static_cast<std::uint8_t>(LISTING_ADDRESS),
                                      static_cast<std::uint8_t>(LISTING_ADDRESS >> 8)};
    std::vector<std::uint8_t> text{0x12, '"'};  // reverse on
    // If the BAM cannot be read, the header keeps just its two opening characters, directory
    // returns nothing and blocks_free gives 0, so the listing still has a first and a last line.
    if (const auto bam = sector(image, DIRECTORY_TRACK, 0)) {
        append_padded(text, bam->subspan(BAM_NAME, 16));
        append(text, "\" ");
        append_padded(text, bam->subspan(BAM_ID, 2));
        text.push_back(' ');
        append_padded(text, bam->subspan(BAM_DOS_TYPE, 2));
    }
    add_line(program, address, 0, text);
    for (const Entry& entry : directory(image)) {
        text.clear();
        // Makes up for the width of the line number: 5 gets three spaces, 42 two and 120 one, so
        // the names line up.
        append(text, entry.blocks < 10 ? "   " : entry.blocks < 100 ? "  " : " ");
        const std::size_t length = name_length(entry.name);
        text.push_back('"');
        text.insert(text.end(), entry.name.begin(),
                    entry.name.begin() + static_cast<std::ptrdiff_t>(length));
        text.push_back('"');
        text.insert(text.end(), 16 - length, ' ');
        text.push_back((entry.type & CLOSED) ? ' ' : '*');
        const std::size_t kind = entry.type & 0x07;
        append(text, kind < std::size(FILE_TYPES) ? FILE_TYPES[kind] : "???");
        if (entry.type & LOCKED) {
            text.push_back('<');
        }
        add_line(program, address, entry.blocks, text);
    }
    text.clear();
    append(text, "BLOCKS FREE.             ");
    add_line(program, address, blocks_free(image), text);
    // A zero link marks the end of a BASIC program.
    program.insert(program.end(), {0, 0});
    return program;
}

std::expected<std::vector<std::uint8_t>, std::uint8_t> read_file(
    const Image& image, std::span<const std::uint8_t> name) {
    if (name.size() >= 2 && name[1] == ':' && name[0] == '0') {
        name = name.subspan(2);
    } else if (!name.empty() && name[0] == ':') {
        name = name.subspan(1);
    }
    for (const Entry& entry : directory(image)) {
        const bool program = (entry.type & 0x07) == static_cast<std::uint8_t>(FileType::Prg);
        // The first closed PRG that matches decides: if its chain is broken, later matches are not
        // tried.
        if ((entry.type & CLOSED) && program && matches(name, entry)) {
            return file_bytes(image, entry);
        }
    }
    return std::unexpected(FILE_NOT_FOUND);
}

bool at_load(const cpu::Cpu6510& cpu, const board::Board& map) {
    // A program may point the vector at its own routine or bank the KERNAL out; then its code runs
    // and the load is not served here.
    return cpu.pc == map.ram_word(LOAD_VECTOR) && cpu.pc >= board::KERNAL_START &&
           map.kernal_visible() && map.ram[DEVICE] == DRIVE;
}

void serve_load(const Image& image, cpu::Cpu6510& cpu, board::Board& map) {
    const bool verify = cpu.a != 0;
    map.ram[VERIFY_FLAG] = cpu.a;
    std::vector<std::uint8_t> name(map.ram[NAME_LENGTH]);
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Read through the memory map, so the name comes from whatever the CPU would see there;
        // the address wraps at 0xFFFF.
        name[i] = map.read(static_cast<std::uint16_t>(map.ram_word(NAME_POINTER) + i));
    }
    const bool relocate = map.ram[SECONDARY_ADDRESS] == 0;
    // Starts as the error for an empty name, which neither branch below replaces.
    std::expected<std::vector<std::uint8_t>, std::uint8_t> file =
        std::unexpected(MISSING_FILE_NAME);
    if (!name.empty() && name[0] == '$') {
        // The links are built for the address the listing will really be stored at, so they hold
        // after relocation too.
        file = listing(image, relocate ? map.ram_word(LOAD_ADDRESS) : LISTING_ADDRESS);
    } else if (!name.empty()) {
        file = read_file(image, name);
    }
    // Fewer than two bytes cannot hold a load address, so such a file is reported as not found.
    if (!file || file->size() < 2) {
        map.ram[STATUS] = STATUS_NOT_FOUND;
        cpu.a = file ? FILE_NOT_FOUND : file.error();
        cpu.p |= cpu::FLAG_C;
        return_to_caller(cpu, map);
        return;
    }
    const auto start = relocate ? map.ram_word(LOAD_ADDRESS)
                                : static_cast<std::uint16_t>((*file)[0] | ((*file)[1] << 8));
    std::uint8_t status = STATUS_END;
    std::uint16_t address = start;
    for (std::size_t i = 2; i < file->size(); ++i, ++address) {
        if (!verify) {
            map.write(address, (*file)[i]);
        } else if (map.read(address) != (*file)[i]) {
            // A mismatch does not stop the loop or set carry: the caller learns of it from the
            // status alone, 0x50 with the end bit.
            status |= STATUS_VERIFY_ERROR;
        }
    }
    map.ram[STATUS] = status;
    map.store_ram_word(LOAD_ADDRESS, start);
    // address is now one past the last byte: 10 data bytes from 0x0801 give 0x080B, also returned
    // in X and Y.
    map.store_ram_word(END_POINTER, address);
    cpu.x = static_cast<std::uint8_t>(address);
    cpu.y = static_cast<std::uint8_t>(address >> 8);
    cpu.p &= static_cast<std::uint8_t>(~cpu::FLAG_C);
    return_to_caller(cpu, map);
}

}  // namespace tovrel::c64::disk
