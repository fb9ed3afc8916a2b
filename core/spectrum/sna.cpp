/*
 * Converts between a snapshot file and the state of the CPU, memory and ports. load() checks the
 * size and paging byte, then fills the registers through read_header(), the paging, the 48 KB the
 * CPU sees and the remaining banks; save() walks the same layout the other way. Both take the
 * order of the remaining banks from extra_banks(), so a file written by one is read back by the
 * other. The two formats differ in where PC lives: on the stack for 48K, in its own field for
 * 128K.
 */
#include "core/spectrum/sna.hpp"

#include <algorithm>

namespace tovrel::spectrum::sna {
namespace {

constexpr std::size_t RAM_48 = 49152;
// 27 header bytes, 49152 of mapped RAM and five banks of 16384 bytes come to 131099.
constexpr std::size_t PC_128 = 131099;
constexpr std::size_t PAGING_128 = 131101;

// Little-endian, and unchecked: the caller must know that offset + 1 lies inside the data.
std::uint16_t word_at(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

void put_word(std::vector<std::uint8_t>& file, std::size_t offset, std::uint16_t value) {
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Banks 2 and 5 always sit at 0x8000 and 0x4000: with either also at 0xC000
// the other six banks cannot fit the five slots of the layout.
bool fits_layout(unsigned paged_bank) {
    return paged_bank != 2 && paged_bank != 5;
}

// The banks stored after the first 48 KB, in file order.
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

// Needs at least HEADER_SIZE bytes, which load() has made sure of. Register pairs are stored low
// byte first, so the order of each assignment pair matters.
void read_header(z80::Z80& cpu, io::Ports& ports, std::span<const std::uint8_t> data) {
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
    // The file has one interrupt bit for both flip-flops; header() writes it from iff2.
    cpu.iff1 = cpu.iff2 = (data[19] & 0x04) != 0;
    cpu.r = data[20];
    cpu.f = data[21], cpu.a = data[22];
    cpu.sp = word_at(data, 23);
    cpu.im = data[25] & 3;
    ports.border = data[26] & 7;
    cpu.halted = false;
    cpu.index_mode = 0;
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
    if (data.size() != SIZE_48 && data.size() != SIZE_128) {
        return std::unexpected(CoreError::unsupported_image("snapshot", data.size()));
    }
    const bool is_128 = data.size() == SIZE_128;
    const std::uint8_t paging = is_128 ? data[PAGING_128] : 0;
    // Every refusal comes before the first change, so a rejected file leaves the machine as it
    // was.
    if (is_128 && !fits_layout(paging & 7u)) {
        return std::unexpected(CoreError::unsupported("snapshot", paging & 7u));
    }
    read_header(cpu, ports, data);
    memory.paged = true;
    if (is_128) {
        // The paging is set before the RAM is written, so that the last 16 KB go to the bank the
        // file names. A paging byte of 0x11 means ROM 1, bank 1 at 0xC000 and screen bank 5.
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
        std::size_t offset = HEADER_SIZE + RAM_48;
        for (unsigned bank : extra_banks(memory.bank)) {
            std::copy_n(
                data.begin() + static_cast<std::ptrdiff_t>(offset), memory::BANK_SIZE,
                memory.ram128.begin() + static_cast<std::ptrdiff_t>(bank * memory::BANK_SIZE));
            offset += memory::BANK_SIZE;
        }
        cpu.pc = word_at(data, PC_128);
    } else {
        // Pops PC from the loaded RAM, so this must follow the copy above. The casts wrap the
        // address: with SP at 0xFFFF the high byte comes from 0x0000.
        cpu.pc = static_cast<std::uint16_t>(
            memory.read(cpu.sp) | (memory.read(static_cast<std::uint16_t>(cpu.sp + 1)) << 8));
        cpu.sp = static_cast<std::uint16_t>(cpu.sp + 2);
    }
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
        // Only the image gets the pushed PC; the running machine's RAM is not touched. It must
        // come after the copy, which would overwrite it.
        put_word(file, HEADER_SIZE + (pushed - 0x4000u), cpu.pc);
        return file;
    }
    const unsigned paged_bank = memory.bank & 7u;
    if (!fits_layout(paged_bank)) {
        return std::unexpected(CoreError::unsupported("snapshot", paged_bank));
    }
    std::vector<std::uint8_t> file = header(cpu, ports, cpu.sp, SIZE_128);
    for (std::size_t i = 0; i < RAM_48; ++i) {
        file[HEADER_SIZE + i] = memory.read(static_cast<std::uint16_t>(0x4000 + i));
    }
    std::size_t offset = HEADER_SIZE + RAM_48;
    for (unsigned bank : extra_banks(paged_bank)) {
        std::copy_n(memory.ram128.begin() + static_cast<std::ptrdiff_t>(bank * memory::BANK_SIZE),
                    memory::BANK_SIZE, file.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += memory::BANK_SIZE;
    }
    put_word(file, PC_128, cpu.pc);
    // Packs the bits as load() unpacks them: bank in 0 to 2, screen in 3, ROM in 4, lock in 5.
    file[PAGING_128] = static_cast<std::uint8_t>(paged_bank | (memory.screen_bank == 7 ? 0x08 : 0) |
                                                 ((memory.rom_select & 1) << 4) |
                                                 (ports.paging_locked ? 0x20 : 0));
    file[PAGING_128 + 1] = 0;
    return file;
}

}  // namespace tovrel::spectrum::sna
