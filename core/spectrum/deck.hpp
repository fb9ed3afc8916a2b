// The Spectrum's tape deck: the tape in it and where it plays, what the EAR
// input shows, and the motor, which runs while the program listens (the
// motor's watch judges that from how the program reads port 0xFE, motor.hpp).
//
// A Deck holds the tape, the motor and its watch. The machine is built on one
// (machine.hpp): these are its own fields. What is done to the deck from
// outside goes through the functions below (reset, insert, eject, the tape
// browser's play, stop and go-to), which judge the program's listening afresh
// from where the tape then stands. The frame loop calls feed_ear before and
// advance after a slot, or a stretch of slots within one edge (advancing by
// their sum is advancing slot by slot), and end_frame once per frame:
//
//   tape::insert(deck, std::move(*tape::open_tape(bytes, ports.has_128)));
//   tape::feed_ear(deck.tape, ports); /* run one instruction */
//   tape::advance(deck.tape, deck.tape_motor, t);
//   tape::end_frame(deck, ports.fe_reads);
//
// Left out: winding (rewind and go-to put the tape there at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/spectrum/io.hpp"
#include "core/spectrum/motor.hpp"
#include "core/spectrum/tape.hpp"

namespace tovrel::spectrum::tape {

// The deck and what it holds.
struct Deck {
    std::optional<Playback> tape;
    bool tape_motor = false;       // the program is loading: the tape moves (motor.hpp)
    std::uint8_t stop_frames = 0;  // frames paused at a stop marker (end_frame)
    motor::Watch motor_watch;      // how the program reads the port, for tape_motor
};

// Machine reset: the tape stays in the deck, rewound and no longer held; the
// motor stops.
void reset(Deck& deck);
// A tape into the deck, replacing the one there; the motor stops.
void insert(Deck& deck, Playback tape);
// The deck empty; the motor stops.
void eject(Deck& deck);
// A new program in the machine (a snapshot): the tape stays where it is (it
// may be part played), the motor stops.
void stop_motor(Deck& deck);
// The browser's play: the tape off hold and out of a stop marker, the motor
// running. Nothing without a tape.
void play(Deck& deck);
// The browser's stop: the tape held until played again. Nothing without a tape.
void hold(Deck& deck);
// The browser's rewind (edge 0) and go-to: the tape at the start of that edge
// (move_to). Nothing without a tape.
void go_to(Deck& deck, std::size_t edge);
// At the end of every clocked frame: the motor's end of frame, then the
// tape's (below), with the frame's count of port-0xFE reads.
void end_frame(Deck& deck, std::uint32_t& fe_reads);

// Before every slot or stretch: what the EAR input shows.
void feed_ear(const std::optional<Playback>& tape, io::Ports& ports);
// After every slot or stretch of tstates: moves the tape when the motor runs.
void advance(std::optional<Playback>& tape, bool tape_motor, std::uint32_t tstates);
// At the end of every clocked frame, after the motor's: clears fe_reads, then
// handles a paused tape (a tape at its end stays in the deck, stopped there):
// stop_frames counts paused frames (0, 1, 2); a paused frame that polled the
// port motor::LOADING_READS times after the first paused frame resumes playback.
void end_frame(std::optional<Playback>& tape, std::uint8_t& stop_frames, std::uint32_t& fe_reads);
// Pilot pulses a loader may already have missed and still find the block.
inline constexpr std::size_t PILOT_ALLOWANCE = 1000;

// The standard block the ROM's loader would read next from this position:
// the position lies in the pause before it (after the previous standard
// block's data) or early in its pilot, with no stop marker on the way.
const StandardBlock* next_standard(const Playback& tape);
// The EAR level the port shows after the tape has moved `tstates` on (without
// moving it): 0 only while an edge of level 0 plays.
std::uint8_t level_ahead(const Playback& tape, std::uint32_t tstates);

// Present, not paused, not held and not at its end: the signal is audible and rushable.
bool playing(const std::optional<Playback>& tape);
// The tape has moved (or paused) since it was inserted.
bool started(const Playback& tape);
// The resume key: a tape halted at a stop marker plays on.
void resume(std::optional<Playback>& tape);
// The browser's rewind and go-to: the tape at the start of that edge (at
// most its end), not paused at a marker.
void move_to(Playback& tape, std::size_t edge);
// The listed block being played: the one with the latest start at or before
// the position, of equal starts the later in the file (0 for an empty
// listing). A TZX's jumps may play a later block first, so the listing's
// starts need not rise.
std::size_t current_block(const Playback& tape);

}  // namespace tovrel::spectrum::tape
