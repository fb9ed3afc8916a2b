/*
 * Checks how Spectrum addresses map to storage in two layouts: a flat one with 48K of RAM and
 * nothing below it, and a paged one with ROM at the bottom and windows onto the banks of ram128. A
 * new Memory is flat, and a successful install_rom makes it paged, so the paging tests install a
 * ROM before they set bank, rom_select or screen_bank. Writes go through the address map and are
 * then looked up in the raw arrays.
 */
#include "core/spectrum/memory.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovrel::spectrum::memory {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes; the i >> 8 term makes neighbouring pages differ.
        // With seed 3, byte 0 is 3 and byte 256 is 4, so a copy shifted by a page is noticed.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
    }
    return bytes;
}

TEST(Memory, FlatLayoutHasNothingBelowRam) {
    Memory memory;
    EXPECT_FALSE(memory.paged);
    for (const std::uint16_t address : {0x0000, 0x1234, 0x3FFF}) {
        memory.write(address, 0x12);
        EXPECT_EQ(memory.read(address), 0xFF) << address;
    }
    // The two ends of RAM: an address maps to ram48 at address - 0x4000, so 0xFFFF is 0xBFFF.
    memory.write(0x4000, 0x11);
    memory.write(0xFFFF, 0x22);
    EXPECT_EQ(memory.read(0x4000), 0x11);
    EXPECT_EQ(memory.ram48[0], 0x11);
    EXPECT_EQ(memory.ram48[0xBFFF], 0x22);
    EXPECT_EQ(memory.screen().data(), memory.ram48.data());
    EXPECT_EQ(memory.screen().size(), SCREEN_SIZE);
}

TEST(Memory, InstallRomRefusesOtherLengthsAndChangesNothing) {
    const struct {
        std::size_t size;
        bool model_128;
    } cases[] = {{0, false}, {16383, false}, {32768, false}, {16385, true}, {49152, true}};
    // A 32K image is refused for the 48K model only; the other sizes fit neither model.
    for (const auto& c : cases) {
        Memory memory;
        memory.write(0x4000, 0x5A);
        const auto result = install_rom(memory, std::vector<std::uint8_t>(c.size, 1), c.model_128);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), CoreError::unsupported_image("rom", c.size));
        EXPECT_FALSE(memory.paged);
        EXPECT_EQ(memory.read(0x4000), 0x5A);
    }
}

TEST(Memory, InstallRomFillsBothHalvesAndClearsRam) {
    const auto image = pattern(16384, 3);
    Memory memory;
    // Leftovers from an earlier program, which the install has to clear.
    memory.ram128[100] = 9;
    memory.bank = 3;
    ASSERT_TRUE(install_rom(memory, image, false));
    EXPECT_TRUE(memory.paged);
    EXPECT_EQ(memory.bank, 0);
    EXPECT_EQ(memory.ram128[100], 0);
    EXPECT_EQ(std::vector(memory.rom.begin(), memory.rom.begin() + 16384), image);
    // The 16K image is stored twice, so either rom_select value finds the same ROM.
    EXPECT_EQ(std::vector(memory.rom.begin() + 16384, memory.rom.end()), image);

    const auto big = pattern(32768, 5);
    ASSERT_TRUE(install_rom(memory, big, true));
    EXPECT_EQ(memory.rom, big);
    memory.rom_select = 1;
    // The halves differ here: offset 0x10 holds 117 in the first and 181 in the second.
    EXPECT_EQ(memory.read(0x0010), big[16384 + 0x10]);
    memory.write(0x0010, 0);
    EXPECT_EQ(memory.read(0x0010), big[16384 + 0x10]);
}

TEST(Memory, PagedAddressesReachTheirBanks) {
    Memory memory;
    ASSERT_TRUE(install_rom(memory, std::vector<std::uint8_t>(16384, 0xAA), false));
    // Moves only the window at 0xC000; 0x4000 and 0x8000 stay on banks 5 and 2.
    memory.bank = 7;
    const struct {
        std::uint16_t address;
        std::size_t offset;  // in ram128
    } cases[] = {
        {0x4000, 5 * BANK_SIZE},          {0x7FFF, 5 * BANK_SIZE + 0x3FFF},
        {0x8000, 2 * BANK_SIZE},          {0xBFFF, 2 * BANK_SIZE + 0x3FFF},
        {0xC000, 7 * BANK_SIZE},          {0xFFFF, 7 * BANK_SIZE + 0x3FFF},
        {0xD234, 7 * BANK_SIZE + 0x1234},
    };
    std::uint8_t value = 1;
    for (const auto& c : cases) {
        memory.write(c.address, value);
        EXPECT_EQ(memory.ram128[c.offset], value) << c.address;
        EXPECT_EQ(memory.read(c.address), value) << c.address;
        ++value;
    }
    memory.write(0x0000, 0x00);
    EXPECT_EQ(memory.read(0x0000), 0xAA);
}

TEST(Memory, ScreenFollowsScreenBank) {
    Memory memory;
    ASSERT_TRUE(install_rom(memory, std::vector<std::uint8_t>(16384), false));
    EXPECT_EQ(memory.screen().data(), memory.ram128.data() + 5 * BANK_SIZE);
    memory.screen_bank = 7;
    EXPECT_EQ(memory.screen().data(), memory.ram128.data() + 7 * BANK_SIZE);
    EXPECT_EQ(memory.screen().size(), SCREEN_SIZE);
}

TEST(Memory, ResetPagingOnlyInPagedLayout) {
    Memory flat;
    flat.bank = 4;
    reset_paging(flat);
    EXPECT_EQ(flat.bank, 4);

    Memory paged;
    ASSERT_TRUE(install_rom(paged, std::vector<std::uint8_t>(32768), true));
    paged.rom_select = 1;
    paged.bank = 6;
    paged.screen_bank = 7;
    // Has to come before the reset, while bank 6 is still paged in. The reset moves the window but
    // keeps the bank's contents.
    paged.write(0xC000, 0x42);
    reset_paging(paged);
    EXPECT_EQ(paged.rom_select, 0);
    EXPECT_EQ(paged.bank, 0);
    EXPECT_EQ(paged.screen_bank, 5);
    EXPECT_EQ(paged.ram128[6 * BANK_SIZE], 0x42);
}

}  // namespace
}  // namespace tovrel::spectrum::memory
