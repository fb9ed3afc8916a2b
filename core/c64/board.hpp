// The C64's board: RAM, ROMs, colour RAM, the processor port, the I/O area's
// decode and the keyboard and joystick lines, wiring the chips that sit on it.
//
// Every CPU access goes through Board::read / Board::write, which follow the 6510
// processor port to show RAM, BASIC, KERNAL, character ROM or I/O. The port
// is the chip's: address 0 sets each line's direction, address 1 holds what
// the output lines drive; a line set as input floats to what the board puts
// on it (LORAM, HIRAM and CHAREN are pulled up, so is the cassette sense with
// no button pressed), and the banking follows the lines, not the register.
// The unwired bits 6 and 7 read their last driven value for a while after
// they become inputs, then 0. Left out at the port: the cassette behind it
// (no button is ever pressed, the motor and write lines drive nothing).
// The I/O side: the VIC-II's registers and its beam (c64/vic/chip.hpp), the SID
// (c64/sid.hpp), colour RAM and both CIAs (c64/cia.hpp) with what the C64
// wires to their ports. Each chip keeps to its own module over a small
// interface: the VIC-II reads through a memory view the board makes for it
// (its bank, the character ROM, colour RAM), the CIAs and the SID are reached
// through their registers and port lines. The chips run behind the CPU
// where they can (c64/lag.hpp) and the board brings each up before an
// access could tell. The lines that leave the board meet here too: the
// cassette port behind the processor port, the serial bus behind CIA-2's
// port A, the expansion port's I/O area at 0xDE00-0xDFFF.
//
//   board::Board board;                        // RAM only, port 0x37
//   board.keys[8 * 1 + 0] = 1;                 // hold RETURN (port B bit 1, port A bit 0)
//   std::uint8_t border = board.read(0xD020);
//
// The joysticks pull CIA-1's lines low as the hardware does: control port 2
// port A's, control port 1 port B's, so a held direction also reads as keys
// on the lines it shares. CIA-2's port A bits 0-1 select the VIC bank.
//
// Left out: the keyboard read backwards (port A through port B), the serial
// bus and user port behind CIA-2, and the light pen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/c64/cia.hpp"
#include "core/c64/cpu.hpp"
#include "core/c64/lag.hpp"
#include "core/c64/sid.hpp"
#include "core/c64/vic/chip.hpp"
#include "core/c64/vic/quiet.hpp"
#include "core/stop.hpp"

