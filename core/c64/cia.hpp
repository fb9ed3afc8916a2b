// The 6526 CIA: two I/O ports, two interval timers, the time-of-day clock,
// the serial data register and the interrupt control register. The C64 has
// two: CIA-1 at 0xDC00 (keyboard, joysticks; its interrupt is the 6510's
// IRQ) and CIA-2 at 0xDD00 (VIC bank, serial bus, user port; its interrupt
// is the NMI).
//
//   cia::Cia chip;
//   cia::write(chip, cia::TA_LO, 0x25);  cia::write(chip, cia::CRA, 0x11);
//   cia::advance(chip, cycles);  cia::tod_input(chip);  bool irq = cia::interrupt(chip);
//
// Timer A counts cycles; timer B counts cycles or timer A's underflows. The
// chip runs a cycle at a time, with its pipeline delays: a count input
// reaches the counter two cycles later (a timer starts and stops counting
// two cycles after the control write), a load (force load, or a high latch
// byte written while stopped) the cycle after the write, and a load stands
// a cycle, nothing counted in it. A timer with latch N underflows every
// N + 1 cycles: the count reaching 0 loads N at once. An underflow sets its flag in its own
// cycle; the interrupt output follows a cycle later on the 6526, at once on
// the 6526A, and the line the processor sees shows the output a cycle after
// that. Reading ICR clears the flags and the output, and drops an output
// still on its way. Between events the chip only counts, in one go.
// The serial register shifts out on timer A's underflows, CNT changing
// three cycles after each; the byte is out with the fifteenth after its
// write, the flag four cycles on (see cia.cpp for turning the port round).
// The alarm interrupts when the clock counts into its time, and when a
// write to the clock or the alarm makes the two the same; writing 12 to the
// clock's hours flips AM and PM, as the chip does.
//
// Left out: the CNT pin is held high (nothing on the C64's user port drives
// it), so the modes counting its edges do not count and the serial register
// shifts nothing in; the port pins' handshake (PC, FLAG); the time-of-day
// input's sync and hours out of range.
#pragma once

#include <array>
#include <cstdint>

#include "core/record.hpp"

namespace tovrel::c64::cia {

// Register numbers (address AND 0x0F).
inline constexpr std::uint8_t PRA = 0x0;
inline constexpr std::uint8_t PRB = 0x1;
inline constexpr std::uint8_t DDRA = 0x2;
inline constexpr std::uint8_t DDRB = 0x3;
inline constexpr std::uint8_t TA_LO = 0x4;
inline constexpr std::uint8_t TA_HI = 0x5;
inline constexpr std::uint8_t TB_LO = 0x6;
inline constexpr std::uint8_t TB_HI = 0x7;
inline constexpr std::uint8_t TOD_TENTHS = 0x8;
inline constexpr std::uint8_t TOD_SECONDS = 0x9;
inline constexpr std::uint8_t TOD_MINUTES = 0xA;
inline constexpr std::uint8_t TOD_HOURS = 0xB;
inline constexpr std::uint8_t SDR = 0xC;
inline constexpr std::uint8_t ICR = 0xD;
inline constexpr std::uint8_t CRA = 0xE;
inline constexpr std::uint8_t CRB = 0xF;

// Control register bits (CRA and CRB alike unless named).
inline constexpr std::uint8_t START = 0x01;
inline constexpr std::uint8_t PB_ON = 0x02;   // timer output on PB6 (A) / PB7 (B)
inline constexpr std::uint8_t TOGGLE = 0x04;  // output toggles, else pulses one cycle
inline constexpr std::uint8_t ONE_SHOT = 0x08;
inline constexpr std::uint8_t FORCE_LOAD = 0x10;  // strobe, never stored
inline constexpr std::uint8_t A_COUNTS_CNT = 0x20;
inline constexpr std::uint8_t SERIAL_OUT = 0x40;   // CRA: the serial register shifts out
inline constexpr std::uint8_t TOD_50HZ = 0x80;     // CRA: the TOD input is 50 Hz
inline constexpr std::uint8_t B_INPUT = 0x60;      // CRB bits 5-6: what timer B counts
inline constexpr std::uint8_t WRITE_ALARM = 0x80;  // CRB: TOD writes set the alarm

// Interrupt flags (ICR bits).
inline constexpr std::uint8_t IRQ_TA = 0x01;
inline constexpr std::uint8_t IRQ_TB = 0x02;
inline constexpr std::uint8_t IRQ_ALARM = 0x04;
inline constexpr std::uint8_t IRQ_SDR = 0x08;
inline constexpr std::uint8_t IRQ_FLAG = 0x10;
inline constexpr std::uint8_t IRQ_SOURCES = 0x1F;
inline constexpr std::uint8_t IRQ_OUTPUT = 0x80;  // read: some enabled source fired

inline constexpr std::uint8_t CNT_HIGH = 0x01;
inline constexpr std::uint8_t CNT_ROSE = 0x02;

// Timer A underflows per byte shifted out of the serial register, counted
// from the byte's write (or the end of the byte before it): CNT changes on
// each one. The first bit is on SP from the start, so the eighth is out
// with the fifteenth change.
inline constexpr std::uint8_t SDR_UNDERFLOWS = 15;

struct Timer {
    std::uint16_t counter = 0xFFFF;
    std::uint16_t latch = 0xFFFF;
    std::uint8_t control = 0;  // CRA or CRB as written, without FORCE_LOAD
    bool toggle = false;       // the toggle output's level
    bool pulse = false;        // underflowed on the last cycle counted: the pulse output
    // What is on its way through the chip's input latches: counts, a load,
    // the one-shot bit (see cia.cpp).
    std::uint8_t pipe = 0;
};

// The fields a saved state keeps, in order.
template <record::Of<Timer> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.counter, self.latch, self.control, self.toggle, self.pulse, self.pipe);
}
static_assert(sizeof(Timer) == 8);

