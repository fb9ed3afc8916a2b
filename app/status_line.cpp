/*
 * Turns the state of the running machine into a Shown record, and that record into one line of
 * text. of_machine fills in only what the session knows; file, speed, pause and warp keep their
 * defaults for the caller to set. TapeClock and SpeedMeter carry state from one call to the next:
 * the edges already summed, and the recent readings.
 */
#include "app/status_line.hpp"

#include <cmath>
#include <numeric>
#include <vector>

namespace tovrel::status_line {

namespace {

// 83 seconds give 1:23 and 65 give 1:05; minutes run on past 59.
std::string clock_text(std::uint64_t seconds) {
    const std::uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

}  // namespace

std::uint64_t TapeClock::seconds(const spectrum::tape::Playback& tape) {
    const std::size_t played = std::min(tape.index, tape.edges.size());
    // A changed buffer, a changed fingerprint or a position behind the sum makes the running total
    // useless, so it starts over.
    if (tape.edges.data() != edges_ || tape.fingerprint != fingerprint_ || played < index_) {
        edges_ = tape.edges.data();
        fingerprint_ = tape.fingerprint;
        index_ = 0;
        tstates_ = 0;
    }
    const auto from = tape.edges.begin() + static_cast<std::ptrdiff_t>(index_);
    tstates_ = std::accumulate(
        from, tape.edges.begin() + static_cast<std::ptrdiff_t>(played), tstates_,
        [](std::uint64_t sum, const spectrum::tape::Edge& edge) { return sum + edge.duration; });
    index_ = played;
    // The elapsed part is added to the result but not to the total, as it is read anew on every
    // call.
    return (tstates_ + tape.elapsed) / (spectrum::tape::TSTATES_PER_MS * 1000);
}

std::string text(const Shown& shown) {
    std::vector<std::string> parts;
    parts.push_back(shown.machine);
    if (!shown.file.empty()) {
        parts.push_back(shown.file);
    }
    // Adding on the left keeps the unsigned speed from wrapping below zero; 98 to 102 stay hidden.
    if (shown.speed &&
        (*shown.speed + SPEED_TOLERANCE < 100 || *shown.speed > 100 + SPEED_TOLERANCE)) {
        parts.push_back("Speed " + std::to_string(*shown.speed) + "%");
    }
    if (shown.tape) {
        parts.push_back("Tape block " + std::to_string(shown.tape->block) + "/" +
                        std::to_string(shown.tape->blocks) + " " + clock_text(shown.tape->seconds));
    }
    if (shown.drive_busy) {
        parts.push_back("Drive 8 loading");
    }
    if (shown.paused) {
        parts.push_back("Paused");
    } else if (shown.warp) {
        parts.push_back("Warp");
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : " \u00B7 ") + part;
    }
    return joined;
}

Shown of_machine(const session::Session& session, TapeClock& clock) {
    Shown shown;
    const machine::Machine& running = session.machine();
    if (running.kind() == MachineKind::C64) {
        shown.machine = "Commodore 64";
        const std::uint64_t now = running.cycles();
        const auto served = session.drive_served_at();
        // The first comparison guards the unsigned subtraction, which would wrap if the LOAD were
        // stamped later than now.
        shown.drive_busy = served && *served <= now && now - *served < DRIVE_BUSY_CYCLES;
        return shown;
    }
    shown.machine =
        running.model().model == SpectrumModel::Model128 ? "Spectrum 128K" : "Spectrum 48K";
    if (session.tape_motor() && spectrum::tape::playing(session.tape())) {
        const spectrum::tape::Playback& tape = *session.tape();
        shown.tape =
            Tape{spectrum::tape::current_block(tape) + 1, tape.listing.size(), clock.seconds(tape)};
    }
    return shown;
}

void SpeedMeter::add(std::int64_t wall, std::int64_t emulated) {
    readings_.emplace_back(wall, emulated);
    // Tests the second reading, so the front goes only when the rest still cover the full span:
    // with readings at 0, 0.5, 1 and 1.5 s, the last one drops just the first.
    while (readings_.size() > 2 && wall - readings_[1].first >= SPEED_SPAN) {
        readings_.pop_front();
    }
}

std::optional<unsigned> SpeedMeter::percent() const {
    if (readings_.size() < 2) {
        return std::nullopt;
    }
    const auto& [first_wall, first_emulated] = readings_.front();
    const auto& [last_wall, last_emulated] = readings_.back();
    const std::int64_t wall = last_wall - first_wall;
    if (wall < SPEED_MIN_SPAN) {
        return std::nullopt;
    }
    const double ratio =
        static_cast<double>(last_emulated - first_emulated) / static_cast<double>(wall);
    // An emulated clock that went backwards counts as 0; a ratio of 2.5 gives 250.
    return static_cast<unsigned>(std::lround(std::max(0.0, ratio) * 100.0));
}

}  // namespace tovrel::status_line