namespace tovrel::c64::board {

inline constexpr std::uint16_t IO_START = 0xD000;
inline constexpr std::uint16_t BASIC_START = 0xA000;
inline constexpr std::uint16_t KERNAL_START = 0xE000;
inline constexpr std::size_t KERNAL_SIZE = 8192;
inline constexpr std::size_t BASIC_SIZE = 8192;
inline constexpr std::size_t CHARGEN_SIZE = 4096;
// CPU cycles per cycle of the 50 Hz mains, the time-of-day clocks' input.
inline constexpr std::uint32_t MAINS_CYCLES = 982800 / 50;

// What the board puts on the processor port's lines that are inputs: pull-ups
// on LORAM, HIRAM, CHAREN (bits 0-2) and the cassette sense (bit 4, high while
// no cassette button is pressed).
inline constexpr std::uint8_t PORT_INPUTS = 0x17;
// How long a level the port's unwired bits 6 and 7 drove lasts after they
// turn to input.
inline constexpr std::uint64_t PORT_FADE_CYCLES = 350000;

// What the RAM holds at power-on: not zeros, but a pattern of the chips'
// own, which some programs' unset variables rely on.
std::array<std::uint8_t, 65536> power_on_ram();

// Built on the VIC-II's state (vic/chip.hpp: `vic`, its registers, `beam`
// and `pixels`, the view it draws), which the chip runs over with the memory
// view the board makes (vic_memory).
struct Board : vic::State {
    std::array<std::uint8_t, 65536> ram = power_on_ram();
    std::array<std::uint8_t, BASIC_SIZE> basic_rom{};
    std::array<std::uint8_t, KERNAL_SIZE> kernal_rom{};
    std::array<std::uint8_t, CHARGEN_SIZE> char_rom{};
    std::array<std::uint8_t, 1024> colour_ram{};  // low nibbles only
    sid::Voices voices = sid::new_voices();
    sid::Registers sid{};
    sid::Filter sid_filter;
    std::uint8_t sid_bus =
        0;  // the last byte written to the SID, read back from write-only registers
    std::uint32_t sid_cycles = 0;  // cycles owed to the voices (see lag.hpp)
    // Keyboard matrix: keys[8 * b + a] is non-zero while the key between
    // CIA-1 port B bit b (row) and port A bit a (column) is held.
    std::array<std::uint8_t, 64> keys{};
    // Control ports 2 and 1: up, down, left, right, fire in bits 0-4, 1 while
    // held.
    std::uint8_t joystick2 = 0;
    std::uint8_t joystick1 = 0;
    // The RESTORE key, held: it pulls the NMI line low (see machine.hpp).
    bool restore = false;
    cia::Cia cia1;  // 0xDC00: keyboard, joysticks, IRQ
    cia::Cia cia2;  // 0xDD00: VIC bank (port A bits 0-1, inverted), NMI
    // The CIAs run behind the CPU (see lag.hpp): `cia_lag` cycles are not
    // counted yet. They catch up when the lag reaches `cia_due` (a timer's
    // underflow or the next time-of-day input) and before a program reads or
    // writes one; code that looks at their fields directly calls
    // catch_up_cias() first.
    std::uint32_t cia_lag = 0;
    std::uint32_t cia_due = 0;
    // A step's accesses are counted at its last cycle; a read-modify-write
    // instruction reads two cycles before, and writes one before and at it:
    // the CIAs are held back by these cycles until its writes, or the
    // step's end.
    std::uint32_t cia_held = 0;
    // The CIAs run to the access of a step that is not held back: the
    // 6510 looks at its interrupt lines a cycle before the access, so
    // what the access does to them is not seen. The lines as they were
    // there.
    bool cia_lines_taken = false;
    bool cia1_line = false;
    bool cia2_line = false;
    void run_cias_to_access(std::uint32_t ahead, cpu::BusCycles bus) {
        cia_held = bus.cycles >= 3 && ((bus.writes >> (bus.cycles - 2)) & 3) == 3 ? 2 : 0;
        run_cias(ahead - cia_held);
        cia_lines_taken = cia_held == 0;
        cia1_line = cia::interrupt(cia1);
        cia2_line = cia::interrupt(cia2);
    }
    std::uint32_t mains_cycles = 0;  // cycles into the mains cycle (time-of-day input)
    std::uint8_t port_ddr = 0x2F;
    std::uint8_t port = 0x37;
    // Bits 6 and 7 of the port are wired to nothing: turned to input, each
    // keeps the level it last drove as a charge, read back until it fades
    // (at `port_fades[0]` for bit 6, `[1]` for bit 7, in cycles()), then 0.
    std::uint8_t port_charge = 0;
    std::array<std::uint64_t, 2> port_fades{};
    void write_port_ddr(std::uint8_t ddr);
    std::uint8_t read_port() const;
    // CPU cycles since power-on, the VIC's waits included.
    std::uint64_t cycles() const {
        return std::uint64_t{beam.frames} * vic::LINE_CYCLES * vic::FRAME_LINES +
               beam.line * vic::LINE_CYCLES + (beam.cycle - 1u) + vic_behind.owed;
    }
    // The VIC-II may run behind the CPU (see vic/quiet.hpp); a write to a
    // page of RAM it may read first brings it up. Outside a frame's run it
    // owes nothing.
    vic::Behind vic_behind;
    // A step run while the VIC is quiet and far from a bad line counts its
    // cycles when it ends, unless an I/O access or a write the VIC would see
    // needs the time of the access first: settle_step() then counts the
    // cycles before it (`step_ahead`) from the step's bus cycles.
    bool step_open = false;
    bool step_interrupt = false;  // the step is the interrupt sequence
    std::uint16_t step_pc = 0;    // where its opcode is
    std::uint8_t step_bus_cycles = 0;
    std::uint32_t step_ahead = 0;
    // The VIC held the bus in the step's read before its write (see
    // cpu::store_and_high); set for the stores that care.
    bool dma_before_write = false;
    // The last byte written to the debug cartridge's register (0xD7FF, the
    // SID's last mirror, which the write reaches as well), until a run that
    // listens takes it.
    std::optional<std::uint8_t> debug_cartridge;
    void settle_step() {
        if (step_open) {
            settle_open_step();
        }
    }
    void settle_open_step();
    // A step of `cycles` bus cycles (bit i of `writes` set where cycle i
    // writes) begun with the VIC behind: the cycles before its accesses, the
    // access cycle's wait included, owed to the VIC and run by the CIAs and
    // the SID. Returns them.
    std::uint32_t owe_until_access(std::uint32_t cycles, std::uint32_t writes);

    std::uint8_t read(std::uint16_t address);
    // What read() would return, without touching an I/O register.
    std::uint8_t peek(std::uint16_t address) {
        return (address >> 12) == 0xD && io_visible() ? 0xFF : read(address);
    }
    void write(std::uint16_t address, std::uint8_t value);

