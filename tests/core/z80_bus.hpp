// Test bus for the Z80: a flat 64 KB RAM, ports that record what they are given,
// and a small runner that plays the frame loop's part (halts, interrupts) so
// whole programs can run to completion.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/z80/z80.hpp"
#include "tests/core/file_bytes.hpp"

namespace tovrel::z80::test {

struct FlatMemory {
    std::array<std::uint8_t, 65536> bytes{};
    // Writes below this address are dropped, as the Spectrum's ROM area drops them.
    std::uint32_t protect_below = 0;

    std::uint8_t read(std::uint16_t address) const { return bytes[address]; }
    void write(std::uint16_t address, std::uint8_t value) {
        if (address >= protect_below) {
            bytes[address] = value;
        }
    }
    std::uint16_t word_at(std::uint16_t address) const {
        return static_cast<std::uint16_t>(bytes[address] |
                                          bytes[static_cast<std::uint16_t>(address + 1)] << 8);
    }
};

struct RecordingPorts {
    struct Output {
        std::uint16_t port;
        std::uint8_t value;
        friend bool operator==(const Output&, const Output&) = default;
    };
    std::vector<Output> outputs;
    std::vector<std::uint16_t> inputs;
    // Answers to successive reads; 0xFF once they run out.
    std::vector<std::uint8_t> answers;

    std::uint8_t input(std::uint16_t port) {
        inputs.push_back(port);
        return inputs.size() <= answers.size() ? answers[inputs.size() - 1] : 0xFF;
    }
    void output(std::uint16_t port, std::uint8_t value, FlatMemory&) {
        outputs.push_back({port, value});
    }
};

// A CPU on the flat bus with its program placed at 0x8000.
struct Rig {
    Z80 cpu;
    FlatMemory memory;
    RecordingPorts ports;

    explicit Rig(std::initializer_list<std::uint8_t> program = {}, std::uint16_t origin = 0x8000) {
        cpu.pc = origin;
        place(origin, program);
    }
    void place(std::uint16_t address, std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            memory.bytes[address++] = byte;
        }
    }
    void place(std::uint16_t address, std::initializer_list<std::uint8_t> bytes) {
        place(address, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }
    // One step; the T-states, or 0 after an error.
    std::uint32_t step() {
        const auto t = z80::step(cpu, memory, ports);
        return t ? *t : 0;
    }
};

struct RunResult {
    std::uint64_t t_states = 0;  // instructions and interrupts; idle halt turns not included
    std::uint32_t instructions = 0;
    std::uint32_t interrupts = 0;
    bool finished = false;  // halted with interrupts off
};

// Runs like the frame loop: an interrupt arrives whenever the CPU halts with
// interrupts on (and not straight after EI). Stops at a HALT with interrupts off.
inline RunResult run_program(Rig& rig, std::uint32_t step_limit = 1'000'000) {
    RunResult result;
    while (result.instructions < step_limit) {
        if (rig.cpu.halted) {
            if (!rig.cpu.iff1 || rig.cpu.ei_pending) {
                result.finished = true;
                break;
            }
            result.t_states += accept_interrupt(rig.cpu, rig.memory);
            ++result.interrupts;
            continue;
        }
        const auto t = z80::step(rig.cpu, rig.memory, rig.ports);
        if (!t) {
            break;
        }
        result.t_states += *t;
        ++result.instructions;
    }
    return result;
}

inline std::vector<std::uint8_t> read_fixture(const std::string& name) {
    return tovrel::test::file_bytes(std::string(TOVREL_FIXTURES) + "/" + name);
}

}  // namespace tovrel::z80::test
