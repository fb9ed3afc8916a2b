// The 6526: timers, their port B outputs, the time-of-day clock, the serial
// register and the interrupt control register on a bare chip; the NMI line
// (CIA-2 and RESTORE) on the machine running nmi_count.s.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/c64/cia.hpp"
#include "core/c64/machine.hpp"
#include "tests/core/c64_flat_ram.hpp"

namespace tovrel::c64::cia {
namespace {

struct Write {
    std::uint8_t reg;
    std::uint8_t value;
};

constexpr std::uint32_t START_CYCLES = 3;

Cia chip_after(std::initializer_list<Write> writes) {
    Cia chip;
    for (const Write& w : writes) {
        write(chip, w.reg, w.value);
    }
    return chip;
}

struct TimerCase {
    const char* name;
    std::initializer_list<Write> writes;
    std::uint32_t cycles;
    std::uint16_t a_counter, b_counter;
    std::uint8_t flags, cra, crb;
};

// Latches 9 (A, an underflow every 10 cycles) and 2 (B).
TEST(Cia, Timers) {
    const Write latches[] = {{TA_LO, 9}, {TA_HI, 0}, {TB_LO, 2}, {TB_HI, 0}};
    const TimerCase cases[] = {
        // B reaches 0 with A's second underflow and waits there for the third.
        {"B counts A's underflows", {{CRA, 0x01}, {CRB, 0x41}}, 35, 4, 2, 0x03, 0x01, 0x41},
        {"B counts A's underflows while CNT is high",
         {{CRA, 0x01}, {CRB, 0x61}},
         25,
         4,
         0,
         0x03,
         0x01,
         0x61},
        {"B counting CNT edges stands", {{CRA, 0x01}, {CRB, 0x21}}, 35, 4, 2, 0x01, 0x01, 0x21},
        {"B counts cycles, reloading", {{CRB, 0x01}}, 7, 9, 1, 0x02, 0x00, 0x01},
        {"A counting CNT edges stands", {{CRA, 0x21}}, 35, 9, 2, 0x00, 0x21, 0x00},
        {"one-shot A stops at its underflow", {{CRA, 0x09}}, 35, 9, 2, 0x01, 0x08, 0x00},
        {"one-shot B counting A stops", {{CRA, 0x01}, {CRB, 0x49}}, 95, 4, 2, 0x03, 0x01, 0x48},
        {"force load of a running timer",
         {{CRA, 0x01}, {TA_LO, 50}, {CRA, 0x11}},
         5,
         45,
         2,
         0x00,
         0x01,
         0x00},
        {"stopping keeps the count", {{CRA, 0x01}, {CRA, 0x00}}, 35, 9, 2, 0x00, 0x00, 0x00},
    };
    for (const TimerCase& c : cases) {
        Cia chip;
        for (const Write& w : latches) {
            write(chip, w.reg, w.value);
        }
        for (const Write& w : c.writes) {
            write(chip, w.reg, w.value);
        }
        // The latches load the cycle after the writes and stand a cycle: the
        // count starts three cycles after the writes.
        advance(chip, START_CYCLES);
        // In small steps and in one: the same chip either way.
        Cia stepped = chip;
        advance(chip, c.cycles);
        for (std::uint32_t i = 0; i < c.cycles; ++i) {
            advance(stepped, 1);
        }
        for (const Cia* after : {&chip, &stepped}) {
            EXPECT_EQ(after->a.counter, c.a_counter) << c.name;
            EXPECT_EQ(after->b.counter, c.b_counter) << c.name;
            EXPECT_EQ(after->icr, c.flags) << c.name;
            EXPECT_EQ(after->a.control, c.cra) << c.name;
            EXPECT_EQ(after->b.control, c.crb) << c.name;
        }
    }
}

struct StandingCase {
    const char* name;
    std::uint8_t latch;  // written after the counter was loaded with 0
    std::uint8_t cra;    // then written to start it
    std::uint8_t counter, flags, cra_after;  // four cycles after the start
};

// A counter loaded with 0 underflows with its first count and reloads at
// once; a force load with a count on its way does not keep it from
// underflowing: a one-shot timer started so stops at once.
TEST(Cia, ACounterStandingAtZeroUnderflowsAtTheStart) {
    const StandingCase cases[] = {
        {"started", 4, 0x01, 3, 0x01, 0x01},
        {"started with latch 1", 1, 0x01, 1, 0x01, 0x01},
        {"started with latch 2", 2, 0x01, 1, 0x01, 0x01},
        {"one-shot: stops at the latch", 4, 0x09, 4, 0x01, 0x08},
        {"force loaded and started", 4, 0x11, 3, 0x01, 0x01},
        {"force loaded, one-shot: stops", 4, 0x19, 4, 0x01, 0x08},
        {"force loaded, not started", 4, 0x10, 4, 0x00, 0x00},
    };
    for (const StandingCase& c : cases) {
        Cia chip = chip_after({{TA_LO, 0}, {TA_HI, 0}, {CRA, FORCE_LOAD}});
        advance(chip, 8);
        write(chip, TA_LO, c.latch);
        advance(chip, 4);
        write(chip, CRA, c.cra);
        advance(chip, 4);
        EXPECT_EQ(read(chip, TA_LO), c.counter) << c.name;
        EXPECT_EQ(chip.icr, c.flags) << c.name;
        EXPECT_EQ(read(chip, CRA), c.cra_after) << c.name;
    }
}

struct StopCase {
    const char* name;
    std::uint32_t run;       // cycles from the start to the stopping write
    std::uint16_t stopped;   // the counter once stopped
    std::uint8_t restarted;  // the flags two cycles after a force-loading restart
};

// Latch 3: the count reaches 0 in the sixth cycle after the start. Stopped
// in that cycle's count the counter stays at 0, and a restart underflows.
TEST(Cia, ATimerStoppedAsItReachesZeroStaysThere) {
    const StopCase cases[] = {
        {"stopped in the count before", 3, 1, 0x00},
        {"stopped as it reaches 0", 4, 0, 0x01},
        {"stopped after the reload", 5, 3, 0x00},
    };
    for (const StopCase& c : cases) {
        Cia chip = chip_after({{TA_LO, 3}, {TA_HI, 0}, {CRA, 0x01}});
        advance(chip, c.run);
        write(chip, CRA, 0x00);
        advance(chip, 10);
        EXPECT_EQ(chip.a.counter, c.stopped) << c.name;
        read(chip, ICR);
        write(chip, CRA, 0x11);
        advance(chip, 2);
        EXPECT_EQ(chip.icr, c.restarted) << c.name;
    }
}

// With latch 0 a running timer underflows in every cycle; a force load in
// the cycle a one-shot count reaches 0 still stops the timer.
TEST(Cia, LatchZeroAndLoadsMeetingUnderflows) {
    Cia zero = chip_after({{TA_LO, 0}, {TA_HI, 0}, {CRA, 0x11}});
    advance(zero, START_CYCLES);
    for (int i = 0; i < 5; ++i) {
        advance(zero, 1);
        EXPECT_EQ(read(zero, ICR), IRQ_TA) << i;
        EXPECT_EQ(zero.a.counter, 0) << i;
    }

    // One-shot, latch 2: the count reaches 0 in the fifth cycle after the
    // start. A force load written in the third loads in the fifth: the
    // underflow still stops the timer. Written a cycle before, it loads in
    // the count before and the timer runs on.
    for (const auto& [write_after, cra, flags] :
         {std::tuple{3u, 0x08, IRQ_TA}, std::tuple{2u, 0x09, std::uint8_t{0}}}) {
        Cia chip = chip_after({{TA_LO, 2}, {TA_HI, 0}, {CRA, 0x09}});
        advance(chip, write_after);
        write(chip, CRA, 0x19);
        advance(chip, 2);
        EXPECT_EQ(chip.a.counter, 2) << write_after;
        EXPECT_EQ(read(chip, CRA), cra) << write_after;
        EXPECT_EQ(chip.icr, flags) << write_after;
    }
}

TEST(Cia, ReadingATimerGivesItsCount) {
    Cia chip = chip_after({{TB_LO, 0x34}, {TB_HI, 0x12}, {CRB, 0x01}});
    advance(chip, START_CYCLES + 0x34);
    EXPECT_EQ(read(chip, TB_LO), 0x00);
    EXPECT_EQ(read(chip, TB_HI), 0x12);
}

struct OutputCase {
    const char* name;
    std::uint8_t reg;    // CRA or CRB
    std::uint8_t value;  // written there
    std::uint8_t bit;    // PB6 or PB7
    std::string levels;  // port bit before and after each cycle: 0 or 1
};

// Latch 3: an underflow every 4 cycles, the first in the sixth cycle after
// the start (three to start, three counts).
TEST(Cia, TimerOutputsOnPortB) {
    const OutputCase cases[] = {
        {"A pulses PB6 for one cycle", CRA, 0x13, 0x40, "000000100010"},
        {"A toggles PB6, high from the start", CRA, 0x17, 0x40, "111111000011"},
        {"B pulses PB7", CRB, 0x13, 0x80, "000000100010"},
        {"B toggles PB7", CRB, 0x17, 0x80, "111111000011"},
        {"without PB_ON port B is as written", CRA, 0x15, 0x40, "000000000000"},
    };
    for (const OutputCase& c : cases) {
        Cia chip = chip_after({{DDRB, 0xFF},
                               {PRB, 0x00},
                               {TA_LO, 3},
                               {TA_HI, 0},
                               {TB_LO, 3},
                               {TB_HI, 0},
                               {c.reg, c.value}});
        std::string levels;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            if (i > 0) {
                advance(chip, 1);
            }
            levels += (port_b(chip) & c.bit) != 0 ? '1' : '0';
            EXPECT_EQ(read(chip, PRB) & ~c.bit, 0) << c.name;
        }
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

// The clock set to `time`: hours first (stopping it), tenths last.
Cia clock_at(Time time, std::uint8_t cra) {
    return chip_after({{CRA, cra},
                       {TOD_HOURS, time[3]},
                       {TOD_MINUTES, time[2]},
                       {TOD_SECONDS, time[1]},
                       {TOD_TENTHS, time[0]}});
}

struct TodCase {
    const char* name;
    Time from;
    std::uint8_t cra;
    int inputs;  // mains cycles
    Time to;
};

TEST(Cia, TimeOfDayCounts) {
    const TodCase cases[] = {
        {"a tenth per 5 inputs at 50 Hz",
         {0x00, 0x00, 0x00, 0x01},
         0x80,
         14,
         {0x02, 0x00, 0x00, 0x01}},
        {"a tenth per 6 set for 60 Hz",
         {0x00, 0x00, 0x00, 0x01},
         0x00,
         17,
         {0x02, 0x00, 0x00, 0x01}},
        {"into seconds", {0x09, 0x09, 0x00, 0x01}, 0x80, 5, {0x00, 0x10, 0x00, 0x01}},
        {"into minutes and hours", {0x09, 0x59, 0x59, 0x01}, 0x80, 5, {0x00, 0x00, 0x00, 0x02}},
        {"9 to 10 o'clock", {0x09, 0x59, 0x59, 0x09}, 0x80, 5, {0x00, 0x00, 0x00, 0x10}},
        {"11 AM to 12 PM", {0x09, 0x59, 0x59, 0x11}, 0x80, 5, {0x00, 0x00, 0x00, 0x92}},
        {"12 PM (written as 12 AM) to 1 PM",
         {0x09, 0x59, 0x59, 0x12},
         0x80,
         5,
         {0x00, 0x00, 0x00, 0x81}},
        {"11 PM to 12 AM", {0x09, 0x59, 0x59, 0x91}, 0x80, 5, {0x00, 0x00, 0x00, 0x12}},
        {"unused bits are not kept", {0xF3, 0xC5, 0x80, 0x61}, 0x80, 0, {0x03, 0x45, 0x00, 0x01}},
    };
    for (const TodCase& c : cases) {
        Cia chip = clock_at(c.from, c.cra);
        for (int i = 0; i < c.inputs; ++i) {
            tod_input(chip);
        }
        EXPECT_EQ(chip.clock, c.to) << c.name;
        EXPECT_EQ(chip.icr, 0) << c.name;
    }
}

std::vector<std::uint8_t> read_time(Cia& chip) {
    std::vector<std::uint8_t> time;
    for (const std::uint8_t reg : {TOD_HOURS, TOD_MINUTES, TOD_SECONDS, TOD_TENTHS}) {
        time.push_back(read(chip, reg));
    }
    return time;
}

void tenths(Cia& chip, int count) {
    for (int i = 0; i < 5 * count; ++i) {
        tod_input(chip);
    }
}

TEST(Cia, ReadingHoursLatchesTheClockUntilTheTenths) {
    Cia chip = clock_at({0x08, 0x59, 0x59, 0x01}, TOD_50HZ);
    EXPECT_EQ(read(chip, TOD_HOURS), 0x01);
    tenths(chip, 3);  // 02:00:00.1 inside
    EXPECT_EQ(read(chip, TOD_MINUTES), 0x59);
    EXPECT_EQ(read(chip, TOD_SECONDS), 0x59);
    EXPECT_EQ(read(chip, TOD_TENTHS), 0x08);  // and the latch lets go
    EXPECT_EQ(read_time(chip), (std::vector<std::uint8_t>{0x02, 0x00, 0x00, 0x01}));
    EXPECT_EQ(read(chip, TOD_SECONDS), 0x00);  // without an hours read, live
}

TEST(Cia, WritingHoursStopsTheClockUntilTheTenths) {
    Cia reset;
    tenths(reset, 3);  // from reset the clock stands at 01:00:00.0
    EXPECT_EQ(read_time(reset), (std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x00}));

    Cia chip = clock_at({0x00, 0x00, 0x00, 0x05}, TOD_50HZ);
    tenths(chip, 2);
    write(chip, TOD_HOURS, 0x07);
    tenths(chip, 4);
    write(chip, TOD_MINUTES, 0x30);
    EXPECT_EQ(read_time(chip), (std::vector<std::uint8_t>{0x07, 0x30, 0x00, 0x02}));
    write(chip, TOD_TENTHS, 0x05);
    tenths(chip, 1);
    EXPECT_EQ(read_time(chip), (std::vector<std::uint8_t>{0x07, 0x30, 0x00, 0x06}));
}

TEST(Cia, AlarmInterrupts) {
    Cia chip = clock_at({0x00, 0x00, 0x00, 0x01}, TOD_50HZ);
    write(chip, ICR, 0x80 | IRQ_ALARM);
    write(chip, CRB, WRITE_ALARM);
    // Tenths first: on the way the alarm never meets the clock.
    for (const Write& w : {Write{TOD_TENTHS, 0x02},
                           {TOD_SECONDS, 0x01},
                           {TOD_MINUTES, 0x00},
                           Write{TOD_HOURS, 0x01}}) {
        write(chip, w.reg, w.value);
    }
    write(chip, CRB, 0x00);
    EXPECT_EQ(chip.clock, (Time{0x00, 0x00, 0x00, 0x01}));  // the alarm writes left the clock
    tenths(chip, 11);
    EXPECT_EQ(chip.icr, 0);
    tenths(chip, 1);
    EXPECT_EQ(chip.icr, IRQ_ALARM);
    advance(chip, 2);  // the output a cycle after the flag, the line a cycle later
    EXPECT_EQ(chip.icr, 0x84);
    EXPECT_TRUE(interrupt(chip));
}

struct TodWriteCase {
    const char* name;
    std::initializer_list<Write> writes;
    Time clock;
    std::uint8_t flags;
};

// From reset: the clock at 01:00:00.0, the alarm at 00:00:00.0 (hours 0).
TEST(Cia, TimeOfDayWrites) {
    const TodWriteCase cases[] = {
        {"12 AM written is 12 PM", {{TOD_HOURS, 0x12}}, {0x00, 0x00, 0x00, 0x92}, 0},
        {"12 PM written is 12 AM", {{TOD_HOURS, 0x92}}, {0x00, 0x00, 0x00, 0x12}, 0},
        {"other hours as written", {{TOD_HOURS, 0x91}}, {0x00, 0x00, 0x00, 0x91}, 0},
        {"the alarm is not flipped",
         {{CRB, WRITE_ALARM}, {TOD_HOURS, 0x12}, {CRB, 0}},
         {0x00, 0x00, 0x00, 0x01},
         0},
        {"the clock written to the alarm's time",
         {{TOD_HOURS, 0x00}, {TOD_TENTHS, 0x00}},
         {0x00, 0x00, 0x00, 0x00},
         IRQ_ALARM},
        {"the alarm written to the clock's time",
         {{CRB, WRITE_ALARM}, {TOD_HOURS, 0x01}, {CRB, 0}},
         {0x00, 0x00, 0x00, 0x01},
         IRQ_ALARM},
    };
    for (const TodWriteCase& c : cases) {
        const Cia chip = chip_after(c.writes);
        EXPECT_EQ(chip.clock, c.clock) << c.name;
        EXPECT_EQ(chip.icr, c.flags) << c.name;
    }
}

// The flags are kept whatever the mask; the output is set when an enabled
// source fires or a fired source is enabled, and only a read clears it. The
// 6526 sets the output a cycle after the flag, the 6526A with it; the line
// shows the output a cycle later.
TEST(Cia, InterruptControlRegister) {
    Cia chip = chip_after({{TA_LO, 9}, {TA_HI, 0}, {CRA, 0x01}});
    advance(chip, START_CYCLES + 9);  // the ninth count reaches 0
    EXPECT_EQ(chip.icr, IRQ_TA);
    EXPECT_FALSE(interrupt(chip));
    write(chip, ICR, 0x80 | IRQ_TA | IRQ_TB);
    EXPECT_EQ(chip.mask, IRQ_TA | IRQ_TB);
    advance(chip, 1);
    EXPECT_EQ(chip.icr, 0x81);
    EXPECT_FALSE(interrupt(chip));
    advance(chip, 1);
    EXPECT_TRUE(interrupt(chip));
    EXPECT_EQ(read(chip, ICR), 0x81);
    EXPECT_EQ(read(chip, ICR), 0x00);
    EXPECT_FALSE(interrupt(chip));

    advance(chip, 10);
    write(chip, ICR, IRQ_TA);  // disabled, but the output stays until read
    EXPECT_EQ(chip.mask, IRQ_TB);
    EXPECT_TRUE(interrupt(chip));
    EXPECT_EQ(read(chip, ICR), 0x81);
    advance(chip, 10);
    EXPECT_EQ(read(chip, ICR), 0x01);
}

struct ModelCase {
    const char* name;
    Model model;
    bool read_after_flag;     // ICR read in the cycle after the underflow's
    std::uint8_t flags[3];    // ICR in the underflow's cycle and the two after
    std::uint8_t read_value;  // what the read gave
    bool line_after;          // the line two cycles after the read
};

// Latch 4: the fourth count reaches 0, in the seventh cycle after the start.
TEST(Cia, TheModelsSetTheOutputApart) {
    const ModelCase cases[] = {
        {"6526: the output a cycle after the flag", Model::Mos6526, false, {0x01, 0x81, 0x81}, 0,
         true},
        {"6526A: the output with the flag", Model::Mos6526A, false, {0x81, 0x81, 0x81}, 0, true},
        {"6526: a read between flag and output drops it", Model::Mos6526, true, {0x01, 0, 0},
         0x01, false},
        {"6526A: a read after the flag takes both", Model::Mos6526A, true, {0x81, 0, 0}, 0x81,
         false},
    };
    for (const ModelCase& c : cases) {
        Cia chip;
        chip.model = c.model;
        for (const Write& w : {Write{TA_LO, 4}, {TA_HI, 0}, {ICR, 0x81}, {CRA, 0x01}}) {
            write(chip, w.reg, w.value);
        }
        advance(chip, START_CYCLES + 4);
        std::uint8_t read_value = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chip.icr, c.flags[i]) << c.name << " " << i;
            if (i == 0 && c.read_after_flag) {
                read_value = read(chip, ICR);
            }
            advance(chip, 1);
        }
        EXPECT_EQ(read_value, c.read_value) << c.name;
        EXPECT_EQ(interrupt(chip), c.line_after) << c.name;
    }
}