// Time of day, each field in BCD: tenths, seconds, minutes, hours (1-12,
// bit 7 PM).
using Time = std::array<std::uint8_t, 4>;

enum class Model : std::uint8_t {
    Mos6526,   // the first chip: the interrupt output a cycle after the flag
    Mos6526A,  // the later one (8521 alike): the output with the flag
};

struct Cia {
    Timer a;
    Timer b;
    Time clock{0x00, 0x00, 0x00, 0x01};
    Time alarm{};
    Time latched{};  // what reads show from an hours read to the tenths read
    std::uint8_t pra = 0xFF;
    std::uint8_t prb = 0xFF;
    std::uint8_t ddra = 0;
    std::uint8_t ddrb = 0;
    std::uint8_t icr = 0;  // interrupt flags, bit 7 the interrupt output
    std::uint8_t mask = 0;
    std::uint8_t sdr = 0;
    std::uint8_t sdr_left = 0;  // CNT edges until the byte in the shift register is out; 0 idle
    bool sdr_waiting = false;   // a byte written while another shifts waits for it
    bool clock_latched = false;
    bool clock_stopped = true;     // from reset and an hours write to the tenths write
    std::uint8_t tod_divider = 0;  // input cycles since the last tenth
    Model model = Model::Mos6526;
    std::uint8_t pending = 0;    // interrupt work due on the next cycles (see cia.cpp)
    std::uint8_t sdr_shift = 0;  // the shift register
    // The serial port's CNT output: CNT_HIGH its level, CNT_ROSE in the
    // cycle after it rose.
    std::uint8_t cnt = CNT_HIGH;
    bool irq = false;            // the interrupt line as the processor sees it
};

// The fields a saved state keeps, in order.
template <record::Of<Cia> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.a, self.b, self.clock, self.alarm, self.latched, self.pra, self.prb, self.ddra,
          self.ddrb, self.icr, self.mask, self.sdr, self.sdr_left, self.sdr_waiting,
          self.clock_latched, self.clock_stopped, self.tod_divider, self.model, self.pending,
          self.sdr_shift, self.cnt, self.irq);
}
static_assert(sizeof(Cia) == 46);

// The port lines as the chip drives them: outputs as written, inputs
// pulled high. Port B carries the timers' outputs on bits 6 and 7 when
// PB_ON routes them there.
inline std::uint8_t port_a(const Cia& cia) {
    return static_cast<std::uint8_t>(cia.pra | ~cia.ddra);
}
std::uint8_t port_b(const Cia& cia);

// A register read (0-15) with its side effects: ICR clears the flags and the
// output, the hours latch the clock until the tenths are read. Ports read
// the lines above; the machine adds what pulls them from outside.
std::uint8_t read(Cia& cia, std::uint8_t reg);
void write(Cia& cia, std::uint8_t reg, std::uint8_t value);

// The timers and the serial register after `cycles` more cycles. Counting
// in one call or in several gives the same chip.
void advance(Cia& cia, std::uint32_t cycles);

// Cycles until the chip does more than count: a count reaching 0, or the
// next cycle while a load, a count or an interrupt is on its way. Up to
// then advancing changes nothing but the counters; UINT32_MAX while nothing
// counts.
std::uint32_t cycles_to_underflow(const Cia& cia);

// One cycle of the time-of-day input (the mains frequency): the clock
// advances a tenth every 5 (50 Hz setting) or 6 (60 Hz setting) of them.
void tod_input(Cia& cia);

inline bool interrupt(const Cia& cia) {
    return cia.irq;
}

}  // namespace tovrel::c64::cia
