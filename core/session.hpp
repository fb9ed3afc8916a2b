// Session: one run of the emulation, as every front end drives it.
//
// Owns the running computer (a Spectrum or a C64), the latest composed frame,
// the temporal history applied to every frame, the look, and the key script
// that types the tape load command. Display ticks come at 60 a second; with
// sixty_hertz tick t runs emulated frame t × 5 / 6, so every sixth tick
// repeats a picture. display_tick serves a tick and, while a tape loads
// silently, the fast-loading frames after it.
//
//   session::Session session = session::Session::create(true);
//   session.load_rom(rom, false);                 // then load_tape / load_sna
//   auto ticked = session::display_tick(session, budget, take);  // once per display tick
//
// Everything runs on the caller's thread; nothing blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/c64/c64.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/script.hpp"
#include "core/machine.hpp"
#include "core/media.hpp"
#include "core/spectrum/spectrum.hpp"
#include "core/spectrum/tape.hpp"
#include "core/spectrum/z80snap.hpp"
#include "core/stop.hpp"
#include "core/temporal.hpp"

namespace tovrel::session {

// Ticks a C64 medium waits for BASIC's prompt before it goes in regardless.
inline constexpr unsigned C64_START_FRAMES = 250;

using Host = std::variant<spectrum::Spectrum, c64::C64>;
using Bytes = std::vector<std::uint8_t>;

// The records of the machine `Adapter` holds when it is the one in `held`.
template <class Adapter, class Held>
auto* hardware(Held& held) {
    auto* running = std::get_if<Adapter>(&held);
    return running != nullptr ? &running->hardware : nullptr;
}

struct Session {
    std::optional<std::uint64_t> frame_number;  // emulated frame of `latest`; absent forces a frame
    std::optional<std::size_t> script_cursor;   // next entry of `scripts` while typing
    script::Script scripts;
    script::Step held;  // keys the script pressed for the current frame
    temporal::TemporalHistory history;
    std::optional<frame::Frame> latest;
    Host host;
    std::uint64_t ticks = 0;
    bool sixty_hertz = true;
    std::uint8_t look = 0;  // 0 Sharp, 1 Soft edge, 2 Temporal color
    // Ends the run early (the runner's ending conditions): while set, every
    // frame, fast-loading ones too, watches it, and the first condition met
    // ends its frame there and is kept in `ended`; the picture is then the
    // frame drawn so far, the rest as the previous frame showed it.
    std::optional<stop::Stop> stop;
    stop::Ended ended;
    // A C64 program or disk waiting for BASIC's prompt (c64::machine::at_ready)
    // after the reset that made way for it: it goes in at the start of the
    // first tick that finds BASIC there, or after C64_START_FRAMES ticks of
    // waiting.
    struct C64Start {
        Bytes prg;                             // a PRG, when no disk
        std::optional<c64::disk::Image> disk;  // put in drive 8, LOAD"*",8,1 and RUN typed
        unsigned waited = 0;  // ticks; the first finds the screen from before the reset
    };
    std::optional<C64Start> c64_start;

    static Session create(bool sixty_hertz);

    std::expected<const frame::Frame*, CoreError> on_display_tick();
    std::expected<frame::Frame, CoreError> paint_latest();
    void reset();
    void arm_prompt();

