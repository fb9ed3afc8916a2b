#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "core/c64/machine.hpp"

namespace tovrel::c64::machine {
namespace {

std::unique_ptr<Machine> new_machine() {
    return std::make_unique<Machine>();
}

std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t value) {
    return std::vector<std::uint8_t>(size, value);
}

// ROMs whose reset vector points at `start`.
std::unique_ptr<Machine> with_roms(std::uint16_t start = 0xE000) {
    auto machine = new_machine();
    auto kernal = filled(8192, 0xEA);
    kernal[0x1FFC] = static_cast<std::uint8_t>(start);
    kernal[0x1FFD] = static_cast<std::uint8_t>(start >> 8);
    EXPECT_TRUE(machine->load_roms(kernal, filled(8192, 0xBA), filled(4096, 0xC8)));
    return machine;
}

TEST(C64Machine, NewMachineState) {
    auto m = new_machine();
    EXPECT_EQ(m->board.cia1.pra, 0xFF);
    EXPECT_EQ(m->board.cia2.prb, 0xFF);
    EXPECT_EQ(m->board.port_ddr, 0x2F);
    EXPECT_EQ(m->board.port, 0x37);
    EXPECT_EQ(m->board.voices[2].noise, 0x7FFFFEu);
    EXPECT_EQ(m->board.beam.line, 0);
    EXPECT_EQ(m->cpu.pc, 0);
    EXPECT_FALSE(m->roms_loaded);
}

// The RAM wakes up in its chips' pattern, not cleared.
TEST(C64Machine, PowerOnRamPattern) {
    auto m = new_machine();
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {
        {0x0002, 0xFF}, {0x0003, 0xFF}, {0x0004, 0x00}, {0x0008, 0xFF}, {0x000C, 0x00},
        {0x0400, 0xFF}, {0x0805, 0x00}, {0xFFFB, 0xFF}, {0xFFFC, 0x00}, {0xFFFF, 0x00},
    };
    for (const auto& [address, value] : cases) {
        EXPECT_EQ(m->board.ram[address], value) << std::hex << address;
    }
}

struct BankCase {
    std::uint8_t port;
    std::uint16_t address;
    std::uint8_t expected;
};

// A machine whose BASIC, KERNAL, character ROM and border register each hold
// a marker at 0xA000, 0xE000, 0xD020 (0xD000 + 0x20 for the glyphs; the
// border register reads its unused bits as 1), and
// RAM 0x11 under them and at 0x8000.
std::unique_ptr<Machine> marked_machine() {
    auto m = new_machine();
    auto& map = m->board;
    map.basic_rom[0] = 0xBA;
    map.kernal_rom[0] = 0xCE;
    map.char_rom[0x020] = 0xC8;
    map.vic[0x20] = 0x0E;
    for (std::uint16_t a : {0xA000, 0xD020, 0xE000, 0x8000}) {
        map.ram[a] = 0x11;
    }
    return m;
}

TEST(C64Map, Banking) {
    auto m = marked_machine();
    auto& map = m->board;
    const BankCase cases[] = {
        {0x37, 0xA000, 0xBA}, {0x37, 0xD020, 0xFE}, {0x37, 0xE000, 0xCE}, {0x37, 0x8000, 0x11},
        {0x36, 0xA000, 0x11}, {0x36, 0xE000, 0xCE}, {0x36, 0xD020, 0xFE}, {0x35, 0xA000, 0x11},
        {0x35, 0xE000, 0x11}, {0x35, 0xD020, 0xFE}, {0x33, 0xD020, 0xC8}, {0x33, 0xA000, 0xBA},
        {0x34, 0xD020, 0x11}, {0x34, 0xE000, 0x11},
    };
    for (const BankCase& c : cases) {
        map.write(0x0001, c.port);
        EXPECT_EQ(map.read(c.address), c.expected)
            << std::hex << "port " << int(c.port) << " address " << c.address;
    }
}

struct PortCase {
    std::uint8_t ddr;
    std::uint8_t port;
    std::uint8_t lines;              // read at address 1
    std::uint8_t basic, io, kernal;  // read at 0xA000, 0xD020, 0xE000
};

// Outputs drive the register's bits; inputs float: LORAM, HIRAM, CHAREN and
// the cassette sense high, the other lines low. The banking follows the lines.
TEST(C64Map, ProcessorPortFollowsItsDirections) {
    auto m = marked_machine();
    auto& map = m->board;
    const PortCase cases[] = {
        {0x2F, 0x37, 0x37, 0xBA, 0xFE, 0xCE},  // the KERNAL's setting
        {0x2F, 0xF7, 0x37, 0xBA, 0xFE, 0xCE},  // bits 6 and 7 are inputs
        {0x2F, 0x30, 0x30, 0x11, 0x11, 0x11},  // all RAM; the sense reads 1
        {0x00, 0x00, 0x17, 0xBA, 0xFE, 0xCE},  // all inputs: the ROMs show
        {0x07, 0x00, 0x10, 0x11, 0x11, 0x11},
        {0x03, 0x00, 0x14, 0x11, 0x11, 0x11},  // CHAREN floats high, but both ROM lines are low
        {0x06, 0x00, 0x11, 0x11, 0xC8, 0x11},  // LORAM floats high: character ROM
        {0x05, 0x00, 0x12, 0x11, 0xC8, 0xCE},  // HIRAM floats high
        {0xFF, 0xC5, 0xC5, 0x11, 0xFE, 0x11},  // every bit driven
        {0xC0, 0x00, 0x17, 0xBA, 0xFE, 0xCE},
        {0x10, 0x00, 0x07, 0xBA, 0xFE, 0xCE},  // the sense driven low
    };
    for (const PortCase& c : cases) {
        map.write(0x0000, c.ddr);
        map.write(0x0001, c.port);
        std::ostringstream name;
        name << std::hex << "ddr " << int(c.ddr) << " port " << int(c.port);
        EXPECT_EQ(map.read(0x0000), c.ddr) << name.str();
        EXPECT_EQ(map.read(0x0001), c.lines) << name.str();
        EXPECT_EQ(map.port, c.port) << name.str();
        EXPECT_EQ(map.read(0xA000), c.basic) << name.str();
        EXPECT_EQ(map.read(0xD020), c.io) << name.str();
        EXPECT_EQ(map.read(0xE000), c.kernal) << name.str();
    }
}

struct ChargeCase {
    const char* name;
    std::uint8_t driven;      // written to address 1 with bits 6 and 7 as outputs
    std::uint8_t ddr, later;  // then the directions, and address 1 again
    std::uint8_t soon, faded;  // address 1 read at once, and long after
};

// Bits 6 and 7 keep the level they drove when they turn to input, until
// the charge fades; a write while they are inputs charges nothing.
TEST(C64Map, ProcessorPortBitsSixAndSevenFade) {
    const ChargeCase cases[] = {
        {"both high, then inputs", 0xF7, 0x2F, 0x37, 0xF7, 0x37},
        {"both low, then inputs", 0x37, 0x2F, 0x37, 0x37, 0x37},
        {"bit 7 high only", 0xB7, 0x2F, 0x37, 0xB7, 0x37},
        {"bit 6 stays an output", 0xF7, 0x6F, 0x77, 0xF7, 0x77},
        {"written high as inputs", 0x37, 0x2F, 0xF7, 0x37, 0x37},
    };
    for (const ChargeCase& c : cases) {
        auto m = new_machine();
        auto& map = m->board;
        map.write(0x0000, 0xEF);
        map.write(0x0001, c.driven);
        map.write(0x0000, c.ddr);
        map.write(0x0001, c.later);
        EXPECT_EQ(map.read(0x0001), c.soon) << c.name;
        map.beam.frames += board::PORT_FADE_CYCLES / C64_FRAME_CYCLES;
        EXPECT_EQ(map.read(0x0001), c.soon) << c.name << ", just before it fades";
        map.beam.frames += 1;
        EXPECT_EQ(map.read(0x0001), c.faded) << c.name << ", faded";
    }
}

TEST(C64Map, WritesFollowTheBanking) {
    auto m = new_machine();
    auto& map = m->board;
    map.write(0xA000, 0x42);  // under BASIC
    map.write(0xE000, 0x43);  // under KERNAL
    EXPECT_EQ(map.ram[0xA000], 0x42);
    EXPECT_EQ(map.ram[0xE000], 0x43);
    map.write(0xD020, 0x07);
    EXPECT_EQ(map.vic[0x20], 0x07);
    EXPECT_EQ(map.ram[0xD020], board::power_on_ram()[0xD020]);
    map.write(0x0001, 0x33);  // character ROM visible: writes reach RAM
    map.write(0xD020, 0x01);
    map.write(0x0001, 0x34);
    map.write(0xD021, 0x02);
    EXPECT_EQ(map.ram[0xD020], 0x01);
    EXPECT_EQ(map.ram[0xD021], 0x02);
    EXPECT_EQ(map.vic[0x20], 0x07);
    EXPECT_EQ(map.vic[0x21], 0x00);
}

struct IoCase {
    const char* name;
    std::uint16_t address;
    std::uint8_t expected;
};

TEST(C64Map, IoReads) {
    auto m = new_machine();
    auto& map = m->board;
    map.beam.line = 300;
    map.write(0xD011, 0x1B);
    map.write(0xD000, 0x64);
    map.write(0xD41F, 0x99);
    map.write(0xD805, 0x3C);
    map.beam.irq = 0x01;
    map.write(0xDC02, 0xFF);
    map.write(0xDC00, 0x7F);
    map.write(0xDC03, 0x12);
    map.cia1.a.counter = 0x1234;
    map.write(0xDC0E, 0x08);
    map.write(0xDD02, 0x03);
    map.write(0xDD00, 0x01);
    map.write(0xDD03, 0xF0);
    map.write(0xDD01, 0x0F);
    const IoCase cases[] = {
        {"raster bit 8 over the written bits", 0xD011, 0x9B},
        {"raster low byte", 0xD012, 300 & 0xFF},
        {"raster interrupt without its enable, unused bits 1", 0xD019, 0x71},
        {"vic register", 0xD000, 0x64},
        {"vic mirror", 0xD3C0, 0x64},
        {"sid last written", 0xD41F, 0x99},
        {"sid mirror", 0xD7FF, 0x99},
        {"colour nibble", 0xD805, 0xFC},
        {"cia1 port a", 0xDC00, 0x7F},
        {"cia1 ddrb", 0xDC03, 0x12},
        {"timer low", 0xDC04, 0x34},
        {"timer high", 0xDC15, 0x12},
        {"control a", 0xDC0E, 0x08},
        {"control b", 0xDC0F, 0x00},
        {"cia2 port a", 0xDD00, 0xFD},
        {"cia2 port b", 0xDD01, 0x0F},
        {"cia2 timer as reset leaves it", 0xDD04, 0xFF},
        {"expansion area", 0xDE00, 0xFF},
    };
    for (const IoCase& c : cases) {
        EXPECT_EQ(map.read(c.address), c.expected) << c.name;
    }
    map.write(0xD01A, 0x01);
    EXPECT_EQ(map.read(0xD019), 0xF1);
    map.write(0xD019, 0x01);  // acknowledge
    EXPECT_EQ(map.read(0xD019), 0x70);
}

TEST(C64Map, ReadingInterruptFlagsClearsThem) {
    auto m = new_machine();
    m->board.cia1.icr = 0x81;
    EXPECT_EQ(m->board.read(0xDC0D), 0x81);
    EXPECT_EQ(m->board.read(0xDC0D), 0x00);
}

TEST(C64Map, InterruptMaskSetsAndClears) {
    auto m = new_machine();
    m->board.write(0xDC0D, 0x83);
    EXPECT_EQ(m->board.cia1.mask, 0x03);
    m->board.write(0xDC0D, 0x01);
    EXPECT_EQ(m->board.cia1.mask, 0x02);
}

TEST(C64Map, KeyboardScan) {
    auto m = new_machine();
    auto& map = m->board;
    map.keys[8 * 2 + 1] = 1;  // port B bit 2, port A bit 1
    map.write(0xDC02, 0xFF);
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0xFD, 0xFB}, {0xFE, 0xFF}, {0x00, 0xFB}, {0xFF, 0xFF}};
    for (const auto& [columns, rows] : cases) {
        map.write(0xDC00, columns);
        EXPECT_EQ(map.read(0xDC01), rows) << int(columns);
    }
    map.keys[8 * 7 + 6] = 1;
    map.write(0xDC00, 0x00);
    EXPECT_EQ(map.read(0xDC01), 0x7B);
    map.write(0xDC02, 0x00);  // port A as input: no line is driven low
    EXPECT_EQ(map.read(0xDC01), 0xFF);
}

