#include "core/spectrum/ld_bytes.hpp"

#include <algorithm>
#include <array>

#include "core/spectrum/deck.hpp"
#include "core/z80/flow.hpp"

namespace tovrel::spectrum::ld_bytes {
namespace {

// The routine's first instructions: INC D, EX AF,AF', DEC D and DI (the 48K
// ROM) or DI first (OpenSE BASIC); then LD A,0x0F; OUT (0xFE),A;
// LD HL,SA/LD-RET; PUSH HL; IN A,(0xFE); RRA; AND 0x20; OR 0x02; LD C,A.
constexpr std::array<std::uint8_t, 4> OPENING_48K = {0x14, 0x08, 0x15, 0xF3};
constexpr std::array<std::uint8_t, 4> OPENING_DI_FIRST = {0xF3, 0x14, 0x08, 0x15};
constexpr std::array<std::uint8_t, 16> FIRST_SAMPLE_CODE = {
    0x3E, 0x0F, 0xD3, 0xFE, 0x21, 0x3F, 0x05, 0xE5, 0xDB, 0xFE, 0x1F, 0xE6, 0x20, 0xF6, 0x02, 0x4F,
};
// T-states from the entry to the IN that takes the first EAR sample.
constexpr std::uint32_t FIRST_SAMPLE_TSTATES = 55;

constexpr std::uint16_t BORDCR = 0x5C48;  // system variable: border colour in bits 3-5
constexpr std::uint8_t SPACE_ROW = 7;     // SPACE breaks the loading
constexpr std::uint8_t SPACE_KEY = 0x01;
// What the routine's calls leave below the stack: the return addresses of
// CALL LD-EDGE-2 in LD-8-BITS and of CALL LD-EDGE-1 in LD-EDGE-2.
constexpr std::uint16_t EIGHT_BITS_RETURN = 0x05CD;
constexpr std::uint16_t EDGE_RETURN = 0x05E6;
constexpr std::uint8_t BIT_TIMING = 0xB0;  // B after every bit

enum : unsigned { ALU_XOR = 5, ALU_OR = 6, ALU_CP = 7 };

bool routine_present(const memory::Memory& memory) {
    std::array<std::uint8_t, 4> opening{};
    for (std::size_t i = 0; i < opening.size(); ++i) {
        opening[i] = memory.read(static_cast<std::uint16_t>(ENTRY + i));
    }
    if (opening != OPENING_48K && opening != OPENING_DI_FIRST) {
        return false;
    }
    for (std::size_t i = 0; i < FIRST_SAMPLE_CODE.size(); ++i) {
        if (memory.read(static_cast<std::uint16_t>(ENTRY + 4 + i)) != FIRST_SAMPLE_CODE[i]) {
            return false;
        }
    }
    return true;
}

// A and F after `a` meets `value` in ALU operation `operation`.
z80::Z80 alu(std::uint8_t a, unsigned operation, std::uint8_t value) {
    z80::Z80 scratch;
    scratch.a = a;
    z80::apply_alu(scratch, operation, value);
    return scratch;
}

// LD A,D; OR E: what EX AF,AF' at LD-LOOP puts aside.
void set_alternate_from_count(z80::Z80& cpu) {
    const z80::Z80 counted = alu(cpu.d, ALU_OR, cpu.e);
    cpu.a_alt = counted.a;
    cpu.f_alt = counted.f;
}

}  // namespace

bool serve(z80::Z80& cpu, memory::Memory& memory, io::Ports& ports,
           std::optional<tape::Playback>& tape, bool tape_motor) {
    const std::uint16_t length = z80::detail::word(cpu.d, cpu.e);
    if (!tape::playing(tape) || (ports.has_128 && memory.rom_select != 1) ||
        !routine_present(memory) || cpu.d == 0xFF || length == 0 ||
        (ports.rows[SPACE_ROW] & SPACE_KEY) != 0) {
        return false;
    }
    const tape::StandardBlock* block = tape::next_standard(*tape);
    if (block == nullptr || !block->closes || block->bytes.size() != std::size_t{length} + 2) {
        return false;
    }
    const auto& bytes = block->bytes;

    // C holds the EAR level last seen in bit 5 and flips whole at every edge;
    // it starts as that level OR 2 and takes XOR 3 after the sync pulses. An
    // even number of edges follows, so it ends as it was after the sync.
    const std::uint8_t first = tape::level_ahead(*tape, tape_motor ? FIRST_SAMPLE_TSTATES : 0);
    const std::uint8_t last = block->closing_level;
    const auto seen = static_cast<std::uint8_t>(last << 5);
    const std::uint8_t synced = first == last ? (0x01 | seen) : (0xDE | seen);

    const bool load = (cpu.f & z80::flag::C) != 0;
    const std::uint8_t expected = cpu.a;
    const auto rotated = static_cast<std::uint8_t>(synced << 1 | (load ? 1 : 0));  // RL C
    std::uint8_t parity = bytes[0];
    cpu.b = BIT_TIMING;
    cpu.h = parity;
    cpu.l = bytes[0];
    if (bytes[0] != expected) {
        // RL C; XOR L; RET NZ.
        set_alternate_from_count(cpu);
        const z80::Z80 compared = alu(expected, ALU_XOR, bytes[0]);
        cpu.a = compared.a;
        cpu.f = compared.f;
        cpu.c = rotated;
    } else {
        // RL C; XOR L (carry 0); LD A,C; RRA; LD C,A: bit 7 of C is lost.
        z80::Z80 kept = alu(expected, ALU_XOR, bytes[0]);
        kept.a = rotated;
        z80::flow::detail::rotate_a(kept, 3);
        cpu.c = kept.a;
        cpu.a_alt = kept.a;
        cpu.f_alt = kept.f;
        std::uint16_t remaining = length;
        bool matched = true;
        for (std::size_t i = 1; i <= length; ++i) {
            const std::uint8_t byte = bytes[i];
            parity ^= byte;
            cpu.h = parity;
            cpu.l = byte;
            cpu.index_address = cpu.ix;  // LD (IX+0),L or LD A,(IX+0)
            if (!load) {
                // LD A,(IX+0); XOR L; RET NZ.
                const z80::Z80 verified = alu(memory.read(cpu.ix), ALU_XOR, byte);
                if (verified.a != 0) {
                    cpu.d = z80::detail::high(remaining);
                    cpu.e = z80::detail::low(remaining);
                    set_alternate_from_count(cpu);
                    cpu.a = verified.a;
                    cpu.f = verified.f;
                    matched = false;
                    break;
                }
                cpu.a_alt = verified.a;
                cpu.f_alt = verified.f;
            } else {
                memory.write(cpu.ix, byte);
            }
            cpu.ix = static_cast<std::uint16_t>(cpu.ix + 1);
            --remaining;
        }
        if (matched) {
            // The checksum byte, then LD A,H; CP 1: carry set when all bytes XOR to 0.
            parity ^= bytes[length + 1];
            cpu.d = 0;
            cpu.e = 0;
            cpu.h = parity;
            cpu.l = bytes[length + 1];
            const z80::Z80 checked = alu(parity, ALU_CP, 0x01);
            cpu.a = checked.a;
            cpu.f = checked.f;
        }
    }

    // SA/LD-RET: PUSH AF; the border from BORDCR; the BREAK test; EI; POP AF; RET.
    const auto sp = cpu.sp;
    z80::write_word(memory, static_cast<std::uint16_t>(sp - 6), EDGE_RETURN);
    z80::write_word(memory, static_cast<std::uint16_t>(sp - 4), EIGHT_BITS_RETURN);
    z80::write_word(memory, static_cast<std::uint16_t>(sp - 2), z80::detail::word(cpu.a, cpu.f));
    const auto border = static_cast<std::uint8_t>((memory.read(BORDCR) & 0x38) >> 3);
    ports.output(static_cast<std::uint16_t>(border << 8 | 0xFE), border, memory);
    ports.input(0x7FFE);
    ports.fe_reads = std::max(ports.fe_reads, motor::LOADING_READS);  // it polled the port
    cpu.iff1 = cpu.iff2 = true;
    cpu.ei_pending = false;
    cpu.pc = z80::pop(cpu, memory);
    cpu.memptr = cpu.pc;  // as RET leaves it, with no flags written
    cpu.q = 0;

    // The block's pause still plays: a loader may do its work there (unpack a
    // screen, say) and then wait for the next block's pilot.
    tape->index = block->data_end;
    tape->elapsed = 0;
    tape->paused = false;
    return true;
}

}  // namespace tovrel::spectrum::ld_bytes
