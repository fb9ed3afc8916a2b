/*
 * Converts Spectrum machine state to and from .z80 snapshot files. Reading takes two steps: parse
 * validates the file bytes into a Snapshot without touching a machine, and apply then copies that
 * Snapshot into the processor, memory and ports. A nonzero PC in the first header means version 1,
 * a single 48 KB image; zero leads to a second header and separate 16 KB pages. Writing goes
 * straight from the machine to a version 3 file, packed with the run-length scheme that the reader
 * unpacks. Both directions share one table of register offsets.
 */
#include "core/spectrum/z80snap.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tovrel::spectrum::z80snap {
namespace {

constexpr std::size_t RAM_48 = 3 * RAM_PAGE_SIZE;
constexpr std::size_t BANKS_128 = 8;
// The length of the second header is what tells the versions apart: 23 means version 2, 54 or 55
// version 3. The save side writes the 54-byte form.
constexpr std::size_t EXTRA_V2 = 23;
constexpr std::size_t EXTRA_V3 = 54;
constexpr std::size_t EXTRA_V3_PLUS3 = 55;
constexpr std::uint16_t STORED_PAGE = 0xFFFF;  // a page kept uncompressed
constexpr std::string_view WHAT = "z80 snapshot";

enum class Hardware : std::uint8_t { Spectrum48, Spectrum128, Other };

// Little-endian and unchecked: callers must already know that offset + 1 lies inside the file.
std::uint16_t word_at(std::span<const std::uint8_t> file, std::size_t offset) {
    return static_cast<std::uint16_t>(file[offset] | (file[offset + 1] << 8));
}

// The hardware byte by version: 48K and 128K are ours, and so are the +2 (the
// 128K in a new case) and the Pentagon 128 (a 128K as far as its memory and
// ports go); version 3 renumbered the modes after the MGT came in.
Hardware hardware_of(std::uint8_t mode, bool version_3, bool modified) {
    if (mode == 0) {
        return modified ? Hardware::Other : Hardware::Spectrum48;  // modified: 16K
    }
    // The 128K's own number depends on the version, 3 in version 2 and 4 in version 3, so the same
    // byte can mean different machines. The modified flag counts for mode 0 alone.
    if ((version_3 ? mode == 4 : mode == 3) || mode == 9 || mode == 12) {
        return Hardware::Spectrum128;
    }
    return Hardware::Other;
}

// A reason containing # is passed together with the number it refers to, such as the page.
std::unexpected<CoreError> damaged(std::string_view reason, std::uint16_t number = 0) {
    return std::unexpected(CoreError::damaged(WHAT, reason, number));
}

// Run-length decoding into `out` from `at`: ED ED n b stands for n copies of
// b, any other byte for itself. Stops at `limit` input bytes or once `out` is
// full; fails when a run would overflow it. Returns the input position reached.
std::optional<std::size_t> unpack(std::span<const std::uint8_t> in, std::size_t at,
                                  std::size_t limit, std::span<std::uint8_t> out,
                                  std::size_t& filled) {
    // The caller sets `filled` to 0 first and keeps `limit` within `in`. Ending early is no error
    // here: callers compare `filled` and the returned position with what they expect.
    while (at < limit && filled < out.size()) {
        // A lone 0xED, or one that is the last input byte, is an ordinary byte. ED ED 05 00 gives
        // five zeros.
        if (in[at] == 0xED && at + 1 < limit && in[at + 1] == 0xED) {
            // All four bytes of a run must lie below `limit`, otherwise the count or value would
            // be read from beyond the packed data.
            if (at + 3 >= limit) {
                return std::nullopt;
            }
            const std::size_t count = in[at + 2];
            if (count > out.size() - filled) {
                return std::nullopt;
            }
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), count, in[at + 3]);
            filled += count;
            at += 4;
        } else {
            out[filled++] = in[at++];
        }
    }
    return at;
}