TEST(C64Map, JoystickInPortTwo) {
    auto m = new_machine();
    auto& map = m->board;
    map.write(0xDC02, 0xFF);
    map.write(0xDC00, 0xFF);
    map.joystick2 = 0x01 | 0x10;  // up and fire
    EXPECT_EQ(map.read(0xDC00), 0xEE);
    // Up pulls column line 0 low, so a key on it reads as held although the
    // program selected no column; a key on another line does not.
    map.keys[8 * 1 + 0] = 1;  // port B bit 1, port A bit 0
    EXPECT_EQ(map.read(0xDC01), 0xFD);
    map.keys[8 * 1 + 0] = 0;
    map.keys[8 * 3 + 6] = 1;
    EXPECT_EQ(map.read(0xDC01), 0xFF);
    map.joystick2 = 0;
    EXPECT_EQ(map.read(0xDC00), 0xFF);
}

// The counter takes the latch on a high-byte write while stopped and on a
// force load, in the cycle after the write, and counts on a cycle later;
// starting the timer goes on from the counter as it is, two cycles after
// the write.
TEST(C64Map, TimerLoadsFromTheLatch) {
    auto m = new_machine();
    auto& map = m->board;
    const auto cycles = [&map](std::uint32_t n) {
        map.run_cias(n);
        map.catch_up_cias();
    };
    map.write(0xDC04, 0x64);
    cycles(2);
    EXPECT_EQ(map.cia1.a.counter, 0xFFFF);
    map.write(0xDC05, 0x00);  // stopped: the counter takes the latch
    cycles(1);
    EXPECT_EQ(map.cia1.a.counter, 0xFFFF);
    cycles(1);
    EXPECT_EQ(map.cia1.a.counter, 100);
    map.cia1.a.counter = 7;
    map.write(0xDC0E, 0x01);  // starting does not load
    cycles(2);
    EXPECT_EQ(map.cia1.a.counter, 7);
    map.write(0xDC05, 0x01);  // running: only the latch changes
    cycles(1);
    EXPECT_EQ(map.cia1.a.counter, 6);
    EXPECT_EQ(map.cia1.a.latch, 0x164);
    map.write(0xDC0E, 0x11);  // force load, not kept in the register
    cycles(2);
    EXPECT_EQ(map.cia1.a.counter, 0x164);
    cycles(1);  // the load stands a cycle
    EXPECT_EQ(map.cia1.a.counter, 0x164);
    cycles(1);
    EXPECT_EQ(map.cia1.a.counter, 0x163);
    EXPECT_EQ(map.read(0xDC0E), 0x01);
}

