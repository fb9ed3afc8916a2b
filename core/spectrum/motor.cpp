/*
 * Switches the tape motor once a frame from how the running program reads the port. on_read
 * compares each read with the one before it and gathers reactions and reading addresses; end_frame
 * weighs them against the edges the tape passed, then clears them. The clock and the last read,
 * gap and level carry over, so a loop spanning two frames is still followed. on_read must run
 * before the clock moves past the instruction.
 */
#include "core/spectrum/motor.hpp"

#include <algorithm>

namespace tovrel::spectrum::motor {

bool Sites::holds(std::uint16_t at) const {
    return std::find(pc.begin(), pc.begin() + count, at) != pc.begin() + count;
}

void Sites::add(std::uint16_t at) {
    // Looked up before the size check, so a listed address read again does not set overflow in a
    // full set.
    if (holds(at)) {
        return;
    }
    if (count < SITES) {
        pc[count++] = at;
    } else {
        overflow = true;
    }
}

namespace {

Place place_of(const std::optional<tape::Playback>& tape) {
    return tape ? Place{tape->index, tape->elapsed, tape->paused} : Place{};
}

}  // namespace

Watch watching(const std::optional<tape::Playback>& tape) {
    Watch watch;
    watch.frame_start = place_of(tape);
    return watch;
}

void on_read(Watch& watch, std::uint16_t pc, std::uint8_t level, std::uint32_t t) {
    const std::uint32_t now = watch.clock + t;
    const std::uint32_t gap = now - watch.last_read;
    // Judged one read after the edge, against the old last_gap: in a loop reading every 50
    // T-states, a next read 120 later is a reaction, another 50 is not.
    if (watch.edge_seen && gap != watch.last_gap && gap <= DENSE_GAP) {
        ++watch.reactions;
    }
    watch.edge_seen = level != watch.last_level && gap <= DENSE_GAP;
    watch.last_read = now;
    watch.last_gap = gap;
    watch.last_level = level;
    watch.sites.add(pc);
}

namespace {

// The frame read the port from somewhere the program did not read it from
// when the motor stopped.
bool reads_elsewhere(const Sites& now, const Sites& stopped) {
    // An incomplete list cannot show that an address is new; the loader call or a trial must
    // restart the motor.
    if (stopped.overflow) {
        return false;
    }
    // An empty list, left by a quiet stop, makes any polling count as new. More than SITES
    // addresses now cannot all be among those stored.
    if (stopped.count == 0 || now.overflow) {
        return true;
    }
    return std::any_of(now.pc.begin(), now.pc.begin() + now.count,
                       [&](std::uint16_t at) { return !stopped.holds(at); });
}

// The motor stops; the tape goes back to where the program stopped listening.
void stop(Watch& watch, bool& tape_motor, bool polled, std::optional<tape::Playback>& tape) {
    tape_motor = false;
    if (tape && tape->index >= watch.spell_start.index) {
        tape->index = watch.spell_start.index;
        tape->elapsed = watch.spell_start.elapsed;
        tape->paused = watch.spell_start.paused;
    }
    // A failed trial keeps the stored addresses and the doubled interval.
    if (!watch.trial) {
        watch.stopped_at = polled ? watch.sites : Sites{};
        watch.trial_interval = FIRST_TRIAL;
    }
    watch.trial = false;
    watch.trial_in = watch.trial_interval;
    watch.idle_frames = 0;
    watch.quiet_frames = 0;
}

void start(Watch& watch, bool& tape_motor, bool trial) {
    tape_motor = true;
    watch.trial = trial;
    watch.idle_frames = 0;
    watch.quiet_frames = 0;
}

}  // namespace

void end_frame(Watch& watch, bool& tape_motor, std::uint32_t reads,
               std::optional<tape::Playback>& tape) {
    const bool polled = reads >= LOADING_READS;
    const std::size_t at = tape ? tape->index : 0;
    const std::size_t edges = at > watch.frame_start.index ? at - watch.frame_start.index : 0;
    const bool loading =
        watch.loader_called || (edges >= MIN_EDGES && std::size_t{watch.reactions} * 2 >= edges);
    if (tape_motor) {
        const bool ignored = polled && !loading && edges >= MIN_EDGES;
        const bool quiet = !polled && !loading;
        // Taken before the counters change, so a rewind also covers the spell's first frame.
        if (watch.idle_frames == 0 && watch.quiet_frames == 0) {
            watch.spell_start = watch.frame_start;
        }
        if (loading) {
            watch.idle_frames = 0;
            watch.quiet_frames = 0;
            watch.trial = false;
        } else if (ignored) {
            ++watch.idle_frames;
            watch.quiet_frames = 0;
        } else if (quiet) {
            ++watch.quiet_frames;
        } else if (watch.idle_frames == 0) {
            watch.quiet_frames = 0;  // polling, with no edges to tell
        }
        if (watch.idle_frames >= STOP_FRAMES || watch.quiet_frames >= QUIET_FRAMES) {
            stop(watch, tape_motor, polled, tape);
        }
    } else if (watch.loader_called || (polled && reads_elsewhere(watch.sites, watch.stopped_at))) {
        start(watch, tape_motor, false);
    } else if (polled && (watch.trial_in <= 1 || --watch.trial_in == 0)) {
        start(watch, tape_motor, true);
        watch.idle_frames = STOP_FRAMES - 1;  // one frame like the last ones stops it again
        // Set here because the nonzero idle_frames keeps the next frame from recording it.
        watch.spell_start = place_of(tape);
        watch.trial_interval = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(std::uint32_t{watch.trial_interval} * 2, LAST_TRIAL));
    }
    // Read after a possible rewind, so the next frame counts edges from the new position.
    watch.frame_start = place_of(tape);
    watch.reactions = 0;
    watch.sites = Sites{};
    watch.loader_called = false;
}

}  // namespace tovrel::spectrum::motor
