/*
 * Turns display ticks into emulated frames and passes media, tape and recording requests to
 * whichever machine `host` holds. On a tick that needs a new frame, script keys go in first, then
 * a waiting C64 medium, then one frame runs into `spare`, takes the temporal history and is
 * swapped into `latest`. Replacing or resetting the machine clears `frame_number`, so the next
 * tick runs a frame instead of repeating the old picture. `script_cursor` ties typing to fast
 * loading: arm_prompt sets it, and rush_cpu holds back while it is set. Requests for one kind of
 * machine find it through spectrum() or c64(), and with the other running they give an error, an
 * empty value or do nothing.
 */
#include "core/session.hpp"

#include <memory>
#include <utility>

#include "core/c64/archive.hpp"
#include "core/spectrum/load_command.hpp"
#include "core/spectrum/sna.hpp"
#include "core/spectrum/szx.hpp"
#include "core/spectrum/z80snap.hpp"

namespace tovrel::session {

Session Session::create(bool sixty_hertz) {
    Session session;
    session.host = spectrum::Spectrum{};
    session.sixty_hertz = sixty_hertz;
    return session;
}

std::vector<float>& Session::samples() {
    return machine().samples();
}

// A fresh Spectrum in program mode in place of the machine running.
void Session::fresh_spectrum() {
    host = spectrum::Spectrum{};
    frame_number.reset();
}

std::expected<void, CoreError> Session::run_frame_into(frame::Frame& out) {
    return machine().run_frame(out, stop ? &*stop : nullptr, ended);
}

std::expected<void, CoreError> Session::take_c64_start() {
    const c64::machine::Machine* running = c64();
    if (!c64_start || running == nullptr) {
        return {};
    }
    // By the second tick the reset has cleared what BASIC kept before it: a
    // prompt found then is the new one.
    const bool ready = c64_start->waited > 0 && c64::machine::at_ready(*running);
    // `waited` counts calls, which come once per new emulated frame, so a 60 Hz tick that repeats
    // a picture does not count. The first 250 calls without a prompt return here; the 251st raises
    // `waited` to 251 and the medium goes in regardless.
    if (!ready && ++c64_start->waited <= C64_START_FRAMES) {
        return {};
    }
    // The request is taken out before the load, so a medium the machine refuses reports its error
    // once and is not tried again on the next tick.
    C64Start start = std::move(*c64_start);
    c64_start.reset();
    media::Medium medium{start.disk ? media::Kind::D64 : media::Kind::Prg};
    medium.bytes = std::move(start.prg);
    medium.disk = std::move(start.disk);
    return machine().load(medium);
}

std::expected<const frame::Frame*, CoreError> Session::on_display_tick() {
    // At 60 Hz ticks 0 to 7 give n = 0, 0, 1, 2, 3, 4, 5, 5: ticks 1 and 7 find their frame
    // already made and skip the block below.
    const std::uint64_t n = sixty_hertz ? ticks * 5 / 6 : ticks;
    if (!frame_number || *frame_number != n) {
        machine::type_step(scripts, script_cursor, held, machine());
        if (auto started = take_c64_start(); !started) {
            return std::unexpected(started.error());
        }
        // Built into the spare frame, whose planes are the ones `latest` had
        // before the last frame: no plane is allocated from frame to frame.
        if (auto produced = run_frame_into(spare); !produced) {
            // An error return leaves `frame_number` and `ticks` as they were, so the next call
            // tries for the same n again.
            return std::unexpected(produced.error());
        }
        if (auto applied = temporal::apply_history(spare, history); !applied) {
            return std::unexpected(applied.error());
        }
        frame_number = n;
        if (!latest) {
            latest.emplace();
        }
        // `latest` must hold a frame before the swap, hence the emplace on the first one. Only the
        // contents change places, so a pointer returned by an earlier tick shows the new picture
        // from here on.
        std::swap(*latest, spare);
    }
    ++ticks;
    // The block above fills `latest`, so this is reached without a picture only when
    // `frame_number` already matched n while `latest` was empty.
    if (!latest) {
        return std::unexpected(CoreError::no_frame());
    }
    return &*latest;
}

// Composes the picture from the machine's present state without running it; `ticks` and
// `frame_number` stay put. The history takes this picture in as it does a tick's frame, so each
// call counts as one more picture there.
std::expected<frame::Frame, CoreError> Session::paint_latest() {
    auto painted = machine().picture();
    if (!painted) {
        return painted;
    }
    if (auto applied = temporal::apply_history(*painted, history); !applied) {
        return std::unexpected(applied.error());
    }
    latest = *painted;
    return painted;
}

void Session::reset() {
    // Dropped here, so start_c64 has to store its new request after calling this.
    c64_start.reset();
    machine().reset();
    frame_number.reset();
    arm_prompt();
}

void Session::arm_prompt() {
    // Keys the old script pressed are let go first; with `held` emptied, nothing else here would
    // remember to release them.
    for (const auto& key : held) {
        machine().release(key);
    }
    held.clear();
    const spectrum::machine::Machine* running = spectrum();
    // The load command is typed only with both a ROM and a tape present. In other cases, a running
    // C64 included, the script is cleared and the empty cursor means nothing is being typed.
    if (running != nullptr && running->has_rom && running->tape) {
        scripts = spectrum::tape::load_prompt(running->ports.has_128,
                                              spectrum::tape::basic_entry(running->memory.rom));
        script_cursor = 0;
    } else {
        scripts.clear();
        script_cursor.reset();
    }
}

std::expected<void, CoreError> Session::load(const media::Medium& medium) {
    if (media::needs(medium, {}).machine == MachineKind::Spectrum &&
        machine().kind() != MachineKind::Spectrum) {
        fresh_spectrum();
    }
    // A refused medium returns before arm_prompt, so the script and its held keys stay as they
    // were.
    if (auto loaded = machine().load(medium); !loaded) {
        return loaded;
    }
    arm_prompt();
    return {};
}

std::expected<void, CoreError> Session::load_rom(std::span<const std::uint8_t> image,
                                                 bool model_128) {
    if (!spectrum()) {
        fresh_spectrum();
    }
    // The get cannot throw: a C64 has just been replaced by a Spectrum above.
    if (auto loaded = std::get<spectrum::Spectrum>(host).load_rom(image, model_128); !loaded) {
        return loaded;
    }
    arm_prompt();
    return {};
}

std::expected<void, CoreError> Session::load_sna(std::span<const std::uint8_t> file) {
    return load(media::Medium{media::Kind::Sna, {file.begin(), file.end()}, {}, {}});
}

void Session::load_z80(const spectrum::z80snap::Snapshot& snapshot) {
    (void)load(media::Medium{media::Kind::Z80, {}, snapshot, {}});
}

std::expected<void, CoreError> Session::load_tape(std::span<const std::uint8_t> file) {
    return load(media::Medium{media::Kind::Tape, {file.begin(), file.end()}, {}, {}});
}

std::expected<void, CoreError> Session::insert_tape(std::span<const std::uint8_t> file) {
    // Calls the machine's insert directly and not Session::load, so arm_prompt does not run and a
    // script being typed goes on.
    return machine().insert(media::Medium{media::Kind::Tape, {file.begin(), file.end()}, {}, {}});
}

std::expected<void, CoreError> Session::swap_disk(c64::disk::Image image) {
    return machine().insert(media::Medium{media::Kind::D64, {}, {}, std::move(image)});
}

bool Session::loading_silently() const {
    return machine().loading_silently();
}

std::expected<bool, CoreError> Session::rush_cpu() {
    // No extra frame runs while the load command is still being typed, since script steps advance
    // only on ticks, nor once a stop condition has ended the run.
    if (script_cursor || !loading_silently() || ended.reason != stop::Reason::None) {
        return false;
    }
    if (auto ran = machine().run_silent_frame(stop ? &*stop : nullptr, ended); !ran) {
        return std::unexpected(ran.error());
    }
    return true;
}

std::expected<Bytes, CoreError> Session::snapshot() const {
    const spectrum::machine::Machine* running = spectrum();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("snapshot", 0x00));
    }
    return spectrum::sna::save(running->cpu, running->memory, running->ports);
}