struct TimerCase {
    const char* name;
    std::uint16_t latch, counter;
    std::uint8_t control, mask;
    std::uint32_t cycles;
    std::uint16_t counter_after;
    std::uint8_t flags_after, control_after;
};

// A timer with latch N shows N down to 1; the count reaching 0 underflows
// and loads N at once, which then stands for a cycle: one underflow every
// N + 1 cycles. The count starts two cycles after the timer does; the
// interrupt output follows the flag a cycle later, and the 6510 sees the
// line two cycles before a step's end.
TEST(C64Machine, TimerA) {
    const TimerCase cases[] = {
        {"counting down to one", 100, 100, 0x01, 0x01, 101, 1, 0x00, 0x01},
        {"reaching zero underflows", 100, 100, 0x01, 0x01, 102, 100, 0x01, 0x01},
        {"the output seen", 100, 100, 0x01, 0x01, 105, 98, 0x81, 0x01},
        {"counting down", 100, 100, 0x01, 0x01, 98, 4, 0x00, 0x01},
        {"masked underflow", 100, 100, 0x01, 0x00, 105, 98, 0x01, 0x01},
        {"several underflows in one call", 10, 10, 0x01, 0x01, 37, 8, 0x81, 0x01},
        {"two whole periods", 10, 10, 0x01, 0x01, 24, 10, 0x81, 0x01},
        // A count on its way already underflows a counter standing at 0.
        {"zero counter underflows at once", 10, 0, 0x01, 0x01, 6, 7, 0x81, 0x01},
        {"zero latch holds zero", 0, 3, 0x01, 0x01, 50, 0, 0x81, 0x01},
        {"one-shot stops", 10, 10, 0x09, 0x01, 35, 10, 0x81, 0x08},
        {"stopped", 10, 10, 0x00, 0x01, 35, 10, 0x00, 0x00},
    };
    for (const TimerCase& c : cases) {
        auto m = new_machine();
        m->board.cia1.a.latch = c.latch;
        m->board.cia1.a.counter = c.counter;
        m->board.cia1.a.control = c.control;
        m->board.cia1.mask = c.mask;
        m->retire(c.cycles);
        const bool irq_pending = m->cpu.irq_pending;
        m->board.catch_up_cias();
        EXPECT_EQ(m->board.cia1.a.counter, c.counter_after) << c.name;
        EXPECT_EQ(m->board.cia1.icr, c.flags_after) << c.name;
        EXPECT_EQ(m->board.cia1.a.control, c.control_after) << c.name;
        EXPECT_EQ(irq_pending, (c.flags_after & 0x80) != 0) << c.name;
    }
}

