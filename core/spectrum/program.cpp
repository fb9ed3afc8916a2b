#include "core/spectrum/program.hpp"

#include <initializer_list>

namespace tovrel::spectrum::program {
namespace {

// Stores at a Z80 address of 0x8000 or above without the write rule's paging:
// flat RAM from 0x4000, or bank 2, which always sits at 0x8000.
void put(memory::Memory& memory, std::uint16_t& cursor, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (memory.paged) {
            memory.ram128[2 * memory::BANK_SIZE + (cursor - START)] = byte;
        } else {
            memory.ram48[cursor - 0x4000] = byte;
        }
        ++cursor;
    }
}

std::uint8_t low(std::uint16_t word) {
    return static_cast<std::uint8_t>(word);
}
std::uint8_t high(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

void paint_line(std::uint16_t& cursor, memory::Memory& memory, std::uint16_t screen_address) {
    put(memory, cursor,
        {0x21, low(screen_address), high(screen_address), 0x06, 0x20, 0x36, 0xFF, 0x23, 0x10,
         0xFB});
}

void load(memory::Memory& memory) {
    std::uint16_t cursor = START;
    put(memory, cursor, {0x3E, 0x01, 0xD3, 0xFE});  // LD A,1; OUT (0xFE),A: border blue
    for (const std::uint16_t line : {0x4000, 0x4800, 0x5000}) {
        paint_line(cursor, memory, line);  // top pixel row of each third
    }
    put(memory, cursor,
        {
            0x21, 0x00, 0x58,  // LD HL,0x5800
            0x3E, 0x47,        // LD A,0x47: bright white ink on black
            0x0E, 0x03,        // LD C,3
            0x06, 0x00,        // LD B,0
            0x77,              // LD (HL),A
            0x23,              // INC HL
            0x10, 0xFC,        // DJNZ -4
            0x0D,              // DEC C
            0x20, 0xF7,        // JR NZ,-9
            0x21, 0x00, 0x58,  // LD HL,0x5800
            0x36, 0x00,        // LD (HL),0
            0x7E,              // LD A,(HL)   <- each frame resumes here
            0x3C,              // INC A
            0xE6, 0x07,        // AND 7
            0x77,              // LD (HL),A
            0x76,              // HALT
            0x18, 0xF8,        // JR -8
        });
}

}  // namespace tovrel::spectrum::program
