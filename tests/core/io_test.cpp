#include "core/spectrum/io.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tovrel::spectrum::io {
namespace {

struct Spectrum {
    spectrum::memory::Memory memory;
    Ports ports;

    // Installs a 16K ROM of zeros before any port is used: with a ROM in place a paging write
    // moves the bank, whereas a bare Memory keeps bank 0 (see FlatLayoutStillTakesTheLock).
    explicit Spectrum(bool model_128) {
        EXPECT_TRUE(spectrum::memory::install_rom(memory, std::vector<std::uint8_t>(16384), false));
        ports.has_128 = model_128;
    }
};

TEST(Ports, KeyboardAndEarOnPort0xFE) {
    const struct {
        std::uint8_t row;
        std::uint8_t keys;
        std::uint16_t port;
        bool ear_active;
        std::uint8_t ear_level;
        std::uint8_t expected;
    } cases[] = {
        {0, 0x00, 0xFEFE, false, 0, 0xBF},  // nothing held, no tape, EAR output low
        {0, 0x00, 0xFEFE, true, 0, 0xBF},   // tape at level 0
        {0, 0x00, 0xFEFE, true, 1, 0xFF},
        {0, 0x01, 0xFEFE, true, 1, 0xFE},  // CAPS SHIFT, its row selected
        {0, 0x01, 0xFDFE, true, 1, 0xFF},  // row 0 not selected
        {3, 0x1F, 0x00FE, true, 1, 0xE0},  // high byte 0 reads every row
        {7, 0x02, 0x7FFE, true, 0, 0xBD},
        {4, 0xFF, 0xEFFE, true, 1, 0xE0},  // bits 5-7 never pulled low by keys
    };
    for (const auto& c : cases) {
        Ports ports;
        ports.rows[c.row] = c.keys;
        ports.ear_active = c.ear_active;
        ports.ear_level = c.ear_level;
        EXPECT_EQ(ports.input(c.port), c.expected) << std::hex << c.port;
        EXPECT_EQ(ports.fe_reads, 1u);
    }
}

// With no tape in the deck, EAR reads what the ULA drives onto its own pin:
// the beeper bit of the last write, and on an Issue 2 48K the MIC bit too.
// A tape drives it instead, whatever was written.
TEST(Ports, EarFollowsTheLastWriteWithoutATape) {
    const struct {
        bool model_128, issue_2;
        std::uint8_t written;  // the last value written to port 0xFE
        bool tape;             // a tape in the deck, at level 0
        std::uint8_t bit6;
    } cases[] = {
        {false, false, 0x00, false, 0x00}, {false, false, 0x10, false, 0x40},
        {false, false, 0x08, false, 0x00}, {false, false, 0x18, false, 0x40},
        {false, true, 0x00, false, 0x00},  {false, true, 0x10, false, 0x40},
        {false, true, 0x08, false, 0x40},  {false, true, 0x18, false, 0x40},
        {true, false, 0x08, false, 0x00},  {true, true, 0x08, false, 0x00},  // the 128K is Issue 3
        {true, false, 0x17, false, 0x40},  {false, false, 0x10, true, 0x00},
        {false, true, 0x18, true, 0x00},
    };
    for (const auto& c : cases) {
        Spectrum spectrum(c.model_128);
        spectrum.ports.issue_2 = c.issue_2;
        spectrum.ports.ear_active = c.tape;
        spectrum.ports.output(0x00FE, c.written, spectrum.memory);
        EXPECT_EQ(spectrum.ports.input(0xFFFE) & 0x40, c.bit6)
            << c.model_128 << c.issue_2 << " " << int{c.written} << c.tape;
    }
}

TEST(Ports, FeReadsSaturate) {
    Ports ports;
    // One below the maximum: the first read reaches it, and the second would wrap the counter to 0
    // if it did not saturate.
    ports.fe_reads = std::numeric_limits<std::uint32_t>::max() - 1;
    ports.input(0xFEFE);
    ports.input(0x00FE);
    EXPECT_EQ(ports.fe_reads, std::numeric_limits<std::uint32_t>::max());
    ports.input(0x001F);
    ports.input(0xFFFD);
    EXPECT_EQ(ports.fe_reads, std::numeric_limits<std::uint32_t>::max());
}

// The high byte plays no part in the decoding, on either model. Unlike keys, joystick bits come
// back as they are, 1 for pressed.
TEST(Ports, JoystickOnEveryMirrorOf0x1F) {
    for (const bool model_128 : {false, true}) {
        Spectrum spectrum(model_128);
        spectrum.ports.joystick = 0x15;
        for (const std::uint16_t port : {0x001F, 0xFF1F, 0x7F1F, 0xC01F}) {
            EXPECT_EQ(spectrum.ports.input(port), 0x15) << port;
        }
    }
}

// The interfaces that press number keys: each direction and fire as its key
// (half-row 3 is keys 1-5 from bit 0, half-row 4 keys 0, 9, 8, 7, 6), with the
// keyboard's own keys still there; port 0x1F then answers nothing.
TEST(Ports, JoysticksThatPressKeys) {
    constexpr std::uint8_t RIGHT = 0x01, LEFT = 0x02, DOWN = 0x04, UP = 0x08, FIRE = 0x10;
    const struct {
        Joystick type;
        std::uint8_t bits;
        std::uint8_t row3, row4;  // bits 0-4 of the half-rows as read (0 = held)
    } cases[] = {
        {Joystick::Sinclair1, LEFT, 0x1F, 0x0F},         // 6
        {Joystick::Sinclair1, RIGHT, 0x1F, 0x17},        // 7
        {Joystick::Sinclair1, DOWN | FIRE, 0x1F, 0x1A},  // 8 and 0
        {Joystick::Sinclair1, UP, 0x1F, 0x1D},           // 9
        {Joystick::Sinclair2, LEFT, 0x1E, 0x1F},         // 1
        {Joystick::Sinclair2, RIGHT | UP, 0x15, 0x1F},   // 2 and 4
        {Joystick::Sinclair2, DOWN | FIRE, 0x0B, 0x1F},  // 3 and 5
        {Joystick::Cursor, LEFT, 0x0F, 0x1F},            // 5
        {Joystick::Cursor, DOWN, 0x1F, 0x0F},            // 6
        {Joystick::Cursor, UP, 0x1F, 0x17},              // 7
        {Joystick::Cursor, RIGHT | FIRE, 0x1F, 0x1A},    // 8 and 0
        {Joystick::Kempston, LEFT | FIRE, 0x1F, 0x1F},
    };
    for (const auto& c : cases) {
        Ports ports;
        ports.joystick_type = c.type;
        ports.joystick = c.bits;
        ports.rows[0] = 0x01;  // CAPS SHIFT, on a half-row of its own
        // The mask leaves the five key bits. Sinclair1 with DOWN and FIRE holds keys 8 (bit 2) and
        // 0 (bit 0) of half-row 4, so 0x1F becomes 0x1A.
        EXPECT_EQ(ports.input(0xF7FE) & 0x1F, c.row3) << int(c.type) << " " << int(c.bits);
        EXPECT_EQ(ports.input(0xEFFE) & 0x1F, c.row4) << int(c.type) << " " << int(c.bits);
        // High byte 0xE6 has bits 0, 3 and 4 clear, so three half-rows are read at once and a key
        // held in any of them pulls its bit low. CAPS SHIFT clears bit 0, hence 0x1E.
        EXPECT_EQ(ports.input(0xE6FE) & 0x1F, c.row3 & c.row4 & 0x1E);
        EXPECT_EQ(ports.attached(0x001F), c.type == Joystick::Kempston);
    }
}

// The ULA decodes A0 alone: every even port is its port, for reads and writes
// alike; an odd port never is.
TEST(Ports, TheUlaAnswersEveryEvenPort) {
    const struct {
        std::uint16_t port;
        bool ula;
    } cases[] = {
        {0xFEFE, true},  {0x7FFC, true},  {0xFE00, true},  {0x40FA, true},  {0xFEF6, true},
        {0xFEFF, false}, {0x7FFD, false}, {0xFE1F, false}, {0xDBFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.port);
        Spectrum spectrum(false);
        Ports& ports = spectrum.ports;
        ports.rows[0] = 0x01;  // CAPS SHIFT, on a half-row every one of these selects
        ports.border = 7;
        ports.speaker = 1;  // EAR reads high
        EXPECT_EQ(ports.attached(c.port), c.ula || (c.port & 0xFF) == 0x1F);
        if ((c.port & 0xFF) != 0x1F) {
            EXPECT_EQ(ports.input(c.port & 0xFEFF), c.ula ? 0xFE : 0xFF);
            EXPECT_EQ(ports.fe_reads, c.ula ? 1u : 0u);
        }
        ports.output(c.port, 0x02, spectrum.memory);
        EXPECT_EQ(ports.border, c.ula ? 2 : 7);
    }
}

TEST(Ports, BorderMicAndBeeperFromPort0xFE) {
    Spectrum spectrum(true);
    // 0x1D is border 5 in bits 0-2, MIC in bit 3 and speaker in bit 4. Taken as a paging write it
    // would have selected bank 5.
    spectrum.ports.output(0x7FFE, 0x1D, spectrum.memory);  // A15 = 0 but A1 = 1: no paging
    EXPECT_EQ(spectrum.ports.border, 5);
    EXPECT_EQ(spectrum.ports.mic, 1);
    EXPECT_EQ(spectrum.ports.speaker, 1);
    EXPECT_EQ(spectrum.memory.bank, 0);
    EXPECT_FALSE(spectrum.ports.paging_locked);
    spectrum.ports.output(0x00FE, 0x02, spectrum.memory);
    EXPECT_EQ(spectrum.ports.border, 2);
    EXPECT_EQ(spectrum.ports.mic, 0);
    EXPECT_EQ(spectrum.ports.speaker, 0);
}

TEST(Ports, PagingOn128AndItsLock) {
    Spectrum spectrum(true);
    auto& memory = spectrum.memory;
    // Bits 0-2 choose the bank, bit 3 the screen (5 or 7), bit 4 the ROM and bit 5 the lock: 0x17
    // is bank 7, screen 5, ROM 1, unlocked.
    spectrum.ports.output(0x7FFD, 0x17, memory);
    EXPECT_EQ(memory.bank, 7);
    EXPECT_EQ(memory.rom_select, 1);
    EXPECT_EQ(memory.screen_bank, 5);
    memory.write(0xFFFF, 0x77);
    // 0xFFFF is the last byte of the 16K window at 0xC000, so the write must land at offset 0x3FFF
    // of bank 7.
    EXPECT_EQ(memory.ram128[7 * spectrum::memory::BANK_SIZE + 0x3FFF], 0x77);

    spectrum.ports.output(0x0000, 0x0B, memory);  // any port with A15 = A1 = 0 pages
    EXPECT_EQ(memory.bank, 3);
    EXPECT_EQ(memory.rom_select, 0);
    EXPECT_EQ(memory.screen_bank, 7);

    spectrum.ports.output(0x7FFD, 0x36, memory);  // bank 6, ROM 1, then locked
    EXPECT_TRUE(spectrum.ports.paging_locked);
    // Would select bank 1 and ROM 0; the lock must leave both as the previous write set them.
    spectrum.ports.output(0x7FFD, 0x01, memory);
    EXPECT_EQ(memory.bank, 6);
    EXPECT_EQ(memory.rom_select, 1);
}

// With no ROM installed the bank does not follow the 7 in 0x27, yet bit 5 still sets the lock,
// since that belongs to Ports.
TEST(Ports, FlatLayoutStillTakesTheLock) {
    spectrum::memory::Memory memory;
    Ports ports;
    ports.has_128 = true;
    ports.output(0x7FFD, 0x27, memory);
    EXPECT_EQ(memory.bank, 0);
    EXPECT_TRUE(ports.paging_locked);
}

TEST(Ports, Model48IgnoresPagingAndAy) {
    Spectrum spectrum(false);
    spectrum.ports.output(0x7FFD, 0x17, spectrum.memory);
    // Selects AY register 8 and then writes 15 to it, which a 128K model would store; here the
    // register stays 0 and reading the port gives 0xFF.
    spectrum.ports.output(0xFFFD, 8, spectrum.memory);
    spectrum.ports.output(0xBFFD, 15, spectrum.memory);
    EXPECT_EQ(spectrum.memory.bank, 0);
    EXPECT_EQ(spectrum.memory.rom_select, 0);
    EXPECT_FALSE(spectrum.ports.paging_locked);
    EXPECT_EQ(spectrum.ports.ay.regs[8], 0);
    EXPECT_EQ(spectrum.ports.input(0xFFFD), 0xFF);
}

TEST(Ports, AyRegistersThroughTheirPortsAndMirrors) {
    Spectrum spectrum(true);
    auto& ports = spectrum.ports;
    ports.speaker = 1;  // the ULA, answering 0xC000 too, then pulls no line low
    const struct {
        std::uint8_t reg;
        std::uint8_t value;
        std::uint8_t stored;
    } cases[] = {{0, 0xFF, 0xFF}, {1, 0xFF, 0x0F}, {6, 0xFF, 0x1F},
                 {7, 0xFF, 0xFF}, {8, 0xFF, 0x1F}, {14, 0xAB, 0xAB}};
    for (const auto& c : cases) {
        ports.output(0xFFFD, c.reg, spectrum.memory);
        ports.output(0xBFFD, c.value, spectrum.memory);
        EXPECT_EQ(ports.input(0xFFFD), c.stored) << int(c.reg);
        EXPECT_EQ(ports.input(0xC000), c.stored) << int(c.reg);  // mirror: A15, A14 set, A1 clear
    }
    ports.output(0xF0FD, 0x13, spectrum.memory);  // latch mirror; high bits of the latch dropped
    EXPECT_EQ(ports.ay.latch, 3);
    ports.output(0x80FD, 0x0E, spectrum.memory);  // data mirror
    EXPECT_EQ(ports.ay.regs[3], 0x0E);
    EXPECT_EQ(ports.input(0xFFFF), 0xFF);  // A1 set: not the AY
}

TEST(Ports, EnvelopeRestartsOnEveryShapeWrite) {
    Spectrum spectrum(true);
    auto& ports = spectrum.ports;
    ports.output(0xFFFD, 13, spectrum.memory);
    ports.output(0xBFFD, 0x0E, spectrum.memory);
    // The period registers 11 and 12 were not written, and a period of 0 steps like 1, once per 16
    // ticks, so 80 ticks make 5 steps.
    ports.ay.tick(16 * 5);
    EXPECT_EQ(ports.ay.envelope_step, 5);
    // The same shape again: the restart must come from the write itself, not from a changed value.
    // Bit 2 of 0x0E makes the envelope begin by rising.
    ports.output(0xBFFD, 0x0E, spectrum.memory);
    EXPECT_EQ(ports.ay.envelope_step, 0);
    EXPECT_TRUE(ports.ay.envelope_rising);
    EXPECT_FALSE(ports.ay.envelope_holding);
}

}  // namespace
}  // namespace tovrel::spectrum::io