TEST(C64Machine, RasterRunsAndMatchesTheCompareLine) {
    auto m = new_machine();
    auto& map = m->board;
    const auto clocks = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            vic::clock(map, map.vic_memory());
        }
    };
    map.write(0xD011, 0x80);  // compare line 0x100
    map.write(0xD012, 0x00);
    clocks(62);
    EXPECT_EQ(map.beam.line, 0);
    EXPECT_EQ(map.beam.cycle, 63);
    clocks(1);
    EXPECT_EQ(map.beam.line, 1);
    EXPECT_EQ(map.beam.cycle, 1);
    clocks(63 * 255);
    EXPECT_EQ(map.beam.line, 256);
    EXPECT_EQ(map.beam.irq, 0);  // raised in the line's first cycle
    clocks(1);
    EXPECT_EQ(map.beam.irq, 1);
    m->retire(1);
    EXPECT_FALSE(m->cpu.irq_pending);  // not enabled
    map.write(0xD01A, 0x01);
    clocks(63 * 56 - 1 + 5);
    EXPECT_EQ(map.beam.line, 0);
    EXPECT_EQ(map.beam.cycle, 6);
    EXPECT_EQ(map.beam.frames, 1u);
    m->retire(1);
    EXPECT_TRUE(m->cpu.irq_pending);
    // A compare line written as the current line raises it at once.
    map.write(0xD019, 0x01);
    map.write(0xD011, 0x00);
    EXPECT_EQ(map.beam.irq, 1);
}

