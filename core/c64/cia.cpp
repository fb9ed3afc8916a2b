#include "core/c64/cia.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tovrel::c64::cia {
namespace {

constexpr std::uint8_t B_COUNTS_CYCLES = 0x00;
constexpr std::uint8_t B_COUNTS_A = 0x40;
constexpr std::uint8_t B_COUNTS_A_WHILE_CNT = 0x60;  // CNT is high: as B_COUNTS_A

// What the TOD registers keep of a written byte: tenths, seconds, minutes, hours.
constexpr Time TOD_BITS = {0x0F, 0x7F, 0x7F, 0x9F};
constexpr std::uint8_t PM = 0x80;

// A timer's pipe, shifted a stage each cycle: a count input on its way to
// the counter (it counts in the cycle COUNT_1 is set, two after the
// input), a load on its way (LOAD_1: loaded in the cycle after the write),
// the cycle after a load in which nothing is counted, and the one-shot bit
// a cycle late.
constexpr std::uint8_t COUNT_0 = 0x01;
constexpr std::uint8_t COUNT_1 = 0x02;
constexpr std::uint8_t COUNTS = COUNT_0 | COUNT_1;
constexpr std::uint8_t RELOAD = 0x04;
constexpr std::uint8_t LOAD_0 = 0x08;
constexpr std::uint8_t LOAD_1 = 0x10;
constexpr std::uint8_t HOLD = 0x20;
constexpr std::uint8_t ONE_SHOT_0 = 0x40;

// The chip's pending interrupt work: the output due on the next cycle (the
// 6526 sets it a cycle after the flag), and the serial register's flag on
// its way: SDR_FLAG_0 is set in the cycle of the underflow that sends the
// byte's last edge, and the flag is raised four cycles later, when the
// edge has passed the chip's CNT and shift stages (SDR_FLAG_DUE).
constexpr std::uint8_t OUTPUT_NEXT = 0x01;
constexpr std::uint8_t SDR_FLAG_0 = 0x02;
constexpr std::uint8_t SDR_FLAG_DUE = 0x10;
constexpr std::uint8_t SDR_FLAGS = 0x1E;  // SDR_FLAG_0 to SDR_FLAG_DUE
// CNT's edges on their way out: set in the underflow's cycle, the pin
// changes three cycles later (CNT_EDGE_DUE).
constexpr std::uint8_t CNT_EDGE_0 = 0x20;
constexpr std::uint8_t CNT_EDGE_1 = 0x40;
constexpr std::uint8_t CNT_EDGE_DUE = 0x80;
constexpr std::uint8_t CNT_EDGES = 0xE0;
// What moves on to the next cycle's stage (the last stages drop out).
constexpr std::uint8_t PENDING_KEPT =
    static_cast<std::uint8_t>((SDR_FLAGS & ~SDR_FLAG_0) | (CNT_EDGES & ~CNT_EDGE_0));

// An enabled source fired: the output follows now or a cycle later, as the
// model does.
void signal(Cia& cia) {
    if (cia.model == Model::Mos6526A) {
        cia.icr |= IRQ_OUTPUT;
    } else {
        cia.pending |= OUTPUT_NEXT;
    }
}

// The flags `flags` set in this cycle.
void raise(Cia& cia, std::uint8_t flags) {
    cia.icr |= flags;
    if ((flags & cia.mask) != 0) {
        signal(cia);
    }
}

bool counts_cycles(const Timer& timer, bool is_b) {
    return (timer.control & START) != 0 &&
           (timer.control & (is_b ? B_INPUT : A_COUNTS_CNT)) == 0;
}

// One cycle of a timer whose count input is `input` (`per_cycle`: it
// counts cycles, else underflows or CNT edges); true when it underflows.
// The count reaching 0 underflows and loads the latch at once, and the load
// stands for the next cycle: a timer counting cycles shows N down to 1 and
// N twice, N + 1 cycles a period. One-shot mode stops there. A timer
// stopped as its count reaches 0 stays at 0; one counting underflows or
// edges shows 0 until the next one reloads it. A force load does not keep a
// count that reaches 0 in its cycle from underflowing.
bool clock_timer(Timer& timer, bool input, bool per_cycle) {
    timer.pulse = false;
    bool underflow = false;
    bool loaded = false;
    bool reached_zero = false;
    // A counter standing at 0 (loaded with 0, or stopped there) underflows
    // with the count and reloads without standing: with latch 0 a running
    // timer underflows every cycle.
    if ((timer.pipe & (COUNT_1 | HOLD | RELOAD | LOAD_1)) == COUNT_1 && timer.counter == 0) {
        underflow = true;
        timer.counter = timer.latch;
    } else if ((timer.pipe & LOAD_1) != 0) {
        // A count that would reach 0 underflows even as the load comes.
        const bool counting = (timer.pipe & (HOLD | RELOAD)) == 0;
        underflow = counting && (((timer.pipe & COUNT_1) != 0 && timer.counter == 1) ||
                                 ((timer.pipe & COUNT_0) != 0 && timer.counter == 0));
        timer.counter = timer.latch;
        loaded = true;
    } else if ((timer.pipe & (COUNT_1 | HOLD)) == COUNT_1) {
        if ((timer.pipe & RELOAD) != 0) {
            timer.counter = timer.latch;
        } else if (timer.counter <= 1) {
            underflow = true;
            const bool one_shot = (timer.control & ONE_SHOT) != 0 || (timer.pipe & ONE_SHOT_0) != 0;
            const bool running = (timer.control & START) != 0;
            if ((one_shot && running) || (per_cycle && (timer.pipe & COUNT_0) != 0)) {
                timer.counter = timer.latch;
                loaded = true;
            } else {
                timer.counter = 0;
                reached_zero = !per_cycle;
            }
        } else {
            --timer.counter;
        }
    } else if ((timer.pipe & RELOAD) != 0) {
        reached_zero = true;  // still waiting for the count that reloads it
    }
    auto pipe = static_cast<std::uint8_t>((timer.pipe << 1) & (COUNT_1 | LOAD_1));
    if (input) {
        pipe |= COUNT_0;
    }
    if ((timer.control & ONE_SHOT) != 0) {
        pipe |= ONE_SHOT_0;
    }
    if (loaded) {
        pipe |= HOLD;  // a load stands for a cycle
    }
    if (reached_zero) {
        pipe |= RELOAD;
    }
    if (underflow) {
        timer.pulse = true;
        timer.toggle = !timer.toggle;
        if ((timer.control & ONE_SHOT) != 0 || (timer.pipe & ONE_SHOT_0) != 0) {
            timer.control &= static_cast<std::uint8_t>(~START);
            pipe &= static_cast<std::uint8_t>(~COUNTS);
        }
    }
    timer.pipe = pipe;
    return underflow;
}

// CNT's level once the edges on their way are out.
bool cnt_settled(const Cia& cia) {
    const bool high = (cia.cnt & CNT_HIGH) != 0;
    return high != ((std::popcount(static_cast<unsigned>(cia.pending & CNT_EDGES)) & 1) != 0);
}

// Timer A's underflows clock the serial register out: CNT changes on each,
// a byte is out after SDR_UNDERFLOWS of them, its flag follows, and the
// next waiting byte starts.
void shift_out(Cia& cia) {
    if (cia.sdr_left == 0) {
        if (!cnt_settled(cia)) {  // the last half bit: CNT back high
            cia.pending |= CNT_EDGE_0;
        }
        return;
    }
    cia.pending |= CNT_EDGE_0;
    if (--cia.sdr_left == 0) {
        cia.pending |= SDR_FLAG_0;
        if (cia.sdr_waiting) {
            cia.sdr_waiting = false;
            cia.sdr_left = SDR_UNDERFLOWS;
        }
    }
}

// One cycle of the whole chip.
void clock(Cia& cia) {
    cia.irq = (cia.icr & IRQ_OUTPUT) != 0;
    const bool output_now = (cia.pending & OUTPUT_NEXT) != 0;
    const bool sdr_due = (cia.pending & SDR_FLAG_DUE) != 0;
    cia.cnt &= CNT_HIGH;
    if ((cia.pending & CNT_EDGE_DUE) != 0) {
        cia.cnt = (cia.cnt & CNT_HIGH) != 0 ? 0 : CNT_HIGH | CNT_ROSE;
    }
    cia.pending = static_cast<std::uint8_t>((cia.pending << 1) & PENDING_KEPT);
    if (sdr_due) {
        raise(cia, IRQ_SDR);
    }
    // The serial port takes timer A's underflows as edges: underflows in
    // every cycle (latch 0) are one long one, which starts a byte waiting
    // but shifts no further.
    const bool a_underflowed = cia.a.pulse;
    const bool a_underflow =
        clock_timer(cia.a, counts_cycles(cia.a, false), (cia.a.control & A_COUNTS_CNT) == 0);
    bool b_input = false;
    if ((cia.b.control & START) != 0) {
        switch (cia.b.control & B_INPUT) {
        case B_COUNTS_CYCLES: b_input = true; break;
        case B_COUNTS_A:
        case B_COUNTS_A_WHILE_CNT: b_input = a_underflow; break;
        default: break;  // CNT edges: CNT stays high
        }
    }
    const bool b_underflow = clock_timer(cia.b, b_input, (cia.b.control & B_INPUT) == 0);
    if (a_underflow) {
        raise(cia, IRQ_TA);
        if ((cia.a.control & SERIAL_OUT) != 0 && (!a_underflowed || cia.sdr_left == SDR_UNDERFLOWS)) {
            shift_out(cia);
        }
    }
    if (b_underflow) {
        raise(cia, IRQ_TB);
    }
    if (output_now) {
        cia.icr |= IRQ_OUTPUT;
    }
}

// Whether the timer's next cycles only count: its pipe holds what it keeps
// holding (counts flowing in steadily, or nothing) and no pulse is up.
bool timer_steady(const Timer& timer, bool counting) {
    // A timer waiting at 0 for an underflow to reload it keeps waiting.
    const std::uint8_t waiting = counting ? 0 : static_cast<std::uint8_t>(timer.pipe & RELOAD);
    const std::uint8_t kept = static_cast<std::uint8_t>(
        (counting ? COUNTS : 0) | ((timer.control & ONE_SHOT) != 0 ? ONE_SHOT_0 : 0) | waiting);
    return timer.pipe == kept && !timer.pulse;
}

// Cycles the chip can run by counting its counters down alone: 0 while
// something is on its way through it.
std::uint32_t steady_cycles(const Cia& cia) {
    if (cia.pending != 0 || (cia.cnt & CNT_ROSE) != 0 || cia.irq != ((cia.icr & IRQ_OUTPUT) != 0)) {
        return 0;
    }
    const bool a_counts = counts_cycles(cia.a, false);
    const bool b_counts = counts_cycles(cia.b, true);
    if (!timer_steady(cia.a, a_counts) || !timer_steady(cia.b, b_counts)) {
        return 0;
    }
    // A count reaching 0 underflows: down to 1 they only count.
    const auto to_one = [](const Timer& timer) {
        return timer.counter > 1 ? timer.counter - 1u : 0u;
    };
    std::uint32_t until = UINT32_MAX;
    if (a_counts) {
        until = to_one(cia.a);
    }
    if (b_counts) {
        until = std::min(until, to_one(cia.b));
    }
    return until;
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

// A write to the clock or the alarm; the alarm goes off when the two meet
// by a write as well. Writing 12 to the clock's hours flips AM and PM, as
// the chip does.
void write_tod(Cia& cia, std::uint8_t reg, std::uint8_t value) {
    const unsigned field = reg - TOD_TENTHS;
    auto kept = static_cast<std::uint8_t>(value & TOD_BITS[field]);
    if ((cia.b.control & WRITE_ALARM) != 0) {
        cia.alarm[field] = kept;
    } else {
        if (reg == TOD_HOURS && (kept & 0x1F) == 0x12) {
            kept ^= PM;
        }
        cia.clock[field] = kept;
        if (reg == TOD_HOURS) {
            cia.clock_stopped = true;
        } else if (reg == TOD_TENTHS) {
            cia.clock_stopped = false;
            cia.tod_divider = 0;
        }
    }
    if (cia.clock == cia.alarm) {
        raise(cia, IRQ_ALARM);
    }
}

// The serial port turned to output or input. Turning drops the byte in
// it. To input, CNT's output lets go of the pin: edges not yet out are lost,
// but a falling edge a cycle into its way, and a rising one out in this
// very cycle, still leave it low. Turned back to output with CNT low, the
// port counts the byte done: its flag, and CNT high.
void turn_serial_port(Cia& cia, bool to_output) {
    if (!to_output) {
        const bool shifting = cia.sdr_left > 0;
        const bool falling_on_its_way = shifting && (cia.pending & CNT_EDGES) == CNT_EDGE_1 &&
                                        (cia.cnt & CNT_HIGH) != 0;
        if (falling_on_its_way || (cia.cnt & CNT_ROSE) != 0) {
            cia.cnt = 0;
        }
    } else if ((cia.cnt & CNT_HIGH) == 0) {
        cia.pending |= SDR_FLAG_0;
        cia.cnt = CNT_HIGH;
    }
    cia.pending &= static_cast<std::uint8_t>(~CNT_EDGES);
    cia.sdr_left = 0;
    cia.sdr_waiting = false;
}

void write_control(Timer& timer, std::uint8_t value) {
    if ((value & FORCE_LOAD) != 0) {
        timer.pipe |= LOAD_0;
    }
    if ((value & START) != 0 && (timer.control & START) == 0) {
        timer.toggle = true;
    }
    timer.control = static_cast<std::uint8_t>(value & ~FORCE_LOAD);
}

void write_latch(Timer& timer, bool high, std::uint8_t value) {
    timer.latch = high ? static_cast<std::uint16_t>((timer.latch & 0x00FF) | (value << 8))
                       : static_cast<std::uint16_t>((timer.latch & 0xFF00) | value);
    if (high && (timer.control & START) == 0) {
        timer.pipe |= LOAD_0;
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
        cia.irq = false;
        cia.pending &= static_cast<std::uint8_t>(~OUTPUT_NEXT);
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
            if (cia.sdr_left > 0) {
                cia.sdr_waiting = true;
            } else {
                cia.sdr_left = SDR_UNDERFLOWS;
            }
        }
        break;
    case ICR:
        if ((value & 0x80) != 0) {
            cia.mask |= value & IRQ_SOURCES;
            // A source already flagged interrupts as soon as it is enabled.
            if ((cia.icr & cia.mask & IRQ_SOURCES) != 0) {
                signal(cia);
            }
        } else {
            cia.mask &= static_cast<std::uint8_t>(~(value & IRQ_SOURCES));
        }
        break;
    case CRA:
        if (((value ^ cia.a.control) & SERIAL_OUT) != 0) {
            turn_serial_port(cia, (value & SERIAL_OUT) != 0);
        }
        write_control(cia.a, value);
        break;
    default: write_control(cia.b, value); break;
    }
}

void advance(Cia& cia, std::uint32_t cycles) {
    while (cycles > 0) {
        const std::uint32_t steady = std::min(steady_cycles(cia), cycles);
        if (steady == 0) {
            clock(cia);
            --cycles;
            continue;
        }
        if (counts_cycles(cia.a, false)) {
            cia.a.counter = static_cast<std::uint16_t>(cia.a.counter - steady);
        }
        if (counts_cycles(cia.b, true)) {
            cia.b.counter = static_cast<std::uint16_t>(cia.b.counter - steady);
        }
        cycles -= steady;
    }
}

std::uint32_t cycles_to_underflow(const Cia& cia) {
    const std::uint32_t steady = steady_cycles(cia);
    return steady == UINT32_MAX ? steady : steady + 1;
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