std::expected<Bytes, CoreError> Session::z80_snapshot() const {
    const spectrum::machine::Machine* running = spectrum();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("snapshot", 0x00));
    }
    // Unlike the .sna writer, this one also gets the position within the frame and the frame's
    // length in T-states.
    return spectrum::z80snap::save(running->cpu, running->memory, running->ports, running->tstate,
                                   running->timing().frame_tstates);
}

std::expected<Bytes, CoreError> Session::szx_snapshot() const {
    const spectrum::machine::Machine* running = spectrum();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("snapshot", 0x00));
    }
    return spectrum::szx::save(*running);
}

std::expected<Bytes, CoreError> Session::snapshot_as(media::Kind kind) const {
    // Any kind other than Sna and Szx comes out as .z80, so the caller must pass a snapshot kind.
    return kind == media::Kind::Sna   ? snapshot()
           : kind == media::Kind::Szx ? szx_snapshot()
                                      : z80_snapshot();
}

std::optional<std::expected<Bytes, std::string_view>> Session::take_tap() {
    spectrum::machine::Machine* running = spectrum();
    if (running == nullptr || !running->recorder.finished) {
        return std::nullopt;
    }
    // Cleared before the conversion, so a recording that cannot be a TAP file is reported once per
    // finished block and not on every call. Nullopt means nothing new; an error means something
    // new that does not fit.
    running->recorder.finished = false;
    if (auto tap = running->recorder.tap_bytes()) {
        return std::move(*tap);
    }
    return std::unexpected(spectrum::tape::TAP_BLOCK_TOO_LONG);
}