// The interrupt line is a level: once the program acknowledges the source the
// request goes away, so a handler that acknowledges at its end runs once.
TEST(C64Machine, InterruptLineFollowsItsSources) {
    auto m = new_machine();
    auto& map = m->board;
    map.beam.irq = 1;
    map.vic[0x1A] = 1;
    m->retire(1);
    EXPECT_TRUE(m->cpu.irq_pending);
    map.write(0xD019, 0x01);
    m->retire(1);
    EXPECT_FALSE(m->cpu.irq_pending);
}

TEST(C64Machine, OneHandlerRunPerTimerUnderflow) {
    auto m = new_machine();
    auto& map = m->board;
    map.port = 0x35;                                            // RAM at the vectors
    const std::uint8_t main_loop[] = {0x58, 0x4C, 0x01, 0x10};  // CLI; JMP $1001
    // PHA; INC $3000; NOP x 4; LDA $DC0D; PLA; RTI: acknowledges at the end
    const std::uint8_t handler[] = {0x48, 0xEE, 0x00, 0x30, 0xEA, 0xEA, 0xEA,
                                    0xEA, 0xAD, 0x0D, 0xDC, 0x68, 0x40};
    std::copy(std::begin(main_loop), std::end(main_loop), map.ram.begin() + 0x1000);
    std::copy(std::begin(handler), std::end(handler), map.ram.begin() + 0x2000);
    map.ram[0xFFFE] = 0x00;
    map.ram[0xFFFF] = 0x20;
    map.ram[0x3000] = 0;
    m->cpu.pc = 0x1000;
    m->cpu.sp = 0xFF;
    m->cpu.p = 0x14;
    map.write(0xDC04, 0xE8);  // latch 1000
    map.write(0xDC05, 0x03);
    map.write(0xDC0D, 0x81);
    map.write(0xDC0E, 0x01);
    ASSERT_TRUE(m->run_frame());
    // Underflows every 1001 cycles: at 1001, 2002, ... 19019 of the frame.
    EXPECT_EQ(map.ram[0x3000], 19);
}

