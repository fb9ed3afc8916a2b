// Spectrum ports: everything the Z80 reaches with IN and OUT.
//
// The ULA's port 0xFE (keyboard half-rows, tape EAR in; border, MIC, beeper
// out), which answers every even port (it decodes A0 alone), the
// joystick (a Kempston interface on port 0x1F, or one that presses number keys:
// Sinclair 1 and 2, Cursor), and on the 128K model the paging port 0x7FFD
// (with its lock) and the AY ports 0xFFFD/0xBFFD. Decoding is partial, as on
// the real machine, so every mirror of these ports answers too.
//
//   spectrum::io::Ports ports;  ports.has_128 = true;
//   ports.output(0x7FFD, 0x17, memory);            // bank 7 at 0xC000, ROM half 1
//   std::uint8_t keys = ports.input(0xFEFE);       // half-row 0 and EAR
//
// A port none of these answers reads as 0xFF here; the machine puts the
// floating bus there (ula.hpp).
//
// Bit 6 of the ULA's port is the EAR input. With no tape in the deck it
// follows the ULA's own output on that pin: high while bit 4 of the last
// write (the beeper) is set, or on an Issue 2 48K bit 3 (MIC) as well. A tape
// in the deck drives it at its level, and at its idle level (high) while it
// is stopped, held or at its end.
//
// Left out: the ULA's port timing and the +2A/+3 port 0x1FFD.
#pragma once

#include <array>
#include <cstdint>

#include "core/record.hpp"
#include "core/spectrum/ay.hpp"
#include "core/spectrum/memory.hpp"

namespace tovrel::spectrum::io {

// The joystick interfaces. Sinclair 1 is keys 6 (left), 7 (right), 8 (down),
// 9 (up) and 0 (fire); Sinclair 2 keys 1, 2, 3, 4 and 5 in that order; Cursor
// keys 5, 8, 6, 7 and 0.
enum class Joystick : std::uint8_t { Kempston, Sinclair1, Sinclair2, Cursor };

// The half-rows a joystick of `type` holds for the directions in `bits`
// (Kempston order: right, left, down, up, fire in bits 0-4); none for Kempston.
std::array<std::uint8_t, 8> joystick_rows(Joystick type, std::uint8_t bits);

struct Ports {
    // Bit k (0-4) of rows[i] set: that key of half-row i is held. Half-row i
    // answers when address line A(8+i) is 0.
    std::array<std::uint8_t, 8> rows{};
    std::uint32_t fe_reads = 0;  // port-0xFE reads, saturating
    ay::Ay ay{};
    std::uint8_t border = 0;    // 0-7
    std::uint8_t speaker = 0;   // beeper, bit 4 of the last 0xFE write
    std::uint8_t joystick = 0;  // right, left, down, up, fire in bits 0-4
    Joystick joystick_type = Joystick::Kempston;
    bool has_128 = false;  // the 128K: the paging and AY ports, its frame timing
    bool paging_locked = false;
    bool ear_active = false;  // a tape in the deck drives EAR, moving or not
    std::uint8_t ear_level = 0;
    std::uint8_t mic = 0;  // bit 3 of the last 0xFE write
    // An Issue 2 48K: EAR also reads high while MIC is. The Issue 3 48K and
    // the 128K answer to the beeper bit alone.
    bool issue_2 = false;

    std::uint8_t input(std::uint16_t port);
    // True when a device answers reads of `port`.
    bool attached(std::uint16_t port) const {
        const std::uint8_t low = port & 0xFF;
        return (low == 0x1F && joystick_type == Joystick::Kempston) || ula_port(port) ||
               ((port & 0xC002) == 0xC000 && has_128);
    }
    // The ULA answers every even port.
    static bool ula_port(std::uint16_t port) { return (port & 1) == 0; }
    void output(std::uint16_t port, std::uint8_t value, memory::Memory& memory);
};

// The fields a saved state keeps, in order.
template <record::Of<Ports> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.rows, self.fe_reads, self.ay, self.border, self.speaker, self.joystick,
          self.joystick_type, self.has_128, self.paging_locked, self.ear_active, self.ear_level,
          self.mic, self.issue_2);
}

}  // namespace tovrel::spectrum::io
