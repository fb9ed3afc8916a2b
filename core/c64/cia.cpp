/*
 * Models the chip as plain state changed by register accesses and by time. `advance` counts timer
 * A first, because its underflows can clock timer B and the serial register, and then raises the
 * flags; `tod_input` moves the clock on separately. Flags gather in `icr`, whose top bit is the
 * interrupt output, and reading ICR is what takes them down. `cycles_to_underflow` looks ahead
 * without changing anything.
 */
#include "core/c64/cia.hpp"

#include <algorithm>
#include <cstdint>

namespace tovrel::c64::cia {
namespace {

constexpr std::uint8_t B_COUNTS_CYCLES = 0x00;
constexpr std::uint8_t B_COUNTS_A = 0x40;
constexpr std::uint8_t B_COUNTS_A_WHILE_CNT = 0x60;  // CNT is high: as B_COUNTS_A

// What the TOD registers keep of a written byte: tenths, seconds, minutes, hours.
constexpr Time TOD_BITS = {0x0F, 0x7F, 0x7F, 0x9F};
constexpr std::uint8_t PM = 0x80;

// Flags are recorded even when masked, so a program can poll them. The output bit, once set, stays
// until ICR is read.
void raise(Cia& cia, std::uint8_t flags) {
    cia.icr |= flags;
    if ((flags & cia.mask) != 0) {
        cia.icr |= IRQ_OUTPUT;
    }
}

// `ticks` more counts on a running timer; the underflows among them. After
// an underflow the counter holds the latch, and one-shot mode stops there.
std::uint32_t count(Timer& timer, std::uint32_t ticks) {
    // Reaching 0 is not yet an underflow; the count after it is. With counter 2, latch 4 and 9
    // ticks, the first underflow takes 3 and leaves 6; the period of 5 fits once more, so there
    // are 2 underflows and the counter ends at 3.
    if (ticks <= timer.counter) {
        timer.counter = static_cast<std::uint16_t>(timer.counter - ticks);
        return 0;
    }
    std::uint32_t after = ticks - timer.counter - 1;  // counts after the first underflow
    std::uint32_t underflows = 1;
    // The counts left over are dropped, as the timer has stopped. The pulse shows only if the
    // underflow was the very last count.
    if ((timer.control & ONE_SHOT) != 0) {
        timer.control &= static_cast<std::uint8_t>(~START);
        timer.counter = timer.latch;
        timer.pulse = after == 0;
    } else {
        // The sum is 32 bits wide, so latch 0xFFFF gives 65536 instead of wrapping to 0, and latch
        // 0 gives a period of 1: an underflow on every count.
        const std::uint32_t period = timer.latch + 1u;
        if (after >= period) {
            underflows += after / period;
            after %= period;
        }
        timer.counter = static_cast<std::uint16_t>(timer.latch - after);
        timer.pulse = after == 0;
    }
    // Each underflow flips the level, so only an odd number of them changes it.
    timer.toggle = timer.toggle != ((underflows & 1) != 0);
    return underflows;
}

// Timer A's underflows clock the serial register out: a byte takes
// SDR_UNDERFLOWS of them, then the next waiting byte follows.
void shift_out(Cia& cia, std::uint32_t underflows) {
    // Underflows left after one byte go to the waiting one: with 4 left, a byte waiting and 20
    // underflows, both bytes finish. With nothing waiting the rest are lost.
    while (underflows > 0 && cia.sdr_left > 0) {
        const std::uint32_t used = std::min<std::uint32_t>(underflows, cia.sdr_left);
        underflows -= used;
        cia.sdr_left = static_cast<std::uint8_t>(cia.sdr_left - used);
        if (cia.sdr_left == 0) {
            raise(cia, IRQ_SDR);
            if (cia.sdr_waiting) {
                cia.sdr_waiting = false;
                cia.sdr_left = SDR_UNDERFLOWS;
            }
        }
    }
}

// 0x09 becomes 0x10, while a low digit above 9 wraps without a carry: 0x0F becomes 0x00.
std::uint8_t next_bcd(std::uint8_t value) {
    return (value & 0x0F) == 9 ? static_cast<std::uint8_t>((value & 0xF0) + 0x10)
                               : static_cast<std::uint8_t>((value & 0xF0) | ((value + 1) & 0x0F));
}

// One digit pair counting to `last` and back to 0; true when it wraps.
bool count_bcd(std::uint8_t& value, std::uint8_t last, std::uint8_t bits) {
    // Only an exact match with `last` carries. Seconds set to 0x79 step to 0x80, which the mask
    // turns into 0x00 without moving the minutes.
    if (value == last) {
        value = 0;
        return true;
    }
    value = static_cast<std::uint8_t>(next_bcd(value) & bits);
    return false;
}

// A tenth of a second on. Hours run 12, 1, ... 11; PM flips on 11 -> 12.
void tick(Time& time) {
    // The short circuit is the carry chain: each field counts only if the one before it wrapped,
    // and the hours are reached only when all three did.
    if (!count_bcd(time[0], 0x09, TOD_BITS[0]) || !count_bcd(time[1], 0x59, TOD_BITS[1]) ||
        !count_bcd(time[2], 0x59, TOD_BITS[2])) {
        return;
    }
    auto pm = static_cast<std::uint8_t>(time[3] & PM);
    auto hour = static_cast<std::uint8_t>(time[3] & 0x1F);
    if (hour == 0x11) {
        hour = 0x12;
        pm ^= PM;
    } else if (hour == 0x12) {
        hour = 0x01;
    } else {
        hour = static_cast<std::uint8_t>(next_bcd(hour) & 0x1F);
    }
    time[3] = static_cast<std::uint8_t>(pm | hour);
}

std::uint8_t read_tod(Cia& cia, std::uint8_t reg) {
    const unsigned field = reg - TOD_TENTHS;
    // A second hours read before the tenths keeps the first snapshot. The clock runs on beneath
    // it, so a carry between two reads cannot mix old and new fields.
    if (reg == TOD_HOURS && !cia.clock_latched) {
        cia.latched = cia.clock;
        cia.clock_latched = true;
    }
    const std::uint8_t value = cia.clock_latched ? cia.latched[field] : cia.clock[field];
    if (reg == TOD_TENTHS) {
        cia.clock_latched = false;
    }
    return value;
}

void write_tod(Cia& cia, std::uint8_t reg, std::uint8_t value) {
    const unsigned field = reg - TOD_TENTHS;
    const auto kept = static_cast<std::uint8_t>(value & TOD_BITS[field]);
    // Alarm writes return before the stop and start logic, so setting the alarm never disturbs the
    // running clock.
    if ((cia.b.control & WRITE_ALARM) != 0) {
        cia.alarm[field] = kept;
        return;
    }
    cia.clock[field] = kept;
    // Stopping at the hours keeps a carry from spoiling a time that is half written. Writing the
    // tenths last restarts the clock with a full tenth ahead of it.
    if (reg == TOD_HOURS) {
        cia.clock_stopped = true;
    } else if (reg == TOD_TENTHS) {
        cia.clock_stopped = false;
        cia.tod_divider = 0;
    }
}

void write_control(Timer& timer, std::uint8_t value) {
    if ((value & FORCE_LOAD) != 0) {
        timer.counter = timer.latch;
    }
    // This needs the old control value, so it comes before the store. Writing START to a timer
    // already running leaves its toggle level alone.
    if ((value & START) != 0 && (timer.control & START) == 0) {
        timer.toggle = true;
    }
    timer.control = static_cast<std::uint8_t>(value & ~FORCE_LOAD);
}

void write_latch(Timer& timer, bool high, std::uint8_t value) {
    timer.latch = high ? static_cast<std::uint16_t>((timer.latch & 0x00FF) | (value << 8))
                       : static_cast<std::uint16_t>((timer.latch & 0xFF00) | value);
    // A running timer takes the new latch at its next reload. A stopped one loads on the high
    // byte, so writing low 0x25 and then high 0x40 starts it from 0x4025.
    if (high && (timer.control & START) == 0) {
        timer.counter = timer.latch;
    }
}

std::uint8_t timer_output(const Timer& timer) {
    return (timer.control & TOGGLE) != 0 ? timer.toggle : timer.pulse;
}

}  // namespace

std::uint8_t port_b(const Cia& cia) {
    auto lines = static_cast<std::uint8_t>(cia.prb | ~cia.ddrb);
    // Applied after the port value, so a timer output replaces its bit whatever the data and
    // direction registers say.
    if ((cia.a.control & PB_ON) != 0) {
        lines = static_cast<std::uint8_t>((lines & ~0x40) | (timer_output(cia.a) << 6));
    }
    if ((cia.b.control & PB_ON) != 0) {
        lines = static_cast<std::uint8_t>((lines & ~0x80) | (timer_output(cia.b) << 7));
    }
    return lines;
}

std::uint8_t read(Cia& cia, std::uint8_t reg) {
    switch (reg) {
    case PRA: return port_a(cia);
    case PRB: return port_b(cia);
    case DDRA: return cia.ddra;
    case DDRB: return cia.ddrb;
    case TA_LO: return static_cast<std::uint8_t>(cia.a.counter);
    case TA_HI: return static_cast<std::uint8_t>(cia.a.counter >> 8);
    case TB_LO: return static_cast<std::uint8_t>(cia.b.counter);
    case TB_HI: return static_cast<std::uint8_t>(cia.b.counter >> 8);
    case TOD_TENTHS:
    case TOD_SECONDS:
    case TOD_MINUTES:
    case TOD_HOURS: return read_tod(cia, reg);
    case SDR: return cia.sdr;
    case ICR: {
        const std::uint8_t flags = cia.icr;
        cia.icr = 0;
        return flags;
    }
    case CRA: return cia.a.control;
    default: return cia.b.control;
    }
}

void write(Cia& cia, std::uint8_t reg, std::uint8_t value) {
    switch (reg) {
    case PRA: cia.pra = value; break;
    case PRB: cia.prb = value; break;
    case DDRA: cia.ddra = value; break;
    case DDRB: cia.ddrb = value; break;
    case TA_LO:
    case TA_HI: write_latch(cia.a, reg == TA_HI, value); break;
    case TB_LO:
    case TB_HI: write_latch(cia.b, reg == TB_HI, value); break;
    case TOD_TENTHS:
    case TOD_SECONDS:
    case TOD_MINUTES:
    case TOD_HOURS: write_tod(cia, reg, value); break;
    case SDR:
        cia.sdr = value;
        if ((cia.a.control & SERIAL_OUT) != 0) {
            // One flag stands for the waiting byte, so further writes during a shift do not queue
            // more bytes.
            if (cia.sdr_left > 0) {
                cia.sdr_waiting = true;
            } else {
                cia.sdr_left = SDR_UNDERFLOWS;
            }
        }
        break;
    case ICR:
        // Bit 7 chooses between setting and clearing, and zero bits leave their sources alone:
        // 0x81 enables timer A, 0x01 disables it. Disabling does not withdraw an output already
        // raised.
        if ((value & 0x80) != 0) {
            cia.mask |= value & IRQ_SOURCES;
            // A source already flagged interrupts as soon as it is enabled.
            if ((cia.icr & cia.mask) != 0) {
                cia.icr |= IRQ_OUTPUT;
            }
        } else {
            cia.mask &= static_cast<std::uint8_t>(~(value & IRQ_SOURCES));
        }
        break;
    case CRA:
        // Compared before `write_control` stores the new value, or the change of direction would
        // go unseen.
        if (((value ^ cia.a.control) & SERIAL_OUT) != 0) {
            cia.sdr_left = 0;  // turning the serial port round drops the byte in it
            cia.sdr_waiting = false;
        }
        write_control(cia.a, value);
        break;
    default: write_control(cia.b, value); break;
    }
}

void advance(Cia& cia, std::uint32_t cycles) {
    if (cycles == 0) {
        return;  // a pulse lasts until time moves on
    }
    // Cleared first, so a timer that does not count in this call shows no pulse.
    cia.a.pulse = false;
    cia.b.pulse = false;
    std::uint32_t a_underflows = 0;
    if ((cia.a.control & (START | A_COUNTS_CNT)) == START) {
        a_underflows = count(cia.a, cycles);
    }
    std::uint32_t b_underflows = 0;
    if ((cia.b.control & START) != 0) {
        switch (cia.b.control & B_INPUT) {
        case B_COUNTS_CYCLES: b_underflows = count(cia.b, cycles); break;
        case B_COUNTS_A:
        case B_COUNTS_A_WHILE_CNT:
            if (a_underflows > 0) {
                // Timer A's underflows are timer B's ticks: with latches 9 and 4, timer B
                // underflows every 50 cycles.
                b_underflows = count(cia.b, a_underflows);
                // Its pulse falls with timer A's, which may be earlier than the last cycle.
                cia.b.pulse = cia.b.pulse && cia.a.pulse;
            }
            break;
        default: break;  // CNT edges: CNT stays high
        }
    }
    if (a_underflows > 0) {
        raise(cia, IRQ_TA);
        if ((cia.a.control & SERIAL_OUT) != 0) {
            shift_out(cia, a_underflows);
        }
    }
    if (b_underflows > 0) {
        raise(cia, IRQ_TB);
    }
}

// A timer B fed by timer A needs no term of its own, since it can underflow only when timer A
// does. UINT32_MAX means that no timer is counting cycles.
std::uint32_t cycles_to_underflow(const Cia& cia) {
    std::uint32_t until = UINT32_MAX;
    if ((cia.a.control & (START | A_COUNTS_CNT)) == START) {
        until = cia.a.counter + 1u;
    }
    if ((cia.b.control & (START | B_INPUT)) == START) {
        until = std::min(until, cia.b.counter + 1u);
    }
    return until;
}

void tod_input(Cia& cia) {
    if (cia.clock_stopped) {
        return;
    }
    const std::uint8_t per_tenth = (cia.a.control & TOD_50HZ) != 0 ? 5 : 6;
    // Testing for less than, not equality, still ends the tenth if the setting changes from 6 to 5
    // when 5 inputs have already been counted.
    if (++cia.tod_divider < per_tenth) {
        return;
    }
    cia.tod_divider = 0;
    tick(cia.clock);
    // Compared only after a tick, so writing an alarm equal to the current time raises nothing at
    // once. All four fields must match, PM included.
    if (cia.clock == cia.alarm) {
        raise(cia, IRQ_ALARM);
    }
}

}  // namespace tovrel::c64::cia