TEST(C64Machine, SamplesPerFrame) {
    auto m = new_machine();
    for (std::uint32_t done = 0; done < C64_FRAME_CYCLES; done += 4) {
        m->retire(4);
    }
    EXPECT_EQ(m->samples.size(), 960u);
    EXPECT_EQ(m->sample_phase, 0u);
    m->retire(10);  // 480000 / 982800: no sample yet, the remainder stays
    EXPECT_EQ(m->samples.size(), 960u);
    EXPECT_EQ(m->sample_phase, 480000u);
    m->retire(11);  // 480000 + 528000 = 1008000: one sample
    EXPECT_EQ(m->samples.size(), 961u);
    EXPECT_EQ(m->sample_phase, 1008000u - 982800u);
    for (float s : m->samples) {
        EXPECT_EQ(s, 0.0f);
    }
}

TEST(C64Machine, HugeRetireSaturatesTheSampleCount) {
    auto m = new_machine();
    m->sample_phase = 982799;
    m->retire(100000);
    // (982799 + 4294967295) / 982800 samples; nothing wraps.
    EXPECT_EQ(m->samples.size(), 4371u);
}

TEST(C64Machine, LoadRomsChecksLengthsInOrder) {
    auto m = new_machine();
    const auto k = filled(8192, 1), b = filled(8192, 2), c = filled(4096, 3);
    const auto short_rom = filled(100, 0);
    EXPECT_EQ(m->load_roms(short_rom, short_rom, short_rom).error(),
              CoreError::unsupported_image("kernal", 100));
    EXPECT_EQ(m->load_roms(k, filled(8193, 0), short_rom).error(),
              CoreError::unsupported_image("basic", 8193));
    EXPECT_EQ(m->load_roms(k, b, filled(2048, 0)).error(),
              CoreError::unsupported_image("chargen", 2048));
    EXPECT_FALSE(m->roms_loaded);
    EXPECT_EQ(m->board.kernal_rom[0], 0);
    EXPECT_EQ(m->board.vic[0x18], 0);
}

TEST(C64Machine, LoadRomsResetsTheCpu) {
    auto m = new_machine();
    m->cpu.a = 9;
    m->cpu.irq_pending = true;
    auto kernal = filled(8192, 0);
    kernal[0x1FFC] = 0x34;
    kernal[0x1FFD] = 0xE2;
    ASSERT_TRUE(m->load_roms(kernal, filled(8192, 2), filled(4096, 3)));
    EXPECT_TRUE(m->roms_loaded);
    EXPECT_EQ(m->cpu.pc, 0xE234);
    EXPECT_EQ(m->cpu.sp, 0xFD);
    EXPECT_EQ(m->cpu.p, 0x14);
    EXPECT_EQ(m->cpu.a, 9);
    EXPECT_FALSE(m->cpu.irq_pending);
    EXPECT_EQ(m->board.vic[0x18], 0x14);
    EXPECT_EQ(m->board.vic[0x20], 0x0E);
    EXPECT_EQ(m->board.vic[0x21], 0x06);
    EXPECT_EQ(m->board.char_rom[4095], 3);
}

TEST(C64Machine, ResetTakesTheVectorThroughTheBanking) {
    auto m = with_roms(0xE100);
    m->board.ram[0xFFFC] = 0x00;
    m->board.ram[0xFFFD] = 0xC0;
    m->cpu.pc = 0x1234;
    m->reset();
    EXPECT_EQ(m->cpu.pc, 0xE100);
    m->board.port = 0x35;
    m->reset();
    EXPECT_EQ(m->cpu.pc, 0xC000);

    auto without = new_machine();
    without->cpu.pc = 0x1234;
    without->reset();
    EXPECT_EQ(without->cpu.pc, 0x1234);
}

