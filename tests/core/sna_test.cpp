/*
 * Checks how spectrum::sna::save and load turn processor, memory and ports into a 48K or 128K
 * snapshot and back. The tests fill a machine or build a file by hand, pass it through, and
 * compare registers, RAM banks, paging and bytes at fixed offsets. A 48K file has no field for PC:
 * save puts it on the stack inside the file and load pops it, so the place of SP matters
 * throughout.
 */
#include "core/spectrum/sna.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tovrel {
namespace {

struct Spectrum {
    z80::Z80 cpu;
    spectrum::memory::Memory memory;
    spectrum::io::Ports ports;
};

// A paged machine with distinct registers and every RAM bank filled with its own pattern.
Spectrum sample_machine(bool model_128) {
    Spectrum m;
    m.memory.paged = true;
    m.ports.has_128 = model_128;
    for (std::size_t i = 0; i < m.memory.ram128.size(); ++i) {
        // The i * 7 part repeats every 256 bytes and so is alike in all banks; adding the bank
        // number sets them apart. Byte 5 of bank 3 is 35 + 3 = 38.
        m.memory.ram128[i] = static_cast<std::uint8_t>(i * 7 + i / spectrum::memory::BANK_SIZE);
    }
    z80::Z80& c = m.cpu;
    // The main and alternate registers all differ, so that fields swapped by only one of save and
    // load show up in the comparison.
    c.a = 0x12, c.f = 0x34, c.b = 0x56, c.c = 0x78, c.d = 0x9A, c.e = 0xBC, c.h = 0xDE, c.l = 0xF0;
    c.a_alt = 1, c.f_alt = 2, c.b_alt = 3, c.c_alt = 4, c.d_alt = 5, c.e_alt = 6, c.h_alt = 7,
    c.l_alt = 8;
    c.ix = 0x1111, c.iy = 0x2222, c.i = 0x3F, c.r = 0x45, c.im = 2, c.iff1 = c.iff2 = true;
    c.sp = 0x8000, c.pc = 0x1234;
    m.ports.border = 5;
    return m;
}

TEST(Sna, RoundTripBothSizes) {
    for (const auto& [model_128, paged] : {std::pair{false, 0}, {true, 7}, {true, 5}}) {
        Spectrum saved = sample_machine(model_128);
        if (model_128) {
            saved.memory.bank = static_cast<std::uint8_t>(paged);
            saved.memory.rom_select = 1;
            saved.memory.screen_bank = 7;
        }
        auto file = spectrum::sna::save(saved.cpu, saved.memory, saved.ports);
        ASSERT_TRUE(file) << to_string(file.error());
        ASSERT_EQ(file->size(), !model_128   ? spectrum::sna::SIZE_48
                                : paged == 5 ? spectrum::sna::SIZE_128_SHARED
                                             : spectrum::sna::SIZE_128);

        Spectrum loaded;
        loaded.ports.has_128 = model_128;
        // Starts halted so that comparing the whole processor also covers load clearing this flag.
        loaded.cpu.halted = true;
        ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, *file));
        z80::Z80 want = saved.cpu;
        EXPECT_EQ(loaded.cpu, want);
        EXPECT_EQ(loaded.ports.border, 5);
        EXPECT_TRUE(loaded.memory.paged);
        if (model_128) {
            EXPECT_EQ(loaded.memory.ram128, saved.memory.ram128);
            EXPECT_EQ(loaded.memory.bank, paged);
            EXPECT_EQ(loaded.memory.rom_select, 1);
            EXPECT_EQ(loaded.memory.screen_bank, 7);
        } else {
            // Starts above the ROM, which isn't in the file. The counter is wider than 16 bits so
            // that it can reach 0x10000 and stop.
            for (unsigned address = 0x4000; address < 0x10000; ++address) {
                // The two bytes below SP hold the pushed PC in the file only.
                if (address == 0x7FFE || address == 0x7FFF) {
                    continue;
                }
                ASSERT_EQ(loaded.memory.read(address), saved.memory.read(address)) << address;
            }
        }
    }
}