// The header's one-byte registers by file offset.
using Register = std::uint8_t z80::Z80::*;
// Serves both loading and saving, so the two agree on each offset. PC, SP, R and the flags byte
// are absent because they are words or share bits, and are handled by hand.
constexpr std::pair<std::size_t, Register> REGISTER_BYTES[] = {
    {0, &z80::Z80::a},      {1, &z80::Z80::f},      {2, &z80::Z80::c},      {3, &z80::Z80::b},
    {4, &z80::Z80::l},      {5, &z80::Z80::h},      {10, &z80::Z80::i},     {13, &z80::Z80::e},
    {14, &z80::Z80::d},     {15, &z80::Z80::c_alt}, {16, &z80::Z80::b_alt}, {17, &z80::Z80::e_alt},
    {18, &z80::Z80::d_alt}, {19, &z80::Z80::l_alt}, {20, &z80::Z80::h_alt}, {21, &z80::Z80::a_alt},
    {22, &z80::Z80::f_alt},
};

void read_registers(Snapshot& snapshot, std::span<const std::uint8_t> file) {
    z80::Z80& cpu = snapshot.cpu;
    for (const auto& [offset, reg] : REGISTER_BYTES) {
        cpu.*reg = file[offset];
    }
    std::uint8_t flags = file[12];
    if (flags == 0xFF) {
        flags = 1;  // so some old writers said "nothing special"
    }
    cpu.pc = word_at(file, 6);
    cpu.sp = word_at(file, 8);
    // R's top bit is kept apart, in bit 0 of the flags byte: 0x05 in byte 11 with that bit set
    // gives R = 0x85. Bits 1-3 of the flags hold the border, so 0x0E means border 7.
    cpu.r = static_cast<std::uint8_t>((file[11] & 0x7F) | ((flags & 1) << 7));
    snapshot.border = (flags >> 1) & 7;
    cpu.iy = word_at(file, 23);
    cpu.ix = word_at(file, 25);
    cpu.iff1 = file[27] != 0;
    cpu.iff2 = file[28] != 0;
    // The value 3 can get through this mask; parse refuses it right after this function returns.
    cpu.im = file[29] & 3;
}

// Version 1: the 48 KB after the header, compressed up to the end marker or stored.
std::expected<void, CoreError> read_version_1(Snapshot& snapshot,
                                              std::span<const std::uint8_t> file) {
    snapshot.ram.assign(RAM_48, 0);
    // Bit 5 marks compressed memory. 0xFF has that bit set too, but stands for flags of 1, so it
    // must be tested separately and counts as stored.
    if ((file[12] & 0x20) == 0 || file[12] == 0xFF) {
        if (file.size() != HEADER_SIZE + RAM_48) {
            return damaged("the stored 48 KB of memory are not all there");
        }
        std::copy(file.begin() + HEADER_SIZE, file.end(), snapshot.ram.begin());
        return {};
    }
    std::size_t filled = 0;
    // Unpacking ends as soon as the 48 KB are full, so the end marker is left over for the check
    // below instead of being decoded as a run.
    const auto end = unpack(file, HEADER_SIZE, file.size(), snapshot.ram, filled);
    if (!end || filled != RAM_48) {
        return damaged("the memory does not unpack to 48 KB");
    }
    static constexpr std::uint8_t marker[] = {0x00, 0xED, 0xED, 0x00};
    const auto rest = file.subspan(*end);
    if (!rest.empty() && !std::ranges::equal(rest, marker)) {
        return damaged("bytes after the 48 KB of memory");
    }
    return {};
}

