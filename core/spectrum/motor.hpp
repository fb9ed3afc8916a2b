// The tape motor: whether the program is loading, judged from how it reads
// port 0xFE, so that the tape moves while a loader follows its edges and
// stops while the program does something else (waits in a menu between the
// parts of a multi-load game, say), keeping the rest of the tape for later.
//
// A loader waits for an edge in a tight loop of reads and leaves the loop when
// it sees one: the gap to its next read differs from the loop's. A keyboard
// scan reads at its own pace whatever the EAR bit does. Per frame the watch
// counts such reactions against the edges the tape delivered:
//
//   motor::on_read(watch, pc, ports.ear_level, t);  // an instruction of t T-states read 0xFE
//   watch.clock += t;                               // after every slot
//   motor::end_frame(watch, tape_motor, ports.fe_reads, tape);
//
// The motor starts when a frame polls the port LOADING_READS times. It stops
// after STOP_FRAMES polling frames that let MIN_EDGES or more edges go by with
// reactions to fewer than half of them, or after QUIET_FRAMES frames without
// polling (a loader may pause for a second, as the ROM's does after the first
// edge). Either way the tape goes back to where that spell began: the program
// did not listen to it. Stopped under a keyboard scan, the motor starts again
// when the port is read from a place the scan did not read it from (a
// loader's code), when the ROM's loader is called, or for a trial frame after
// FIRST_TRIAL frames of polling, then after twice as many each time, so that a
// loader mistaken for a scan recovers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/record.hpp"
#include "core/spectrum/tape.hpp"

namespace tovrel::spectrum::motor {

// Port-0xFE reads in one frame that show a program is loading.
inline constexpr std::uint32_t LOADING_READS = 64;
// Reads at most this far apart belong to one loop.
inline constexpr std::uint32_t DENSE_GAP = 1000;
inline constexpr std::uint32_t MIN_EDGES = 8;
inline constexpr std::uint8_t STOP_FRAMES = 3;
inline constexpr std::uint8_t QUIET_FRAMES = 100;
inline constexpr std::uint16_t FIRST_TRIAL = 50;
inline constexpr std::uint16_t LAST_TRIAL = 3200;
inline constexpr std::size_t SITES = 8;

// Where a program reads the port from: up to SITES addresses of reading
// instructions; `overflow` when there were more.
struct Sites {
    std::array<std::uint16_t, SITES> pc{};
    std::uint8_t count = 0;
    bool overflow = false;

    bool holds(std::uint16_t at) const;
    void add(std::uint16_t at);

    friend bool operator==(const Sites&, const Sites&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Sites> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.pc, self.count, self.overflow);
}

// A tape position.
struct Place {
    std::size_t index = 0;
    std::uint32_t elapsed = 0;
    bool paused = false;

    friend bool operator==(const Place&, const Place&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Place> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.index, self.elapsed, self.paused);
}

struct Watch {
    std::uint32_t clock = 0;      // T-states run, wrapping
    std::uint32_t last_read = 0;  // clock at the previous read
    std::uint32_t last_gap = 0;   // from the read before it
    std::uint8_t last_level = 1;  // EAR level the previous read saw
    bool edge_seen = false;       // the previous read saw a new level after a dense gap
    bool loader_called = false;   // this frame the ROM's loader was served
    std::uint32_t reactions = 0;  // this frame
    Sites sites;                  // this frame's
    Place frame_start;            // the tape at the start of this frame
    Place spell_start;            // ... and at the start of the idle or quiet spell
    std::uint8_t idle_frames = 0;
    std::uint8_t quiet_frames = 0;
    Sites stopped_at;    // where the program read when the motor stopped
    bool trial = false;  // the motor runs for a trial
    std::uint16_t trial_in = 0;
    std::uint16_t trial_interval = FIRST_TRIAL;

    friend bool operator==(const Watch&, const Watch&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Watch> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.clock, self.last_read, self.last_gap, self.last_level, self.edge_seen,
          self.loader_called, self.reactions, self.sites, self.frame_start, self.spell_start,
          self.idle_frames, self.quiet_frames, self.stopped_at, self.trial, self.trial_in,
          self.trial_interval);
}

// A fresh watch, its frame starting where the tape stands: for a tape just
// inserted, moved or restarted from outside, or a machine that was reset.
Watch watching(const std::optional<tape::Playback>& tape);

// An instruction at `pc` of `t` T-states, starting at watch.clock, read port
// 0xFE and saw EAR `level`.
void on_read(Watch& watch, std::uint16_t pc, std::uint8_t level, std::uint32_t t);

// At the end of every clocked frame, before the deck's own end of frame:
// `reads` is the frame's count of port-0xFE reads. Starts or stops the motor
// (putting the tape back when it stops) and clears the frame's counts.
void end_frame(Watch& watch, bool& tape_motor, std::uint32_t reads,
               std::optional<tape::Playback>& tape);

}  // namespace tovrel::spectrum::motor