TEST(Sna, FortyEightKLayout) {
    Spectrum m = sample_machine(false);
    auto file = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    EXPECT_EQ(file[23], 0xFE);  // SP field 0x7FFE
    EXPECT_EQ(file[24], 0x7F);
    // Address 0x4000 is at file offset 27, so 0x7FFE is at 27 + 0x3FFE, and PC 0x1234 lies there
    // low byte first.
    EXPECT_EQ(file[27 + 0x3FFE], 0x34);
    EXPECT_EQ(file[27 + 0x3FFF], 0x12);
    EXPECT_EQ(file[19], 0x04);
    EXPECT_EQ(m.cpu.sp, 0x8000);  // the machine is not changed

    // Both bytes of the pushed PC must land in RAM. SP 0 wraps to 0xFFFE and 0xFFFF and is
    // accepted; 0x0001 would need 0x0000 and 0x4001 would need 0x3FFF, both ROM; 0x4002 just fits
    // at 0x4000.
    const std::pair<std::uint16_t, bool> stacks[] = {
        {0x0000, true}, {0x0001, false}, {0x4001, false}, {0x4002, true}, {0xFFFF, true}};
    for (const auto& [sp, accepted] : stacks) {
        m.cpu.sp = sp;
        auto saved = spectrum::sna::save(m.cpu, m.memory, m.ports);
        EXPECT_EQ(saved.has_value(), accepted) << sp;
        if (!accepted) {
            EXPECT_EQ(to_string(saved.error()),
                      "stack length " + std::to_string(sp) + " is not a supported image");
        }
    }
    m.cpu.sp = 0x4002;
    file = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    EXPECT_EQ(file[27], 0x34);
    EXPECT_EQ(file[28], 0x12);

    // SP field 0xFFFE: PC comes from the top of memory and SP wraps to 0.
    file[23] = 0xFE, file[24] = 0xFF;
    // These offsets are addresses 0xFFFE and 0xFFFF. Popping PC adds 2 to 0xFFFE, which wraps to 0
    // in 16 bits.
    file[27 + 0xBFFE] = 0xCD, file[27 + 0xBFFF] = 0xAB;
    Spectrum loaded;
    ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file));
    EXPECT_EQ(loaded.cpu.pc, 0xABCD);
    EXPECT_EQ(loaded.cpu.sp, 0x0000);
}

// A 128K file by hand: header, the 48 KB, and the banks after it each marked
// 0xA0 + k at its first byte; the common layout puts PC, the paging byte and
// the TR-DOS flag before those banks, the earlier own layout after them.
std::vector<std::uint8_t> file_128(bool common, std::uint8_t paging, std::uint16_t pc,
                                   std::size_t banks) {
    std::vector<std::uint8_t> file(27 + 49152, 0);
    file[23] = 0x00, file[24] = 0x80;  // SP
    const std::uint8_t tail[] = {static_cast<std::uint8_t>(pc), static_cast<std::uint8_t>(pc >> 8),
                                 paging, 0};
    if (common) {
        file.insert(file.end(), std::begin(tail), std::end(tail));
    }
    for (std::size_t k = 0; k < banks; ++k) {
        std::vector<std::uint8_t> bank(16384, 0x11);
        bank[0] = static_cast<std::uint8_t>(0xA0 + k);
        // In the own layout the first bank starts at 49179, so this byte sits at 49181, just where
        // the common layout keeps its paging byte.
        bank[2] = 0xFF;  // where an own-layout file's bank holds no paging byte
        file.insert(file.end(), bank.begin(), bank.end());
    }
    if (!common) {
        // The same four bytes as the common tail, so with equal bank counts both layouts have the
        // same length and size alone can't tell them apart.
        file.insert(file.end(), std::begin(tail), std::end(tail) - 1);
        file.push_back(0);
    }
    return file;
}