// Versions 2 and 3: 16 KB pages, each once, all of the machine's present;
// a page of length 0xFFFF is stored as it is (written so in version 2 too).
std::expected<void, CoreError> read_pages(Snapshot& snapshot, std::span<const std::uint8_t> file,
                                          std::size_t at) {
    const std::size_t pages = snapshot.is_128 ? BANKS_128 : 3;
    snapshot.ram.assign(pages * RAM_PAGE_SIZE, 0);
    std::vector<bool> seen(pages, false);
    // `at` never passes the end of the file, because each advance is checked first; the unsigned
    // subtractions from file.size() below therefore cannot wrap.
    while (at < file.size()) {
        if (file.size() - at < 3) {
            return damaged("bytes after the last page");
        }
        const std::uint16_t length = word_at(file, at);
        const std::uint8_t page = file[at + 2];
        at += 3;
        // 128K: pages 3-10 are banks 0-7. 48K: page 8 is 0x4000, 4 is 0x8000, 5 is 0xC000.
        std::size_t slot = pages;
        if (snapshot.is_128 && page >= 3 && page <= 10) {
            slot = page - 3u;
        } else if (!snapshot.is_128) {
            slot = page == 8 ? 0 : page == 4 ? 1 : page == 5 ? 2 : pages;
        }
        // `pages` is one past the last slot and serves as "no match". For the 128K, page 8 maps to
        // slot 5, which starts at byte 81920 of the RAM.
        if (slot == pages) {
            return damaged("page # is not one of the machine's", page);
        }
        if (seen[slot]) {
            return damaged("page # appears twice", page);
        }
        seen[slot] = true;
        const auto out = std::span(snapshot.ram).subspan(slot * RAM_PAGE_SIZE, RAM_PAGE_SIZE);
        if (length == STORED_PAGE) {
            if (file.size() - at < RAM_PAGE_SIZE) {
                return damaged("page # runs past the end of the file", page);
            }
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), RAM_PAGE_SIZE, out.begin());
            at += RAM_PAGE_SIZE;
            continue;
        }
        // Must precede unpack, which indexes the input up to the limit it is given without
        // checking the file's size.
        if (file.size() - at < length) {
            return damaged("page # runs past the end of the file", page);
        }
        std::size_t filled = 0;
        const auto end = unpack(file, at, at + length, out, filled);
        // The page has to come out even: exactly `length` bytes used and exactly 16 KB produced. A
        // full page with input left over is as damaged as one that falls short.
        if (!end || *end != at + length || filled != RAM_PAGE_SIZE) {
            return damaged("page # does not unpack to 16 KB", page);
        }
        at += length;
    }
    // Turns slots back into the file's page numbers for the message; the lowest missing slot is
    // reported.
    for (std::size_t slot = 0; slot < pages; ++slot) {
        if (!seen[slot]) {
            const std::uint16_t page = snapshot.is_128 ? slot + 3
                                       : slot == 0     ? 8
                                       : slot == 1     ? 4
                                                       : 5;
            return damaged("page # is missing", page);
        }
    }
    return {};
}

}  // namespace

std::expected<Snapshot, CoreError> parse(std::span<const std::uint8_t> file) {
    if (file.size() < HEADER_SIZE) {
        return std::unexpected(CoreError::unsupported_image(WHAT, file.size()));
    }
    Snapshot snapshot;
    read_registers(snapshot, file);
    if ((file[29] & 3) == 3) {
        return damaged("interrupt mode 3 does not exist");
    }
    // Version 1 ends here; the paging and AY fields keep the values a new Snapshot starts with.
    if (snapshot.cpu.pc != 0) {
        if (auto read = read_version_1(snapshot, file); !read) {
            return std::unexpected(read.error());
        }
        return snapshot;
    }
    if (file.size() < HEADER_SIZE + 2) {
        return damaged("the second header is missing");
    }
    const std::size_t extra = word_at(file, HEADER_SIZE);
    if (extra != EXTRA_V2 && extra != EXTRA_V3 && extra != EXTRA_V3_PLUS3) {
        return damaged("a second header of # bytes is neither version 2 nor 3",
                       static_cast<std::uint16_t>(extra));
    }
    // With 23 extra bytes the pages begin at offset 55. The size check has to come before the
    // fixed offsets from 32 on are read.
    const std::size_t pages_at = HEADER_SIZE + 2 + extra;
    if (file.size() < pages_at) {
        return damaged("the second header runs past the end of the file");
    }
    const bool version_3 = extra != EXTRA_V2;
    const std::uint8_t mode = file[34];
    const Hardware hardware = hardware_of(mode, version_3, (file[37] & 0x80) != 0);
    // Reported as unsupported rather than damaged, since the file may be sound and merely describe
    // another machine.
    if (hardware == Hardware::Other) {
        return std::unexpected(CoreError::unsupported("z80 hardware", mode));
    }
    snapshot.cpu.pc = word_at(file, 32);
    // Has to be set before read_pages, which takes the number of pages and their numbering from
    // it.
    snapshot.is_128 = hardware == Hardware::Spectrum128;
    snapshot.paging = file[35];
    snapshot.ay_latch = file[38] & 0x0F;
    std::copy_n(file.begin() + 39, snapshot.ay.size(), snapshot.ay.begin());
    if (auto read = read_pages(snapshot, file, pages_at); !read) {
        return std::unexpected(read.error());
    }
    return snapshot;
}