    // A medium into the running machine as a user loads it (Machine::load), a
    // C64 giving way to a fresh Spectrum for a Spectrum's medium; the tape's
    // load command is armed after it.
    std::expected<void, CoreError> load(const media::Medium& medium);
    std::expected<void, CoreError> load_rom(std::span<const std::uint8_t> image, bool model_128);
    std::expected<void, CoreError> load_sna(std::span<const std::uint8_t> file);
    // A .z80 snapshot, checked and unpacked (core/media); a 48K file turns the
    // paging off, a 128K one turns it on.
    void load_z80(const spectrum::z80snap::Snapshot& snapshot);
    std::expected<void, CoreError> load_tape(std::span<const std::uint8_t> file);
    // The tape into the running Spectrum's deck, replacing the one there,
    // without a reset and without typing anything: the program's next load
    // reads it (side B, a data tape). A refused file leaves the deck as it was.
    std::expected<void, CoreError> insert_tape(std::span<const std::uint8_t> file);
    // The disk into the running C64's drive 8 in place of the one there, with
    // nothing reset or typed.
    std::expected<void, CoreError> swap_disk(c64::disk::Image image);
    // A Spectrum playing its tape with the loading sound off: its samples are
    // not for the speaker, and rush_cpu runs extra frames.
    bool loading_silently() const;
    std::expected<bool, CoreError> rush_cpu();
    std::expected<Bytes, CoreError> snapshot() const;
    // The running Spectrum as a version 3 .z80.
    std::expected<Bytes, CoreError> z80_snapshot() const;
    // The running Spectrum as an .szx.
    std::expected<Bytes, CoreError> szx_snapshot() const;
    // The running Spectrum as a snapshot of `kind` (media::snapshot_kind).
    std::expected<Bytes, CoreError> snapshot_as(media::Kind kind) const;
    // When a block has been recorded since the last call: the whole recording
    // as a TAP file, or why it cannot be one (spectrum::tape::TAP_BLOCK_TOO_LONG).
    std::optional<std::expected<Bytes, std::string_view>> take_tap();
    // Whether the recording can be a TAP file (tap_bytes; TZX always can).
    bool tap_fits() const;
    std::optional<Bytes> tap_bytes() const;
    std::optional<Bytes> tzx_bytes() const;
    std::optional<Bytes> pzx_bytes() const;
    // The tape browser's deck on the Spectrum's tape; nothing without one.
    // Play takes the tape off hold and out of a stop marker and starts the
    // motor (the loading detection then runs it as for a loader); Stop holds it
    // where it is; Rewind and go_to_block move it; Eject takes it out.
    enum class Deck : std::uint8_t { Play, Stop, Rewind, Eject };
    void deck(Deck control);
    void go_to_block(std::size_t block);
    // A tape that stopped at a stop marker plays on.
    void continue_tape();
    // What the Spectrum's deck shows: the tape in it (none without one, and
    // on the C64), whether the motor runs it, and what the recorder holds
    // (nullptr on the C64).
    const std::optional<spectrum::tape::Playback>& tape() const;
    bool tape_motor() const;
    const spectrum::tape::Recorder* recorder() const;
    // When drive 8 last served a LOAD, in the C64's cycles; none on the Spectrum.
    std::optional<std::uint64_t> drive_served_at() const;
    // The recorder forgets what it recorded.
    void clear_recording();

    std::expected<void, CoreError> load_c64_roms(std::span<const std::uint8_t> kernal,
                                                 std::span<const std::uint8_t> basic,
                                                 std::span<const std::uint8_t> chargen);
    std::expected<void, CoreError> warm_c64(unsigned frames);
    // A program or disk for the C64, to go in once BASIC, started over by a
    // reset, waits at its prompt (see c64_start).
    std::expected<void, CoreError> start_c64(C64Start start);
    // A .prg, or a .p00 (the PRG behind its "C64File" header).
    std::expected<void, CoreError> load_prg(std::span<const std::uint8_t> file);
    // A disk image (checked by core/media) put in drive 8; BASIC is then
    // typed LOAD"*",8,1 and RUN.
    std::expected<void, CoreError> insert_disk(c64::disk::Image image);

    // The running machine, through the interface every machine implements.
    machine::Machine& machine() {
        return std::visit([](auto& running) -> machine::Machine& { return running; }, host);
    }
    const machine::Machine& machine() const {
        return std::visit([](const auto& running) -> const machine::Machine& { return running; },
                          host);
    }
    // The running machine's own records, for the core's state records and
    // the tests; nullptr while the other machine runs.
    spectrum::machine::Machine* spectrum() { return hardware<spectrum::Spectrum>(host); }
    const spectrum::machine::Machine* spectrum() const {
        return hardware<spectrum::Spectrum>(host);
    }
    c64::machine::Machine* c64() { return hardware<c64::C64>(host); }
    const c64::machine::Machine* c64() const { return hardware<c64::C64>(host); }
    // The running machine's audio of the latest frame.
    std::vector<float>& samples();

  private:
    void fresh_spectrum();
    std::expected<void, CoreError> run_frame_into(frame::Frame& out);
    std::expected<void, CoreError> take_c64_start();

    frame::Frame spare;  // storage for the next frame
};

// One display tick as every front end serves it: the tick, its frame and
// samples handed to the caller, then, while a tape loads silently, extra muted
// frames (fast loading) for as long as the caller's budget allows, and the
// newest picture painted after them. The window, the headless runner, the web
// page and the tests all tick a session through here, so a tick means the same
// everywhere; pacing is the caller's.
// How long fast loading may run after a tick: `nanoseconds` of `now`'s clock.
// Without a clock it runs until the tape stops moving.
struct Budget {
    std::int64_t nanoseconds = 0;
    std::function<std::int64_t()> now;
};

struct Ticked {
    const frame::Frame* shown = nullptr;  // the session's newest picture
    std::uint64_t rushed = 0;             // fast-loading frames after the tick
};

// The tick's frame, its samples (cleared after the call; the caller may move
// them out) and whether they are the silently loading tape's, not to be heard.
using Take =
    std::function<void(const frame::Frame& frame, std::vector<float>& samples, bool silent)>;

std::expected<Ticked, CoreError> display_tick(Session& session, const Budget& budget,
                                              const Take& take);

}  // namespace tovrel::session
