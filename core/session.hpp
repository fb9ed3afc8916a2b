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
//   session.start(spectrum::roms(rom, false));    // then session.load(medium)
//   auto ticked = session::display_tick(session, budget, take);  // once per display tick
//
// Everything runs on the caller's thread; nothing blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/c64/c64.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/machine.hpp"
#include "core/media.hpp"
#include "core/script.hpp"
#include "core/spectrum/spectrum.hpp"
#include "core/spectrum/tape.hpp"
#include "core/spectrum/z80snap.hpp"
#include "core/stop.hpp"
#include "core/temporal.hpp"

namespace tovrel::session {

// Ticks a medium waits for the machine's prompt before it goes in regardless.
inline constexpr unsigned PROMPT_WAIT_FRAMES = 250;

// The machines a session may hold, and each as it starts: the Spectrum in
// its start program, the C64 without its ROMs. On the heap: the C64's memory
// is too large a record for a small stack.
using Host = std::variant<spectrum::Spectrum, c64::C64>;
inline std::unique_ptr<Host> fresh_host(MachineKind kind) {
    switch (kind) {
    case MachineKind::C64: return std::make_unique<Host>(std::in_place_type<c64::C64>);
    case MachineKind::Spectrum: break;
    }
    return std::make_unique<Host>(std::in_place_type<spectrum::Spectrum>);
}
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
    // A medium waiting for the machine's prompt (Machine::loads_at_prompt)
    // after the reset that made way for it: it goes in at the start of the
    // first tick that finds the prompt there, or after PROMPT_WAIT_FRAMES
    // ticks of waiting.
    struct Waiting {
        media::Medium medium;
        unsigned waited = 0;  // ticks; the first finds the screen from before the reset
    };
    std::optional<Waiting> waiting;

    static Session create(bool sixty_hertz);

    std::expected<const frame::Frame*, CoreError> on_display_tick();
    std::expected<frame::Frame, CoreError> paint_latest();
    void reset();
    void arm_prompt();

    // A medium into the running machine as a user loads it (Machine::load), a
    // C64 giving way to a fresh Spectrum for a Spectrum's medium; the tape's
    // load command is armed after it.
    std::expected<void, CoreError> load(const media::Medium& medium);
    // The ROMs into the machine of their kind (Machine::load_roms), a fresh
    // one when another kind runs; refused: the machine running as it was.
    std::expected<void, CoreError> start(const machine::Roms& roms);
    // A Spectrum playing its tape with the loading sound off: its samples are
    // not for the speaker, and rush_cpu runs extra frames.
    bool loading_silently() const;
    std::expected<bool, CoreError> rush_cpu();

    std::expected<void, CoreError> warm_c64(unsigned frames);
    // A medium to go in once the machine, started over by a reset, waits at
    // its prompt (see waiting); on a machine without one, loaded at once.
    std::expected<void, CoreError> load_at_prompt(media::Medium medium);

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
    void fresh_machine(MachineKind kind);
    std::expected<void, CoreError> run_frame_into(frame::Frame& out);
    std::expected<void, CoreError> take_waiting();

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