namespace {

// Run-length packing: five or more equal bytes, or two or more 0xED, become
// ED ED count byte; the byte after a lone 0xED is never the start of a run.
void pack(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < in.size();) {
        const std::uint8_t byte = in[i];
        std::size_t run = 1;
        // The count is one byte, so 300 equal bytes become a run of 255 and one of 45.
        while (i + run < in.size() && in[i + run] == byte && run < 255) {
            ++run;
        }
        if (run >= 5 || (byte == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), byte});
            i += run;
            continue;
        }
        out.push_back(byte);
        ++i;
        // Otherwise ED followed by six zeros would become ED ED ED 06 00, which reads back as 237
        // copies of 06. Copying one zero first gives ED 00 ED ED 05 00.
        if (byte == 0xED && i < in.size()) {
            out.push_back(in[i++]);
        }
    }
}

void put_page(std::vector<std::uint8_t>& file, std::uint8_t page,
              std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> packed;
    pack(bytes, packed);
    // Packing can grow the data, as a pair of 0xED takes four bytes. Packed lengths written are
    // thus below 16384 and cannot be confused with the 0xFFFF mark.
    const bool stored = packed.size() >= RAM_PAGE_SIZE;  // packing would not save a byte
    const std::size_t length = stored ? STORED_PAGE : packed.size();
    file.insert(file.end(),
                {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), page});
    if (stored) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    } else {
        file.insert(file.end(), packed.begin(), packed.end());
    }
}