    // The I/O area's registers (0xD000-0xDFFF), whatever the banking. Out of
    // line: merged into read() and write() they would make those too large
    // to be inlined into the processor's steps.
    [[gnu::noinline]] std::uint8_t read_io(std::uint16_t address);
    [[gnu::noinline]] void write_io(std::uint16_t address, std::uint8_t value);

    // The SID is advanced lazily, when a sample is due or a register is
    // touched: the voices then run the cycles owed in one go.
    void run_sid() {
        lag::catch_up(sid_cycles, [&](std::uint32_t cycles) { sid::advance(voices, sid, cycles); });
    }

    // The processor port's lines, as address 1 reads them: where `port_ddr`
    // has a 1 (output) the bit of `port` as written, elsewhere the board's level.
    std::uint8_t port_lines() const {
        return static_cast<std::uint8_t>((port & port_ddr) | (PORT_INPUTS & ~port_ddr));
    }
    // Banking by the port's lines LORAM (bit 0), HIRAM (1) and CHAREN (2):
    // as inputs they are pulled high, so only a driven 0 reads 0.
    std::uint8_t banking_lines() const { return static_cast<std::uint8_t>(port | ~port_ddr); }
    bool basic_visible() const { return (banking_lines() & 3) == 3; }
    bool kernal_visible() const { return (banking_lines() & 2) != 0; }
    bool io_visible() const { return (banking_lines() & 3) != 0 && (banking_lines() & 4) != 0; }
    bool char_rom_visible() const {
        return (banking_lines() & 3) != 0 && (banking_lines() & 4) == 0;
    }

    // Both CIAs (and their time-of-day clocks) `cycles` later.
    void run_cias(std::uint32_t cycles) {
        lag::owe(cia_lag, cycles, cia_due, [&] { catch_up_cias(); });
    }
    // The CIAs brought up to the CPU's time, and the next catch-up planned.
    void catch_up_cias();
    // CIA-1 port A: what the CIA drives, pulled low by joystick 2.
    std::uint8_t port_a_lines() const;
    // CIA-1 port B: what the CIA drives, pulled low by the keys on the
    // selected port A lines and by joystick 1.
    std::uint8_t scan_keyboard() const;
    // A little-endian word in RAM, as the KERNAL and BASIC keep their
    // pointers; the second byte of 0xFFFF's is 0x0000's.
    std::uint16_t ram_word(std::uint16_t address) const {
        return static_cast<std::uint16_t>(ram[address] |
                                          (ram[static_cast<std::uint16_t>(address + 1)] << 8));
    }
    void store_ram_word(std::uint16_t address, std::uint16_t value) {
        ram[address] = static_cast<std::uint8_t>(value);
        ram[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value >> 8);
    }
    // VIC bank: CIA-2 port A bits 0-1, inverted.
    std::uint16_t vic_bank() const {
        return static_cast<std::uint16_t>((~cia::port_a(cia2) & 3) * 0x4000);
    }
    // What the VIC reads: its bank, the character ROM and colour RAM.
    vic::Memory vic_memory() const {
        return {ram.data(), char_rom.data(), colour_ram.data(), vic_bank()};
    }
    // The VIC brought up to the CPU's time (see vic/quiet.hpp).
    void catch_up_vic() { vic::catch_up(vic_behind, *this, vic_memory()); }
};

inline std::uint8_t Board::read(std::uint16_t address) {
    switch (address >> 12) {
    case 0x0:
        if (address < 2) {
            return address == 0 ? port_ddr : read_port();
        }
        return ram[address];
    case 0xA:
    case 0xB: return basic_visible() ? basic_rom[address - BASIC_START] : ram[address];
    case 0xD:
        if (io_visible()) {
            return read_io(address);
        }
        return char_rom_visible() ? char_rom[address & 0x0FFF] : ram[address];
    case 0xE:
    case 0xF: return kernal_visible() ? kernal_rom[address - KERNAL_START] : ram[address];
    default: return ram[address];
    }
}

inline void Board::write(std::uint16_t address, std::uint8_t value) {
    if (address < 2) {
        if (address == 0) {
            write_port_ddr(value);
        } else {
            port = value;
        }
    } else if ((address >> 12) == 0xD && io_visible()) {
        write_io(address, value);
    } else {
        if (((vic_behind.watch[address >> 14] >> ((address >> 8) & 63)) & 1) &&
            (vic_behind.owed != 0 || step_open)) {
            settle_step();
            catch_up_vic();
        }
        ram[address] = value;
    }
}

}  // namespace tovrel::c64::board
