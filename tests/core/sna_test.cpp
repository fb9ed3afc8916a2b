/*
 * Saves Spectrum state as SNA snapshot bytes and loads it back, checking the round trip as well as
 * single byte offsets. CPU, memory and ports are passed as three separate objects; ports.has_128
 * picks the size of a saved file, while a load goes by the length of the data. The 48K form has no
 * field for PC, so save pushes it on the stack in the file and load pops it again. A refused file
 * must leave the target machine as it was.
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
    // The bank number is added because 16384 × 7 is a multiple of 256: without it the banks would
    // hold identical bytes, and swapped banks would go unnoticed.
    for (std::size_t i = 0; i < m.memory.ram128.size(); ++i) {
        m.memory.ram128[i] = static_cast<std::uint8_t>(i * 7 + i / spectrum::memory::BANK_SIZE);
    }
    z80::Z80& c = m.cpu;
    c.a = 0x12, c.f = 0x34, c.b = 0x56, c.c = 0x78, c.d = 0x9A, c.e = 0xBC, c.h = 0xDE, c.l = 0xF0;
    c.a_alt = 1, c.f_alt = 2, c.b_alt = 3, c.c_alt = 4, c.d_alt = 5, c.e_alt = 6, c.h_alt = 7,
    c.l_alt = 8;
    c.ix = 0x1111, c.iy = 0x2222, c.i = 0x3F, c.r = 0x45, c.im = 2, c.iff1 = c.iff2 = true;
    // SP at 0x8000 leaves 0x7FFE and 0x7FFF for the PC that a 48K save pushes.
    c.sp = 0x8000, c.pc = 0x1234;
    m.ports.border = 5;
    return m;
}

TEST(Sna, RoundTripBothSizes) {
    for (const bool model_128 : {false, true}) {
        Spectrum saved = sample_machine(model_128);
        if (model_128) {
            // Bank 7 may sit at 0xC000 in a 128K snapshot, while banks 2 and 5 there would be
            // refused.
            saved.memory.bank = 7;
            saved.memory.rom_select = 1;
            saved.memory.screen_bank = 7;
        }
        auto file = spectrum::sna::save(saved.cpu, saved.memory, saved.ports);
        ASSERT_TRUE(file) << to_string(file.error());
        ASSERT_EQ(file->size(), model_128 ? spectrum::sna::SIZE_128 : spectrum::sna::SIZE_48);

        Spectrum loaded;
        loaded.ports.has_128 = model_128;
        // Set so that the comparison of the CPUs fails if load leaves a halted CPU halted.
        loaded.cpu.halted = true;
        ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, *file));
        z80::Z80 want = saved.cpu;
        EXPECT_EQ(loaded.cpu, want);
        EXPECT_EQ(loaded.ports.border, 5);
        EXPECT_TRUE(loaded.memory.paged);
        if (model_128) {
            EXPECT_EQ(loaded.memory.ram128, saved.memory.ram128);
            EXPECT_EQ(loaded.memory.bank, 7);
            EXPECT_EQ(loaded.memory.rom_select, 1);
            EXPECT_EQ(loaded.memory.screen_bank, 7);
        } else {
            // The comparison starts at 0x4000 because the file holds no ROM. The counter is wider
            // than 16 bits, or it would wrap at 0xFFFF and the loop would not end.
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
    // The pushed PC lowers the stored SP by two, 0x8000 - 2 = 0x7FFE, with the low byte first.
    EXPECT_EQ(file[23], 0xFE);  // SP field 0x7FFE
    EXPECT_EQ(file[24], 0x7F);
    // RAM from 0x4000 on follows the 27-byte header, so address 0x7FFE is at 27 + 0x3FFE. PC
    // 0x1234 lies there low byte first.
    EXPECT_EQ(file[27 + 0x3FFE], 0x34);
    EXPECT_EQ(file[27 + 0x3FFF], 0x12);
    // Bit 2 of this byte is the interrupt flag IFF2.
    EXPECT_EQ(file[19], 0x04);
    EXPECT_EQ(m.cpu.sp, 0x8000);  // the machine is not changed

    // PC goes to SP - 2 and SP - 1, counted in 16 bits, and both must be RAM. 0x0000 gives 0xFFFE
    // and 0xFFFF and passes. 0x0001 gives 0xFFFF and 0x0000, and 0x4001 gives 0x3FFF and 0x4000,
    // so either would put one byte in ROM.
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
    // The pushed PC now takes 0x4000 and 0x4001, the first two bytes after the header.
    m.cpu.sp = 0x4002;
    file = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    EXPECT_EQ(file[27], 0x34);
    EXPECT_EQ(file[28], 0x12);

    // SP field 0xFFFE: PC comes from the top of memory and SP wraps to 0.
    file[23] = 0xFE, file[24] = 0xFF;
    // 0xFFFE - 0x4000 = 0xBFFE, the last two bytes of the 48 KB image.
    file[27 + 0xBFFE] = 0xCD, file[27 + 0xBFFF] = 0xAB;
    Spectrum loaded;
    ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file));
    EXPECT_EQ(loaded.cpu.pc, 0xABCD);
    EXPECT_EQ(loaded.cpu.sp, 0x0000);
}

TEST(Sna, HundredTwentyEightKLayoutAndPaging) {
    Spectrum m = sample_machine(true);
    std::vector<std::uint8_t> file = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    file[131101] = 0x17;  // bank 7, ROM 1, screen 5, unlocked
    // Mark the five extra images so their banks can be told apart.
    for (int k = 0; k < 5; ++k) {
        file[49179 + k * 16384] = static_cast<std::uint8_t>(0xA0 + k);
    }
    file[131099] = 0x00, file[131100] = 0x80;

    Spectrum loaded;
    ASSERT_TRUE(spectrum::sna::load(loaded.cpu, loaded.memory, loaded.ports, file));
    // 0x17 is 0001 0111 in binary: bits 0 to 2 give bank 7, bit 3 clear gives screen 5, bit 4
    // gives ROM 1, and bit 5 clear leaves paging unlocked.
    EXPECT_EQ(loaded.memory.bank, 7);
    EXPECT_EQ(loaded.memory.rom_select, 1);
    EXPECT_EQ(loaded.memory.screen_bank, 5);
    EXPECT_FALSE(loaded.ports.paging_locked);
    EXPECT_TRUE(loaded.ports.has_128);
    EXPECT_EQ(loaded.cpu.pc, 0x8000);
    // PC did not come from the stack this time, so nothing is popped and SP keeps its saved value.
    EXPECT_EQ(loaded.cpu.sp, 0x8000);
    // Banks 5 and 2 and the paged bank 7 come from the first 48 KB, so the extra images are the
    // other five in rising order.
    const unsigned banks[] = {0, 1, 3, 4, 6};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(loaded.memory.ram128[banks[k] * spectrum::memory::BANK_SIZE], 0xA0 + k) << k;
    }
    EXPECT_EQ(loaded.memory.read(0xC000), file[27 + 0x8000]);  // bank 7 from the first 48 KB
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
    // The last 16 KB of the file belong at 0xC000, where bank 3 is paged in. A 48K file says
    // nothing about paging, so that choice stays. Offset 5 is just a sample within the bank.
    EXPECT_EQ(loaded.memory.ram128[3 * spectrum::memory::BANK_SIZE + 5], file[27 + 0x8000 + 5]);
}

TEST(Sna, RefusalsChangeNothing) {
    Spectrum m = sample_machine(true);
    const auto good = spectrum::sna::save(m.cpu, m.memory, m.ports).value();
    Spectrum target = sample_machine(false);
    // A full copy taken before the first refusal; the check below reads target by reference and so
    // sees its state at each call.
    const Spectrum before = target;
    const auto unchanged = [&] {
        EXPECT_EQ(target.cpu, before.cpu);
        EXPECT_EQ(target.memory.ram128, before.memory.ram128);
        EXPECT_EQ(target.ports.border, before.ports.border);
    };
    // An empty file, a bare header and lengths one byte off are refused for their length alone,
    // although the bytes come from a good file.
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
    // Bank 2 or 5 at 0xC000 does not fit the 128K layout: refused both ways.
    for (std::uint8_t bank : {2, 5}) {
        // The first 48 KB already hold banks 5 and 2, so one of them at 0xC000 as well would be
        // stored twice.
        std::vector<std::uint8_t> file = good;
        file[131101] = bank;
        EXPECT_EQ(
            to_string(spectrum::sna::load(target.cpu, target.memory, target.ports, file).error()),
            "snapshot 0x0" + std::to_string(bank) + " is not supported");
        unchanged();
        m.memory.bank = bank;
        EXPECT_EQ(spectrum::sna::save(m.cpu, m.memory, m.ports).error(),
                  CoreError::unsupported("snapshot", bank));
    }
    // Flipped bytes never break a load of the right length.
    std::mt19937 random(7);
    // The fixed seed gives the same files on each run. XOR with 1 to 255 changes the byte it hits
    // and the length stays right, so a refusal can only concern the contents, such as a paging
    // byte that now selects bank 2 or 5.
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> file = good;
        for (int flips = 0; flips < 8; ++flips) {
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