void put_word(std::vector<std::uint8_t>& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> save(const z80::Z80& cpu, const memory::Memory& memory,
                               const io::Ports& ports, std::uint32_t tstate,
                               std::uint32_t frame_tstates) {
    // Starts zeroed at the full size of both headers, and the pages are appended behind it. Byte
    // 37 stays 0, so parse does not take a saved 48K for a modified one.
    std::vector<std::uint8_t> file(HEADER_SIZE + 2 + EXTRA_V3, 0);
    for (const auto& [offset, reg] : REGISTER_BYTES) {
        file[offset] = cpu.*reg;
    }
    put_word(file, 6, 0);  // version 2 and later: PC in the second header
    put_word(file, 8, cpu.sp);
    file[11] = cpu.r & 0x7F;
    file[12] = static_cast<std::uint8_t>((cpu.r >> 7) | ((ports.border & 7) << 1));
    put_word(file, 23, cpu.iy);
    put_word(file, 25, cpu.ix);
    file[27] = cpu.iff1 ? 1 : 0;
    file[28] = cpu.iff2 ? 1 : 0;
    file[29] = cpu.im & 3;
    put_word(file, HEADER_SIZE, EXTRA_V3);
    put_word(file, 32, cpu.pc);
    file[34] = ports.has_128 ? 4 : 0;  // version 3's 128K and 48K
    file[35] = paging_byte(memory, ports);
    file[38] = ports.ay.latch & 0x0F;
    std::copy(ports.ay.regs.begin(), ports.ay.regs.end(), file.begin() + 39);
    // The T-state counter: the quarter of the frame, counting down from 3,
    // and the T-states left in it.
    const std::uint32_t quarter = frame_tstates / 4;
    // A T-state at or beyond the end of the frame counts as the frame's last one, which keeps the
    // quarter within 0-3.
    const std::uint32_t at = std::min(tstate, frame_tstates - 1);
    // For a 48K frame of 69888, a quarter is 17472: T-state 0 stores 17471, and T-state 20000,
    // which is 2528 into its quarter, stores 14943.
    put_word(file, 55, static_cast<std::uint16_t>(quarter - 1 - at % quarter));
    file[57] = static_cast<std::uint8_t>((3 - at / quarter) & 3);
    // 128K: pages 3-10 are banks 0-7. 48K: pages 8, 4 and 5 from 0x4000 on.
    static constexpr std::uint8_t PAGES_48[] = {8, 4, 5};
    const std::vector<std::uint8_t> ram = ram_of(memory, ports);
    for (std::size_t slot = 0; slot * RAM_PAGE_SIZE < ram.size(); ++slot) {
        put_page(file, ports.has_128 ? static_cast<std::uint8_t>(slot + 3) : PAGES_48[slot],
                 std::span(ram).subspan(slot * RAM_PAGE_SIZE, RAM_PAGE_SIZE));
    }
    return file;
}

// Packs the paging into one byte, which restore_memory takes apart with the same bits. Bank 3,
// screen bank 7 and ROM 1, unlocked, give 0x1B.
std::uint8_t paging_byte(const memory::Memory& memory, const io::Ports& ports) {
    if (!ports.has_128) {
        return 0;
    }
    return static_cast<std::uint8_t>((memory.bank & 7) | (memory.screen_bank == 7 ? 0x08 : 0) |
                                     ((memory.rom_select & 1) << 4) |
                                     (ports.paging_locked ? 0x20 : 0));
}

std::vector<std::uint8_t> ram_of(const memory::Memory& memory, const io::Ports& ports) {
    if (ports.has_128) {
        return {memory.ram128.begin(), memory.ram128.begin() + BANKS_128 * RAM_PAGE_SIZE};
    }
    std::vector<std::uint8_t> ram(RAM_48);
    // The 48K is read by address, from 0x4000 to 0xFFFF, so the result is in the order of slots 0
    // to 2; the 128K's banks are copied directly, whatever is paged in.
    for (std::size_t i = 0; i < RAM_48; ++i) {
        ram[i] = memory.read(static_cast<std::uint16_t>(0x4000 + i));
    }
    return ram;
}

namespace {

// The RAM, the paging and (on the 128K) the AY, as the file holds them.
void restore_memory(const Snapshot& snapshot, memory::Memory& memory, io::Ports& ports) {
    if (!snapshot.is_128) {
        // The paging is settled before the bytes are written, because they go through memory.write
        // by address.
        memory.rom_select = 1;
        memory.bank = 0;
        memory.screen_bank = 5;
        ports.paging_locked = false;
        for (std::size_t i = 0; i < RAM_48; ++i) {
            memory.write(static_cast<std::uint16_t>(0x4000 + i), snapshot.ram[i]);
        }
        return;
    }
    memory.rom_select = (snapshot.paging >> 4) & 1;
    memory.bank = snapshot.paging & 7;
    memory.screen_bank = (snapshot.paging & 0x08) != 0 ? 7 : 5;
    ports.paging_locked = (snapshot.paging & 0x20) != 0;
    // Needs a RAM image no larger than ram128; read_pages makes it eight pages for a 128K.
    std::ranges::copy(snapshot.ram, memory.ram128.begin());
    for (std::uint8_t reg = 0; reg < snapshot.ay.size(); ++reg) {
        ports.ay.write_register(reg, snapshot.ay[reg]);
    }
    // Set after the register writes, so the latch ends up as the snapshot had it.
    ports.ay.latch = snapshot.ay_latch;
}

}  // namespace

void apply(const Snapshot& snapshot, z80::Z80& cpu, memory::Memory& memory, io::Ports& ports) {
    cpu = snapshot.cpu;
    ports.border = snapshot.border & 7;
    ports.has_128 = snapshot.is_128;
    // A fresh AY drops the previous program's sound state; a 48K snapshot leaves it like this.
    ports.ay = ay::Ay{};
    memory.paged = true;
    restore_memory(snapshot, memory, ports);
    // Comes last because it is handed the byte at PC, which is right only once the registers,
    // paging and RAM are restored.
    z80::restore_halt(cpu, memory.read(cpu.pc));
}

}  // namespace tovrel::spectrum::z80snap
