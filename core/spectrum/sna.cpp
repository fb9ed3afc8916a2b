#include "core/spectrum/sna.hpp"

#include <algorithm>

namespace tovrel::spectrum::sna {
namespace {

constexpr std::size_t RAM_48 = 49152;
// The common 128K layout, which every emulator writes: the 48 KB as mapped,
// then PC, the paging byte and the TR-DOS flag, then the other banks.
constexpr std::size_t PC_COMMON = HEADER_SIZE + RAM_48;  // 49179
constexpr std::size_t PAGING_COMMON = PC_COMMON + 2;
constexpr std::size_t TRDOS_COMMON = PC_COMMON + 3;
constexpr std::size_t BANKS_COMMON = PC_COMMON + 4;
// This system's earlier own layout: the other banks first, PC and the paging
// byte at the end (and a 0 after them).
constexpr std::size_t PC_OWN = 131099;
constexpr std::size_t PAGING_OWN = 131101;

// Little-endian, and unchecked: the caller must know that offset + 1 lies inside the data.
std::uint16_t word_at(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

void put_word(std::vector<std::uint8_t>& file, std::size_t offset, std::uint16_t value) {
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The banks stored after the first 48 KB, in file order: all but 5, 2 and
// the one paged at 0xC000 (six when that is 5 or 2, five otherwise).
std::vector<unsigned> extra_banks(unsigned paged_bank) {
    // Yields five banks only when fits_layout() holds: for bank 0 these are 1, 3, 4, 6 and 7. Bank
    // 2 or 5 would leave six and run past the space for them, so callers check first.
    std::vector<unsigned> banks;
    for (unsigned bank : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (bank != paged_bank) {
            banks.push_back(bank);
        }
    }
    return banks;
}

std::size_t size_128(unsigned paged_bank) {
    return BANKS_COMMON + extra_banks(paged_bank).size() * memory::BANK_SIZE;
}

// A paging byte and a TR-DOS flag as a 128K's port and flag can be: the
// port's two top bits are not wired, the flag is 0 or 1.
bool plausible(std::uint8_t paging, std::uint8_t trdos) {
    return (paging & 0xC0) == 0 && trdos <= 1;
}

// Where a 131103-byte file keeps PC and the paging byte, and where its other
// banks start: the common layout, unless what stands there cannot be a
// paging byte and a TR-DOS flag while the end of the file holds this
// system's own (a paging byte and the 0 after it).
struct Layout {
    std::size_t pc;
    std::size_t paging;
    std::size_t banks;
};
Layout layout_of(std::span<const std::uint8_t> data) {
    const Layout common{PC_COMMON, PAGING_COMMON, BANKS_COMMON};
    if (data.size() != SIZE_128 || plausible(data[PAGING_COMMON], data[TRDOS_COMMON]) ||
        !plausible(data[PAGING_OWN], data[PAGING_OWN + 1])) {
        return common;
    }
    return {PC_OWN, PAGING_OWN, HEADER_SIZE + RAM_48};
}

void read_header(z80::Z80& cpu, io::Ports& ports, std::span<const std::uint8_t> data) {
    cpu = z80::Z80{};  // nothing of the processor before stays
    cpu.i = data[0];
    cpu.l_alt = data[1], cpu.h_alt = data[2];
    cpu.e_alt = data[3], cpu.d_alt = data[4];
    cpu.c_alt = data[5], cpu.b_alt = data[6];
    cpu.f_alt = data[7], cpu.a_alt = data[8];
    cpu.l = data[9], cpu.h = data[10];
    cpu.e = data[11], cpu.d = data[12];
    cpu.c = data[13], cpu.b = data[14];
    cpu.iy = word_at(data, 15);
    cpu.ix = word_at(data, 17);
    cpu.iff1 = cpu.iff2 = (data[19] & 0x04) != 0;
    cpu.r = data[20];
    cpu.f = data[21], cpu.a = data[22];
    cpu.sp = word_at(data, 23);
    cpu.im = data[25] & 3;
    ports.border = data[26] & 7;
}

// The stack pointer is passed separately because a 48K file stores it two lower than the CPU holds
// it, to make room for PC. The rest of the file starts as zeros for save() to fill.
std::vector<std::uint8_t> header(const z80::Z80& cpu, const io::Ports& ports, std::uint16_t sp,
                                 std::size_t size) {
    std::vector<std::uint8_t> file(size, 0);
    const std::uint8_t fields[HEADER_SIZE] = {
        cpu.i,
        cpu.l_alt,
        cpu.h_alt,
        cpu.e_alt,
        cpu.d_alt,
        cpu.c_alt,
        cpu.b_alt,
        cpu.f_alt,
        cpu.a_alt,
        cpu.l,
        cpu.h,
        cpu.e,
        cpu.d,
        cpu.c,
        cpu.b,
        static_cast<std::uint8_t>(cpu.iy),
        static_cast<std::uint8_t>(cpu.iy >> 8),
        static_cast<std::uint8_t>(cpu.ix),
        static_cast<std::uint8_t>(cpu.ix >> 8),
        static_cast<std::uint8_t>(cpu.iff2 ? 0x04 : 0x00),
        cpu.r,
        cpu.f,
        cpu.a,
        static_cast<std::uint8_t>(sp),
        static_cast<std::uint8_t>(sp >> 8),
        static_cast<std::uint8_t>(cpu.im & 3),
        static_cast<std::uint8_t>(ports.border & 7),
    };
    std::copy(std::begin(fields), std::end(fields), file.begin());
    return file;
}

}  // namespace

std::expected<void, CoreError> load(z80::Z80& cpu, memory::Memory& memory, io::Ports& ports,
                                    std::span<const std::uint8_t> data) {
    if (data.size() != SIZE_48 && data.size() != SIZE_128 && data.size() != SIZE_128_SHARED) {
        return std::unexpected(CoreError::unsupported_image("snapshot", data.size()));
    }
    const bool is_128 = data.size() != SIZE_48;
    const Layout layout = layout_of(data);
    const std::uint8_t paging = is_128 ? data[layout.paging] : 0;
    // The size says whether bank 5 or 2 is the one paged at 0xC000.
    if (is_128 && data.size() != size_128(paging & 7u)) {
        return std::unexpected(CoreError::unsupported("snapshot", paging & 7u));
    }
    read_header(cpu, ports, data);
    memory.paged = true;
    if (is_128) {
        memory.rom_select = (paging >> 4) & 1;
        memory.bank = paging & 7;
        memory.screen_bank = (paging & 0x08) != 0 ? 7 : 5;
        ports.has_128 = true;
        ports.paging_locked = (paging & 0x20) != 0;
    }
    for (std::size_t i = 0; i < RAM_48; ++i) {
        memory.write(static_cast<std::uint16_t>(0x4000 + i), data[HEADER_SIZE + i]);
    }
    if (is_128) {
        std::size_t offset = layout.banks;
        for (unsigned bank : extra_banks(memory.bank)) {
            std::copy_n(
                data.begin() + static_cast<std::ptrdiff_t>(offset), memory::BANK_SIZE,
                memory.ram128.begin() + static_cast<std::ptrdiff_t>(bank * memory::BANK_SIZE));
            offset += memory::BANK_SIZE;
        }
        cpu.pc = word_at(data, layout.pc);
    } else {
        cpu.pc = static_cast<std::uint16_t>(
            memory.read(cpu.sp) | (memory.read(static_cast<std::uint16_t>(cpu.sp + 1)) << 8));
        cpu.sp = static_cast<std::uint16_t>(cpu.sp + 2);
    }
    z80::restore_halt(cpu, memory.read(cpu.pc));
    return {};
}

std::expected<std::vector<std::uint8_t>, CoreError> save(const z80::Z80& cpu,
                                                         const memory::Memory& memory,
                                                         const io::Ports& ports) {
    if (!ports.has_128) {
        // PC is pushed below SP inside the image, so both bytes must land in RAM.
        if (cpu.sp >= 0x0001 && cpu.sp <= 0x4001) {
            return std::unexpected(CoreError::unsupported_image("stack", cpu.sp));
        }
        const auto pushed = static_cast<std::uint16_t>(cpu.sp - 2);
        std::vector<std::uint8_t> file = header(cpu, ports, pushed, SIZE_48);
        for (std::size_t i = 0; i < RAM_48; ++i) {
            file[HEADER_SIZE + i] = memory.read(static_cast<std::uint16_t>(0x4000 + i));
        }
        put_word(file, HEADER_SIZE + (pushed - 0x4000u), cpu.pc);
        return file;
    }
    const unsigned paged_bank = memory.bank & 7u;
    std::vector<std::uint8_t> file = header(cpu, ports, cpu.sp, size_128(paged_bank));
    for (std::size_t i = 0; i < RAM_48; ++i) {
        file[HEADER_SIZE + i] = memory.read(static_cast<std::uint16_t>(0x4000 + i));
    }
    put_word(file, PC_COMMON, cpu.pc);
    file[PAGING_COMMON] = static_cast<std::uint8_t>(
        paged_bank | (memory.screen_bank == 7 ? 0x08 : 0) | ((memory.rom_select & 1) << 4) |
        (ports.paging_locked ? 0x20 : 0));
    file[TRDOS_COMMON] = 0;
    std::size_t offset = BANKS_COMMON;
    for (unsigned bank : extra_banks(paged_bank)) {
        std::copy_n(memory.ram128.begin() + static_cast<std::ptrdiff_t>(bank * memory::BANK_SIZE),
                    memory::BANK_SIZE, file.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += memory::BANK_SIZE;
    }
    return file;
}

}  // namespace tovrel::spectrum::sna
