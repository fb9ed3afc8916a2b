/*
 * Moves a tape through its list of edges and decides when it may run. The position is an edge
 * index plus the T-states already spent in that edge; paused marks a halt at a stop marker, held a
 * halt from outside, and the motor must run as well for the tape to move. Functions that change
 * the deck from outside finish with a fresh motor watch. Within a frame, feed_ear shows the level
 * at the position and advance then moves it; end_frame settles motor and pause from the port
 * reads.
 */
#include "core/spectrum/deck.hpp"

#include <algorithm>
#include <utility>

namespace tovrel::spectrum::tape {
namespace {

// The program's listening judged afresh from where the tape now stands.
void watch_afresh(Deck& deck) {
    deck.motor_watch = motor::watching(deck.tape);
}

}  // namespace

void stop_motor(Deck& deck) {
    deck.tape_motor = false;
    deck.stop_frames = 0;
    watch_afresh(deck);
}

void reset(Deck& deck) {
    if (deck.tape) {
        move_to(*deck.tape, 0);
        deck.tape->held = false;
    }
    stop_motor(deck);
}

void insert(Deck& deck, Playback tape) {
    deck.tape = std::move(tape);
    // Comes after the new tape is in place, since the fresh watch is made from deck.tape.
    stop_motor(deck);
}

void eject(Deck& deck) {
    deck.tape.reset();
    stop_motor(deck);
}

void play(Deck& deck) {
    if (!deck.tape) {
        return;
    }
    deck.tape->held = false;
    deck.tape->paused = false;
    deck.tape_motor = true;
    watch_afresh(deck);
}

void hold(Deck& deck) {
    if (!deck.tape) {
        return;
    }
    deck.tape->held = true;
    watch_afresh(deck);
}

void go_to(Deck& deck, std::size_t edge) {
    if (!deck.tape) {
        return;
    }
    move_to(*deck.tape, edge);
    watch_afresh(deck);
}

void end_frame(Deck& deck, std::uint32_t& fe_reads) {
    // The motor goes first: the tape's end_frame zeroes fe_reads, and the motor would then see no
    // polling.
    motor::end_frame(deck.motor_watch, deck.tape_motor, fe_reads, deck.tape);
    end_frame(deck.tape, deck.stop_frames, fe_reads);
}

void feed_ear(const std::optional<Playback>& tape, io::Ports& ports) {
    if (!tape) {
        ports.ear_active = false;
        return;
    }
    // Stopped, held or at its end, the deck still holds EAR at its idle level.
    ports.ear_active = true;
    const bool moving = !tape->paused && !tape->held && tape->index < tape->edges.size();
    ports.ear_level = moving ? tape->edges[tape->index].level : 1;
}

void advance(std::optional<Playback>& tape, bool tape_motor, std::uint32_t tstates) {
    if (!tape_motor || !tape || tape->paused || tape->held || tstates == 0) {
        return;
    }
    Playback& p = *tape;
    const auto& edges = p.edges;
    if (p.index >= edges.size()) {
        return;
    }
    // A marker takes no time: the tape pauses with the index already past it, so clearing paused
    // is enough to play on from the next edge.
    if (edges[p.index].stop) {
        p.paused = true;
        ++p.index;
        return;
    }
    const std::uint32_t duration = edges[p.index].duration;
    const std::uint32_t remaining = duration > p.elapsed ? duration - p.elapsed : 0;
    // With a duration of 2168 and 2000 elapsed, 168 remain: 100 T-states only raise elapsed to
    // 2100, while 168 finish the edge and leave the tape at the start of the next.
    if (tstates < remaining) {
        p.elapsed += tstates;
        return;
    }
    std::uint32_t over = tstates - remaining;
    p.elapsed = 0;
    ++p.index;
    // Carries the surplus over as many edges as it covers. If it runs out exactly at an edge's
    // end, a marker that follows is left for the next call.
    while (over > 0 && p.index < edges.size()) {
        const Edge& edge = edges[p.index];
        if (edge.stop) {
            p.paused = true;
            ++p.index;
            return;
        }
        if (over < edge.duration) {
            p.elapsed = over;
            return;
        }
        over -= edge.duration;
        ++p.index;
    }
}

void end_frame(std::optional<Playback>& tape, std::uint8_t& stop_frames, std::uint32_t& fe_reads) {
    const bool polled = fe_reads >= motor::LOADING_READS;
    fe_reads = 0;
    if (!tape || !tape->paused) {
        stop_frames = 0;
        return;
    }
    // Paused at a stop marker: the first paused frame never resumes, so the
    // loader that just stopped polling cannot restart the tape by itself.
    if (polled && stop_frames >= 1) {
        tape->paused = false;
        stop_frames = 0;
        return;
    }
    // Stops at 2, so a long pause can't wrap the byte to 0 and pass for a first paused frame
    // again.
    if (stop_frames < 2) {
        ++stop_frames;
    }
}

const StandardBlock* next_standard(const Playback& tape) {
    const auto& blocks = tape.blocks;
    const std::size_t at = tape.index;
    // The search needs blocks in rising order of start. A block starting at edge 5000 is still
    // found from position 6000; from 6001 the search goes on to the next one.
    const auto found = std::partition_point(blocks.begin(), blocks.end(), [at](const auto& b) {
        return b.start + PILOT_ALLOWANCE < at;
    });
    if (found == blocks.end() || found->gap_start > at) {
        return nullptr;
    }
    for (std::size_t i = at; i < found->start; ++i) {
        if (tape.edges[i].stop) {
            return nullptr;
        }
    }
    return &*found;
}

std::uint8_t level_ahead(const Playback& tape, std::uint32_t tstates) {
    const auto& edges = tape.edges;
    std::size_t i = tape.index;
    std::uint32_t elapsed = tape.elapsed;
    // As advance() moves the tape, without moving it.
    if (tstates > 0 && i < edges.size()) {
        // advance() would pause here, and feed_ear then shows the idle level 1.
        if (edges[i].stop) {
            return 1;
        }
        const std::uint32_t remaining =
            edges[i].duration > elapsed ? edges[i].duration - elapsed : 0;
        if (tstates >= remaining) {
            std::uint32_t over = tstates - remaining;
            ++i;
            while (over > 0 && i < edges.size()) {
                if (edges[i].stop) {
                    return 1;
                }
                if (over < edges[i].duration) {
                    break;
                }
                over -= edges[i].duration;
                ++i;
            }
        }
    }
    return i < edges.size() && edges[i].level == 0 ? 0 : 1;
}

bool playing(const std::optional<Playback>& tape) {
    return tape && !tape->paused && !tape->held && tape->index < tape->edges.size();
}

std::size_t current_block(const Playback& tape) {
    // Jumps may play a later block first: the listing is in file order, its
    // starts in any order.
    std::size_t current = 0;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < tape.listing.size(); ++i) {
        const std::size_t start = tape.listing[i].start;
        // With starts 0, 500 and 200 and the index at 300, block 0 is taken, 500 is not yet
        // reached, and 200 replaces 0, giving block 2.
        if (start <= tape.index && (!best || start >= *best)) {
            best = start;
            current = i;
        }
    }
    return current;
}

bool started(const Playback& tape) {
    return tape.index > 0 || tape.elapsed > 0;
}

void resume(std::optional<Playback>& tape) {
    if (tape) {
        tape->paused = false;
    }
}

void move_to(Playback& tape, std::size_t edge) {
    // An edge past the list becomes its size, the position that stands for the tape's end.
    tape.index = std::min(edge, tape.edges.size());
    tape.elapsed = 0;
    tape.paused = false;
}

}  // namespace tovrel::spectrum::tape