TEST(Sna, TheCommonAndTheOwn128KLayouts) {
    struct Case {
        const char* name;
        bool common;
        std::uint8_t paging;          // bank in bits 0-2, screen bit 3, ROM bit 4, lock bit 5
        std::vector<unsigned> banks;  // those after the 48 KB, in file order
        std::size_t size;
    };
    // The banks listed are 0 to 7 in rising order without 5, 2 and the paged one, which make up
    // the 48 KB. 0x17 pages bank 7 and leaves five: 27 + 49152 + 4 + 5 * 16384 = 131103 bytes.
    // Paging 5 or 2 leaves six, which adds 16384.
    const Case cases[] = {
        {"common, bank 7, ROM 1", true, 0x17, {0, 1, 3, 4, 6}, spectrum::sna::SIZE_128},
        {"common, bank 0, screen 7, locked", true, 0x28, {1, 3, 4, 6, 7}, spectrum::sna::SIZE_128},
        {"common, bank 5 paged: six after it",
         true,
         0x05,
         {0, 1, 3, 4, 6, 7},
         spectrum::sna::SIZE_128_SHARED},
        {"common, bank 2 paged: six after it",
         true,
         0x12,
         {0, 1, 3, 4, 6, 7},
         spectrum::sna::SIZE_128_SHARED},
        {"own, bank 7, ROM 1", false, 0x17, {0, 1, 3, 4, 6}, spectrum::sna::SIZE_128},
        {"own, bank 3", false, 0x03, {0, 1, 4, 6, 7}, spectrum::sna::SIZE_128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = file_128(c.common, c.paging, 0x8123, c.banks.size());
        ASSERT_EQ(file.size(), c.size);
        Spectrum loaded;
        ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file));
        EXPECT_EQ(loaded.memory.bank, c.paging & 7);
        EXPECT_EQ(loaded.memory.rom_select, (c.paging >> 4) & 1);
        EXPECT_EQ(loaded.memory.screen_bank, (c.paging & 8) != 0 ? 7 : 5);
        EXPECT_EQ(loaded.ports.paging_locked, (c.paging & 0x20) != 0);
        EXPECT_TRUE(loaded.ports.has_128);
        EXPECT_EQ(loaded.cpu.pc, 0x8123);
        EXPECT_EQ(loaded.cpu.sp, 0x8000);
        for (std::size_t k = 0; k < c.banks.size(); ++k) {
            // Ties file order to bank number: with 0x17, the fourth bank in the file (k = 3) must
            // end up as bank 4 and start with 0xA3.
            EXPECT_EQ(loaded.memory.ram128[c.banks[k] * spectrum::memory::BANK_SIZE], 0xA0 + k)
                << k;
        }
        // Written back, it is the common layout.
        const auto saved = spectrum::sna::save(loaded.cpu, loaded.memory, loaded.ports);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, c.common ? file : file_128(true, c.paging, 0x8123, c.banks.size()));
    }
}

TEST(Sna, FortyEightKFileOnA128KMachineUsesTheCurrentBank) {
    Spectrum m = sample_machine(false);
    const auto file = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    Spectrum loaded;
    loaded.memory.paged = true;
    loaded.memory.bank = 3;
    loaded.ports.has_128 = true;
    ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file));
    EXPECT_TRUE(loaded.ports.has_128);
    EXPECT_EQ(loaded.memory.bank, 3);
    // Offset 27 + 0x8000 is address 0xC000, so the file's last 16 KB belong in bank 3, which was
    // paged in before the load.
    EXPECT_EQ(loaded.memory.ram128[3 * spectrum::memory::BANK_SIZE + 5], file[27 + 0x8000 + 5]);
}

TEST(Sna, RefusalsChangeNothing) {
    Spectrum m = sample_machine(true);
    const auto good = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    Spectrum target = sample_machine(false);
    const Spectrum before = target;
    const auto unchanged = [&] {
        EXPECT_EQ(target.cpu, before.cpu);
        EXPECT_EQ(target.memory.ram128, before.memory.ram128);
        EXPECT_EQ(target.ports.border, before.ports.border);
    };
    for (std::size_t length : {std::size_t{0}, std::size_t{27}, spectrum::sna::SIZE_48 - 1,
                               spectrum::sna::SIZE_48 + 1, spectrum::sna::SIZE_128 - 1}) {
        const std::vector<std::uint8_t> data(good.begin(),
                                             good.begin() + std::min(length, good.size()));
        std::vector<std::uint8_t> sized = data;
        sized.resize(length);
        EXPECT_EQ(spectrum::sna::load(target.cpu, target.memory, target.ports, sized).error(),
                  CoreError::unsupported_image("snapshot", length));
        unchanged();
    }
    // Bank 2 or 5 at 0xC000 makes the longer file: a 131103-byte one that
    // says so is refused.
    for (std::uint8_t bank : {2, 5}) {
        std::vector<std::uint8_t> file = good;
        // 27 + 49152 + 2 is the paging byte, after the two bytes of PC. Six banks would have to
        // follow, but the file has five.
        file[49181] = bank;
        EXPECT_EQ(
            to_string(spectrum::sna::load(target.cpu, target.memory, target.ports, file).error()),
            "snapshot 0x0" + std::to_string(bank) + " is not supported");
        unchanged();
    }
    // Flipped bytes never break a load of the right length.
    std::mt19937 random(7);
    // The fixed seed gives the same damage on every run. A round may load or be refused, but a
    // refusal has to name the snapshot.
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> file = good;
        for (int flips = 0; flips < 8; ++flips) {
            // The mask is 1 to 255, never 0, so each flip changes the byte it picks.
            file[random() % file.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        }
        Spectrum loaded;
        auto result = spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file);
        if (!result) {
            EXPECT_EQ(result.error().what, "snapshot");
        }
    }
}

}  // namespace
}  // namespace tovrel