std::vector<std::uint8_t> prg(std::uint16_t load, std::size_t data_bytes) {
    std::vector<std::uint8_t> file(data_bytes + 2, 0x77);
    file[0] = static_cast<std::uint8_t>(load);
    file[1] = static_cast<std::uint8_t>(load >> 8);
    return file;
}

TEST(C64Machine, PrgRefusals) {
    auto bare = new_machine();
    EXPECT_EQ(bare->load_prg(prg(0xC000, 10)).error(), CoreError::unsupported("prg", 0x00));
    auto m = with_roms();
    const std::vector<std::uint8_t> two = {0x00, 0xC0};
    EXPECT_EQ(m->load_prg(two).error(), CoreError::unsupported_image("prg", 2));
    EXPECT_EQ(m->load_prg({}).error(), CoreError::unsupported_image("prg", 0));
    EXPECT_EQ(m->load_prg(prg(0xC000, 16385)).error(), CoreError::unsupported("prg", 0x01));
    EXPECT_EQ(m->load_prg(prg(0xFFFF, 2)).error(), CoreError::unsupported("prg", 0x01));
    EXPECT_EQ(m->board.ram[0xC000], board::power_on_ram()[0xC000]);
    EXPECT_EQ(m->cpu.pc, 0xE000);
}

TEST(C64Machine, MachineCodePrgStartsAtItsAddress) {
    auto m = with_roms();
    ASSERT_TRUE(m->load_prg(prg(0xC000, 4096)));  // ends at 0xD000
    EXPECT_EQ(m->cpu.pc, 0xC000);
    EXPECT_EQ(m->board.ram[0xCFFF], 0x77);
    EXPECT_EQ(m->board.ram[0xD000], board::power_on_ram()[0xD000]);
    ASSERT_TRUE(m->load_prg(prg(0xC000, 16384)));  // to the last byte, under the KERNAL
    EXPECT_EQ(m->board.ram[0xFFFF], 0x77);
    EXPECT_EQ(m->board.ram[0xC6], 0);  // no keyboard buffer for machine code
}

TEST(C64Machine, BasicPrgSetsPointersAndTypesRun) {
    auto m = with_roms();
    const std::uint16_t pc = m->cpu.pc;
    ASSERT_TRUE(m->load_prg(prg(0x0801, 0x100)));  // ends at 0x0901
    for (std::uint16_t pointer : {0x2D, 0x2F, 0x31, 0xAE}) {
        EXPECT_EQ(m->board.ram[pointer], 0x01) << pointer;
        EXPECT_EQ(m->board.ram[pointer + 1], 0x09) << pointer;
    }
    EXPECT_EQ(m->board.ram[0x0277], 'R');
    EXPECT_EQ(m->board.ram[0x0278], 'U');
    EXPECT_EQ(m->board.ram[0x0279], 'N');
    EXPECT_EQ(m->board.ram[0x027A], 0x0D);
    EXPECT_EQ(m->board.ram[0xC6], 4);
    EXPECT_EQ(m->cpu.pc, pc);
}

TEST(C64Machine, FrameOfTwoCycleInstructions) {
    auto m = with_roms(0xE000);        // a KERNAL of NOPs
    m->board.kernal_rom[0x1FF0] = 0x4C;  // JMP $E000 before the vectors
    m->board.kernal_rom[0x1FF1] = 0x00;
    m->board.kernal_rom[0x1FF2] = 0xE0;
    // A frame ends with the beam's: the instruction that crosses it runs
    // its second cycle in the next frame, which is one cycle shorter.
    ASSERT_TRUE(m->run_frame());
    EXPECT_EQ(m->board.beam.line, 0);
    EXPECT_EQ(m->board.beam.cycle, 2);
    ASSERT_TRUE(m->run_frame());
    EXPECT_EQ(m->samples.size(), 1920u);
    EXPECT_EQ(m->board.beam.frames, 2u);
    EXPECT_EQ(m->board.beam.line, 0);
}

TEST(C64Machine, FrameStopsAtAnUnimplementedOpcode) {
    auto m = with_roms(0xE000);
    m->board.kernal_rom[0x0010] = 0x02;
    const auto result = m->run_frame();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::unimplemented_opcode(0x02));
    EXPECT_EQ(m->cpu.pc, 0xE011);
}

}  // namespace
}  // namespace tovrel::c64::machine
