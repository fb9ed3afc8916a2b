// Bus: the processor's bus in the clocked Spectrum, memory and ports, keeping
// the frame's T-state and adding the ULA's contention to each machine cycle
// as the processor makes it. Memory is contended at 0x4000-0x7FFF and, on the
// 128K, at 0xC000-0xFFFF while an odd bank is there.
//
// What else runs beside the processor is its `Side`'s business: it is told
// before a write to memory reaches it (with the T-state the data is on the
// bus) and around a port write (its port and byte first), so that the picture and the sound can
// catch up first. `Bare` is the processor alone.
//
//   bus::Bare bare;
//   bus::Bus<bus::Bare> bus{memory, ports, timing, tstate, bus::slots_of(memory, false), bare};
//   auto t = z80::step(cpu, bus, bus);  // bus.now has moved on, contention included
#pragma once

#include <cstdint>

#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::bus {

// Bit k set: the 16 KB slot k is contended.
inline unsigned slots_of(const memory::Memory& memory, bool model_128) {
    return 0b0010u | (model_128 && (memory.bank & 1u) != 0 ? 0b1000u : 0u);
}

// Nothing beside the processor.
struct Bare {
    void writing(std::uint16_t, std::uint32_t) {}
    void port_writing(std::uint16_t, std::uint8_t) {}
    void port_written_at(std::uint32_t) {}
};

template <class Side>
struct Bus {
    memory::Memory& memory;
    io::Ports& ports;
    const ula::Timing& timing;
    std::uint32_t now;         // the T-state in the frame
    unsigned contended_slots;  // slots_of
    Side& side;

    bool contended(std::uint16_t address) const {
        return ((contended_slots >> (address >> 14)) & 1u) != 0;
    }
    void contend(std::uint16_t address) {
        if (contended(address)) {
            now += ula::contention(timing, now);
        }
    }

    std::uint8_t fetch(std::uint16_t address) {
        contend(address);
        now += 4;
        return memory.read(address);
    }
    std::uint8_t read(std::uint16_t address) {
        contend(address);
        now += 3;
        return memory.read(address);
    }
    // The data is on the bus from the cycle's third T-state.
    void write(std::uint16_t address, std::uint8_t value) {
        contend(address);
        side.writing(address, now + 2);
        now += 3;
        memory.write(address, value);
    }
    // Internal cycles: each T-state is contended on its own.
    void idle(std::uint16_t address, unsigned tstates) {
        if (!contended(address)) {
            now += tstates;
            return;
        }
        for (unsigned i = 0; i < tstates; ++i) {
            now += ula::contention(timing, now) + 1;
        }
    }
    void wait(unsigned tstates) { now += tstates; }

    // An I/O cycle of 4 T-states; `access` runs at its third, given that
    // T-state. A port whose high byte addresses contended memory is
    // contended like memory in each T-state (or, for the ULA's own even
    // ports, in the first and then for the rest); an even port otherwise
    // from the second T-state on; an odd one not at all.
    template <class Access>
    void io_cycle(std::uint16_t port, Access access) {
        const bool high = contended(port);
        const bool ula = (port & 1u) == 0;
        if (high) {
            now += ula::contention(timing, now);
        }
        now += 1;
        if (high || ula) {
            now += ula::contention(timing, now);
        }
        access(now + 1);
        if (high && !ula) {
            now += 1;
            now += ula::contention(timing, now) + 1;
            now += ula::contention(timing, now) + 1;
        } else {
            now += 3;
        }
    }
    // A port no device answers reads the byte the ULA fetches as the value
    // is latched: at the start of the cycle's last T-state, after its
    // contention.
    std::uint8_t input(std::uint16_t port) {
        std::uint8_t value = 0xFF;
        const bool answered = ports.attached(port);
        io_cycle(port, [&](std::uint32_t) {
            if (answered) {
                value = ports.input(port);
            }
        });
        if (!answered) {
            value = ula::floating_bus(memory, timing.first_fetch, timing.line_tstates, now - 1);
        }
        return value;
    }
    // Any OUT may change the border, the screen bank and the paging.
    void output(std::uint16_t port, std::uint8_t value, Bus&) {
        side.port_writing(port, value);
        io_cycle(port, [&](std::uint32_t at) {
            side.port_written_at(at);
            ports.output(port, value, memory);
        });
        contended_slots = slots_of(memory, ports.has_128);
    }
};

}  // namespace tovrel::spectrum::bus