struct SerialCase {
    const char* name;
    std::uint8_t latch;             // timer A's
    std::uint32_t write_after;      // cycles from the start to the writes
    std::vector<std::uint8_t> bytes;  // written to SDR one after the other
    std::vector<std::uint32_t> flags;  // cycles from the start at which SDR's flag shows
};

// Timer A with latch N underflows every N + 1 cycles, the first 3 + N
// cycles after the start. The byte is out with the fifteenth underflow
// after its write, the flag four cycles later; a waiting byte starts then.
TEST(Cia, SerialRegisterInterruptsWhenTheByteIsOut) {
    const SerialCase cases[] = {
        {"a byte: the fifteenth underflow, four cycles on", 1, 0, {0xA5}, {36}},
        {"written later, before the first underflow: the same", 3, 5, {0xA5}, {3 + 3 + 14 * 4 + 4}},
        {"a second byte waits for the first", 1, 0, {0xA5, 0x5A}, {36, 66}},
        {"a long period", 50, 0, {0x55}, {3 + 50 + 14 * 51 + 4}},
    };
    for (const SerialCase& c : cases) {
        Cia chip = chip_after({{TA_LO, c.latch}, {TA_HI, 0}, {ICR, 0x80 | IRQ_SDR}, {CRA, 0x51}});
        advance(chip, c.write_after);
        for (const std::uint8_t byte : c.bytes) {
            write(chip, SDR, byte);
        }
        std::vector<std::uint32_t> flags;
        for (std::uint32_t cycle = c.write_after + 1; cycle <= 1000; ++cycle) {
            advance(chip, 1);
            if ((read(chip, ICR) & IRQ_SDR) != 0) {
                flags.push_back(cycle);
            }
        }
        EXPECT_EQ(flags, c.flags) << c.name;
        EXPECT_EQ(read(chip, SDR), c.bytes.back()) << c.name;
    }

    // Turned to input and back to output while CNT is low, the port counts
    // the byte done: the flag shows four cycles on. Latch 7: underflows at
    // 10, 18, 26, CNT changing three cycles after each (low from 13, high
    // from 21). A falling edge a cycle on its way and a rising one out in
    // the cycle of the turn still count as low.
    const std::pair<std::uint32_t, bool> turns[] = {{10, false}, {11, true}, {12, false},
                                                    {13, true},  {20, true}, {21, true},
                                                    {22, false}};
    for (const auto& [run, flag] : turns) {
        Cia turned = chip_after({{TA_LO, 7}, {TA_HI, 0}, {CRA, 0x51}});
        write(turned, SDR, 0xA5);
        advance(turned, run);
        write(turned, CRA, 0x00);
        write(turned, CRA, 0x40);
        advance(turned, 4);
        EXPECT_EQ((turned.icr & IRQ_SDR) != 0, flag) << run;
    }

    // With latch 0 timer A underflows in every cycle: one long edge, which
    // starts the byte (CNT low) and shifts no further.
    Cia zero = chip_after({{TA_LO, 0}, {TA_HI, 0}, {CRA, 0x51}});
    write(zero, SDR, 0xA5);
    advance(zero, 200);
    EXPECT_EQ(zero.icr & IRQ_SDR, 0);
    write(zero, CRA, 0x00);
    write(zero, CRA, 0x40);
    advance(zero, 4);
    EXPECT_EQ(zero.icr & IRQ_SDR, IRQ_SDR);

    Cia input = chip_after({{TA_LO, 1}, {TA_HI, 0}, {CRA, 0x11}});
    write(input, SDR, 0x33);  // input mode: no CNT clock, the byte only stays
    advance(input, 64);
    EXPECT_EQ(input.icr & IRQ_SDR, 0);
    EXPECT_EQ(read(input, SDR), 0x33);
}

}  // namespace
}  // namespace tovrel::c64::cia

