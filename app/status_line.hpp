// Status line: what the line under the picture says about the running machine.
//
// A plain record of what is shown, filled by the window from the machine and
// its own state after every display tick, and the one text made from it; and
// the speed meter that compares emulated time with wall-clock time over the
// last second.
//
//   status_line::Shown shown = status_line::of_machine(session, clock);  // name, tape, drive 8
//   shown.file = "manic.tap";  shown.speed = meter.percent();
//   platform.show_status_line(status_line::text(shown));  // "Spectrum 48K · manic.tap"
//
// Left out: what the title and the message bar say already (the look, errors).
// The C64's drive 8 serves a LOAD at once (c64/disk.hpp), so its activity is
// the second of emulated time after each LOAD it served, not a spinning drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "core/session.hpp"

namespace tovrel::status_line {

inline constexpr std::int64_t SPEED_SPAN = 1'000'000'000;    // ns of wall time measured
inline constexpr std::int64_t SPEED_MIN_SPAN = 500'000'000;  // less: no figure yet
inline constexpr unsigned SPEED_TOLERANCE = 2;  // percent either side of 100 that read as 100
// The figure shown changes at most this often (ns), so that it can be read.
inline constexpr std::int64_t SPEED_REFRESH = 500'000'000;
// Drive 8 shows busy for one emulated second after a LOAD it served.
inline constexpr std::uint64_t DRIVE_BUSY_CYCLES = c64::machine::C64_CLOCK;

struct Tape {
    std::size_t block = 0;  // the block playing, from 1
    std::size_t blocks = 0;
    std::uint64_t seconds = 0;  // the tape's counter: signal played from its start
    friend bool operator==(const Tape&, const Tape&) = default;
};

struct Shown {
    std::string machine;            // "Spectrum 48K", "Spectrum 128K", "Commodore 64"
    std::string file;               // the file running, by name; empty: none
    std::optional<unsigned> speed;  // percent of real time, once measured
    std::optional<Tape> tape;       // while the tape moves
    bool drive_busy = false;        // drive 8 served a LOAD within the last emulated second
    bool paused = false;
    bool warp = false;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// The parts joined by " · ": the machine, the file, "Speed 250%" (only when it
// differs from 100 % by more than SPEED_TOLERANCE), "Tape block 3/12 1:23",
// "Drive 8 loading", and "Paused" or "Warp".
std::string text(const Shown& shown);

// The tape's counter in seconds: the edges played summed on from where the
// last reading left off, as a moving tape is read after every display tick
// and a tape has hundreds of thousands of edges. Another tape, or one moved
// back, is summed afresh.
class TapeClock {
  public:
    std::uint64_t seconds(const spectrum::tape::Playback& tape);

  private:
    const spectrum::tape::Edge* edges_ = nullptr;  // the tape summed
    std::uint64_t fingerprint_ = 0;
    std::size_t index_ = 0;      // edges summed
    std::uint64_t tstates_ = 0;  // their length
};

// The machine's part: its name, its tape while the tape moves and drive 8's activity.
Shown of_machine(const session::Session& session, TapeClock& clock);

// Emulated against wall-clock time, from readings taken after each redraw's
// ticks; readings older than SPEED_SPAN are dropped.
class SpeedMeter {
  public:
    void add(std::int64_t wall, std::int64_t emulated);  // both ns
    // Nothing measured until the next readings (a pause, a rewind).
    void clear() { readings_.clear(); }
    // Rounded; none until the readings span SPEED_MIN_SPAN.
    std::optional<unsigned> percent() const;

  private:
    std::deque<std::pair<std::int64_t, std::int64_t>> readings_;
};

}  // namespace tovrel::status_line