bool Session::tap_fits() const {
    const spectrum::machine::Machine* running = spectrum();
    // True on the C64 as well, where there is no recording to object to.
    return running == nullptr || running->recorder.fits_tap();
}

std::optional<Bytes> Session::tap_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    // Empty both on the C64 and when the recording cannot be a TAP file; tap_fits tells the two
    // apart.
    return running != nullptr ? running->recorder.tap_bytes() : std::nullopt;
}

std::optional<Bytes> Session::tzx_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->recorder.tzx_bytes() : std::nullopt;
}

std::optional<Bytes> Session::pzx_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->recorder.pzx_bytes() : std::nullopt;
}

void Session::deck(Deck control) {
    spectrum::machine::Machine* running = spectrum();
    if (running == nullptr || !running->tape) {
        return;
    }
    switch (control) {
    case Deck::Play: spectrum::tape::play(*running); break;
    case Deck::Stop: spectrum::tape::hold(*running); break;
    case Deck::Rewind: spectrum::tape::go_to(*running, 0); break;
    case Deck::Eject: spectrum::tape::eject(*running); break;
    }
}

void Session::go_to_block(std::size_t block) {
    spectrum::machine::Machine* running = spectrum();
    // With three blocks listed, 0 to 2 are accepted and 3 is ignored without an error.
    if (running == nullptr || !running->tape || block >= running->tape->listing.size()) {
        return;
    }
    spectrum::tape::go_to(*running, running->tape->listing[block].start);
}

void Session::continue_tape() {
    if (spectrum::machine::Machine* running = spectrum()) {
        spectrum::tape::resume(running->tape);
    }
}

const std::optional<spectrum::tape::Playback>& Session::tape() const {
    // The result is a reference, so the empty case needs an object that outlives the call. The
    // other case refers into `host` and must not be kept once another machine takes its place.
    static const std::optional<spectrum::tape::Playback> none;
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->tape : none;
}

bool Session::tape_motor() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr && running->tape_motor;
}

const spectrum::tape::Recorder* Session::recorder() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? &running->recorder : nullptr;
}

