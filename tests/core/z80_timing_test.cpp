// The Z80's machine cycles as a memory that keeps time sees them: which
// cycles each instruction makes, in which order, with which address on the
// bus, and that they add up to the instruction's T-states.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/z80/z80.hpp"
#include "tests/core/z80_bus.hpp"

namespace tovrel::z80 {
namespace {

// The flat test memory, with a clock and a log of cycles: "f8000" an opcode
// fetch, "r9000"/"w9000" a read or write, "i8001*5" 5 internal T-states with
// 0x8001 on the bus, "in00FE"/"out00FE" an I/O cycle, "-7" 7 unseen T-states.
struct TimedMemory {
    test::FlatMemory& flat;
    std::uint32_t clock = 0;
    std::string log;

    void note(const std::string& what) { log += (log.empty() ? "" : " ") + what; }
    static std::string hex(std::uint16_t address) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", address);
        return text;
    }
    std::uint8_t fetch(std::uint16_t address) {
        note("f" + hex(address));
        clock += 4;
        return flat.read(address);
    }
    std::uint8_t read(std::uint16_t address) {
        note("r" + hex(address));
        clock += 3;
        return flat.read(address);
    }
    void write(std::uint16_t address, std::uint8_t value) {
        note("w" + hex(address));
        clock += 3;
        flat.write(address, value);
    }
    void idle(std::uint16_t address, unsigned tstates) {
        note("i" + hex(address) + (tstates > 1 ? "*" + std::to_string(tstates) : ""));
        clock += tstates;
    }
    void wait(unsigned tstates) {
        note("-" + std::to_string(tstates));
        clock += tstates;
    }
};
static_assert(detail::Timed<TimedMemory>);

struct TimedPorts {
    TimedMemory& memory;
    std::uint8_t input(std::uint16_t port) {
        memory.note("in" + TimedMemory::hex(port));
        memory.clock += 4;
        return 0xFF;
    }
    void output(std::uint16_t port, std::uint8_t, TimedMemory&) {
        memory.note("out" + TimedMemory::hex(port));
        memory.clock += 4;
    }
};

// Steps `cpu` once over `flat`: the T-states it returned, and the cycles.
struct Stepped {
    std::uint32_t returned = 0;
    std::uint32_t clock = 0;
    std::string log;
};
Stepped timed_step(Z80& cpu, test::FlatMemory& flat) {
    TimedMemory memory{flat};
    TimedPorts ports{memory};
    const auto t = step(cpu, memory, ports);
    return {t ? *t : 0, memory.clock, memory.log};
}

// Every instruction, with its conditions met and not met: the cycles add up
// to the T-states it reports.
TEST(Z80Timing, CyclesAddUpForEveryInstruction) {
    std::vector<std::vector<std::uint8_t>> instructions;
    for (unsigned op = 0; op < 256; ++op) {
        const auto byte = static_cast<std::uint8_t>(op);
        if (byte != 0xCB && byte != 0xDD && byte != 0xED && byte != 0xFD) {
            instructions.push_back({byte, 0x12, 0x34});
        }
        instructions.push_back({0xCB, byte});
        instructions.push_back({0xED, byte, 0x12, 0x34});
        for (const std::uint8_t prefix : {std::uint8_t{0xDD}, std::uint8_t{0xFD}}) {
            if (byte != 0xDD && byte != 0xFD) {
                instructions.push_back({prefix, byte, 0x05, 0x34});
            }
            instructions.push_back({prefix, 0xCB, 0x05, byte});
        }
    }
    for (const auto& bytes : instructions) {
        for (const bool met : {false, true}) {
            test::Rig rig;
            rig.place(0x8000, bytes);
            rig.cpu.f = met ? 0xFF : 0x00;
            rig.cpu.b = met ? 2 : 1;  // DJNZ jumps, a block instruction repeats
            rig.cpu.c = 1;
            rig.cpu.a = met ? 0x00 : 0x01;  // CPIR finds its byte or not
            rig.cpu.sp = 0xF000;
            rig.cpu.h = 0x90;
            rig.cpu.ix = 0xA000;
            rig.cpu.iy = 0xB000;
            const Stepped s = timed_step(rig.cpu, rig.memory);
            EXPECT_EQ(s.clock, s.returned) << std::hex << int(bytes[0]) << " " << int(bytes[1])
                                           << " " << int(bytes[3]) << ": " << s.log;
        }
    }
}

// The cycles of each kind of instruction, one row per kind.
TEST(Z80Timing, CyclesInTheChipsOrder) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* cycles;
    } cases[] = {
        {{0x00}, "f8000"},                                            // NOP
        {{0x09}, "f8000 i0001*7"},                                    // ADD HL,BC (IR = 0x0001)
        {{0x03}, "f8000 i0001*2"},                                    // INC BC
        {{0x34}, "f8000 r9000 i9000 w9000"},                          // INC (HL)
        {{0x36, 0x55}, "f8000 r8001 w9000"},                          // LD (HL),n
        {{0x18, 0x00}, "f8000 r8001 i8001*5"},                        // JR
        {{0x10, 0x00}, "f8000 i0001 r8001 i8001*5"},                  // DJNZ, taken
        {{0xC5}, "f8000 i0001 wEFFF wEFFE"},                          // PUSH BC
        {{0xE1}, "f8000 rF000 rF001"},                                // POP HL
        {{0xE3}, "f8000 rF000 rF001 iF001 wF001 wF000 iF000*2"},      // EX (SP),HL
        {{0xCD, 0x00, 0x90}, "f8000 r8001 r8002 i8002 wEFFF wEFFE"},  // CALL
        {{0xC8}, "f8000 i0001"},                                      // RET Z, not taken
        {{0xF9}, "f8000 i0001*2"},                                    // LD SP,HL
        {{0xDB, 0xFE}, "f8000 r8001 in01FE"},                         // IN A,(n)
        {{0xCB, 0x46}, "f8000 f8001 r9000 i9000"},                    // BIT 0,(HL)
        {{0xCB, 0x06}, "f8000 f8001 r9000 i9000 w9000"},              // RLC (HL)
        {{0xDD, 0x36, 0x02, 0x55}, "f8000 f8001 r8002 r8003 i8003*2 wA002"},  // LD (IX+d),n
        {{0xDD, 0x34, 0x02}, "f8000 f8001 r8002 i8002*5 rA002 iA002 wA002"},  // INC (IX+d)
        {{0xDD, 0xCB, 0x02, 0x06},
         "f8000 f8001 r8002 r8003 i8003*2 rA002 iA002 wA002"},      // RLC (IX+d)
        {{0xED, 0x57}, "f8000 f8001 i0002"},                        // LD A,I
        {{0xED, 0x4A}, "f8000 f8001 i0002*7"},                      // ADC HL,BC
        {{0xED, 0x6F}, "f8000 f8001 r9000 i9000*4 w9000"},          // RLD
        {{0xED, 0x78}, "f8000 f8001 in0201"},                       // IN A,(C)
        {{0xED, 0xB0}, "f8000 f8001 r9000 wC000 iC000*2 iC000*5"},  // LDIR, repeating
        {{0xED, 0xB1}, "f8000 f8001 r9000 i9000*5 i9000*5"},        // CPIR, repeating
        {{0xED, 0xB2}, "f8000 f8001 i0002 in0201 w9000 i9000*5"},   // INIR, repeating
        {{0xED, 0xB3}, "f8000 f8001 i0002 r9000 out0101 i0101*5"},  // OTIR, repeating
    };
    for (const auto& c : cases) {
        test::Rig rig;
        rig.place(0x8000, c.bytes);
        rig.cpu.b = 2;
        rig.cpu.c = 1;
        rig.cpu.a = 0x01;
        rig.cpu.d = 0xC0;
        rig.cpu.h = 0x90;
        rig.cpu.ix = 0xA000;
        rig.cpu.sp = 0xF000;
        EXPECT_EQ(timed_step(rig.cpu, rig.memory).log, c.cycles) << c.cycles;
    }
}

// The interrupt's acknowledge, then its pushes and, in IM 2, the vector.
TEST(Z80Timing, InterruptCycles) {
    const struct {
        std::uint8_t mode;
        const char* cycles;
        std::uint32_t tstates;
    } cases[] = {
        {1, "-7 wEFFF wEFFE", 13},
        {2, "-7 wEFFF wEFFE r3FFF r4000", 19},
        {0, "-6 i3F01 wEFFF wEFFE", 13},  // RST 38 from the floating bus
    };
    for (const auto& c : cases) {
        test::Rig rig;
        rig.cpu.im = c.mode;
        rig.cpu.i = 0x3F;
        rig.cpu.iff1 = true;
        rig.cpu.sp = 0xF000;
        TimedMemory memory{rig.memory};
        EXPECT_EQ(accept_interrupt(rig.cpu, memory), c.tstates);
        EXPECT_EQ(memory.clock, c.tstates);
        EXPECT_EQ(memory.log, c.cycles);
    }
}

}  // namespace
}  // namespace tovrel::z80