namespace tovrel::c64::machine {
namespace {

constexpr std::uint16_t PROGRAM = 0x0200;
constexpr std::uint16_t COUNT = 0x02;
constexpr std::uint16_t ACKNOWLEDGE = 0x03;
constexpr std::uint16_t USE_TIMER = 0x04;

struct NmiCase {
    const char* name;
    bool timer, acknowledge;
    std::string restore;  // RESTORE held ('H') or not ('.') in each frame; the
                          // program sets its NMI vector in the first
    std::uint8_t count;
};

// nmi_count.s: an NMI handler counting, the main loop with IRQs masked.
TEST(C64Nmi, TakenOnTheLineFalling) {
    const NmiCase cases[] = {
        // The timer starts at cycle 39 with 999: underflows at 1039, 2039, ...
        {"CIA-2 acknowledged: one per underflow", true, true, "..", 39},
        {"CIA-2 not acknowledged holds the line low", true, false, "..", 1},
        {"RESTORE: one per press", false, false, ".HH.H.", 2},
        {"RESTORE while CIA-2 holds the line", true, false, ".H.H", 1},
    };
    const auto program = test::fixture("nmi_count.bin");
    ASSERT_FALSE(program.empty());
    for (const NmiCase& c : cases) {
        auto m = std::make_unique<Machine>();
        m->board.port = 0x35;  // RAM at the vectors, I/O visible
        std::copy(program.begin(), program.end(), m->board.ram.begin() + PROGRAM);
        m->board.ram[COUNT] = 0;
        m->board.ram[ACKNOWLEDGE] = c.acknowledge;
        m->board.ram[USE_TIMER] = c.timer;
        m->cpu.pc = PROGRAM;
        m->cpu.sp = 0xFF;
        for (const char held : c.restore) {
            m->board.restore = held == 'H';
            const auto ran = m->run_frame();
            ASSERT_TRUE(ran) << c.name << ": " << to_string(ran.error());
        }
        EXPECT_EQ(m->board.ram[COUNT], c.count) << c.name;
        EXPECT_NE(m->cpu.p & cpu::FLAG_I, 0) << c.name;
    }
}

}  // namespace
}  // namespace tovrel::c64::machine