std::optional<std::uint64_t> Session::drive_served_at() const {
    const c64::machine::Machine* running = c64();
    return running != nullptr ? running->drive8_served_at : std::nullopt;
}

void Session::clear_recording() {
    if (spectrum::machine::Machine* running = spectrum()) {
        running->recorder = {};
    }
}

std::expected<void, CoreError> Session::load_c64_roms(std::span<const std::uint8_t> kernal,
                                                        std::span<const std::uint8_t> basic,
                                                        std::span<const std::uint8_t> chargen) {
    auto built = std::make_unique<c64::C64>();  // too large for a small stack
    if (auto loaded = built->hardware.load_roms(kernal, basic, chargen); !loaded) {
        return loaded;
    }
    // The new machine goes in only after its ROMs were accepted, so a refusal leaves the running
    // machine and its script untouched. `held` is then cleared without releasing keys, because the
    // machine they were pressed on is gone.
    host = std::move(*built);
    c64_start.reset();
    scripts.clear();
    script_cursor.reset();
    held.clear();
    frame_number.reset();
    return {};
}

std::expected<void, CoreError> Session::warm_c64(unsigned frames) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    for (unsigned i = 0; i < frames; ++i) {
        // Runs outside the tick path: no script step, no history, no stop condition, and `latest`
        // is not updated. An error ends the warm-up with the earlier frames already run.
        if (auto ran = running->run_frame(); !ran) {
            return ran;
        }
    }
    return {};
}

std::expected<void, CoreError> Session::start_c64(C64Start start) {
    const c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    // A program it would refuse is refused now, with the machine untouched.
    if (!start.disk) {
        // The .p00 header is taken off for this check only; the request keeps the bytes as they
        // were given.
        if (auto fits = running->check_prg(c64::archive::unwrap_p00(start.prg)); !fits) {
            return fits;
        }
    }
    // Whatever runs makes way, as a user would reset before loading.
    reset();
    // Counting starts at 0 whatever the caller left here, because take_c64_start must not trust
    // the screen on its first call.
    start.waited = 0;
    c64_start = std::move(start);
    return {};
}

std::expected<void, CoreError> Session::load_prg(std::span<const std::uint8_t> file) {
    if (c64() == nullptr) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    // Goes in at once, with no reset and no wait for the prompt, unlike start_c64.
    return machine().load(media::Medium{media::Kind::Prg, {file.begin(), file.end()}, {}, {}});
}

std::expected<void, CoreError> Session::insert_disk(c64::disk::Image image) {
    if (c64() == nullptr) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    return machine().load(media::Medium{media::Kind::D64, {}, {}, std::move(image)});
}

std::expected<Ticked, CoreError> display_tick(Session& session, const Budget& budget,
                                              const Take& take) {
    auto produced = session.on_display_tick();
    if (!produced) {
        return std::unexpected(produced.error());
    }
    std::vector<float>& samples = session.samples();
    take(**produced, samples, session.loading_silently());
    // On a tick that repeats a picture no frame runs, so without this the caller would be handed
    // the same samples twice.
    samples.clear();

    Ticked ticked;
    // Read after `take` returns, so the caller's own work on the frame is not charged to the
    // budget.
    const std::int64_t started = budget.now ? budget.now() : 0;
    for (;;) {
        auto rushed = session.rush_cpu();
        if (!rushed) {
            return std::unexpected(rushed.error());
        }
        if (!*rushed) {
            break;
        }
        ++ticked.rushed;
        // Checked after a frame, so at least one runs even with a budget of 0. With 5 ms and
        // frames of 2 ms, the loop stops after the third, at 6 ms. Without a clock only rush_cpu
        // ends it.
        if (budget.now && budget.now() - started >= budget.nanoseconds) {
            break;
        }
    }
    // One picture is painted for the whole batch, so the history sees a single step however many
    // frames were rushed.
    if (ticked.rushed > 0) {
        if (auto painted = session.paint_latest(); !painted) {
            return std::unexpected(painted.error());
        }
    }
    ticked.shown = &*session.latest;
    return ticked;
}

}  // namespace tovrel::session
