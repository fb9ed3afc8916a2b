/*
 * Drives one emulated machine, a Spectrum or a C64, at the pace of a display. host holds it, and
 * the methods choose their path by which of spectrum() and c64() is not null. on_display_tick is
 * the main route: when a new frame is due it advances the typed script, lets a waiting C64 start
 * go in, runs the machine and keeps the picture in latest. Loading a ROM, snapshot or tape ends in
 * arm_prompt, which prepares the script the ticks then type; start_c64 likewise only leaves a
 * request for later ticks.
 */
#include "core/presenter.hpp"

#include <memory>
#include <utility>

#include "core/c64/archive.hpp"
#include "core/c64/paint.hpp"
#include "core/spectrum/load_command.hpp"
#include "core/spectrum/sna.hpp"
#include "core/spectrum/z80snap.hpp"

namespace tovrel::presenter {
namespace {

// What a C64 user types to start a disk's first program.
constexpr std::uint8_t DISK_START[] = {'L', 'O', 'A', 'D',  '"', '*', '"', ',',
                                       '8', ',', '1', '\r', 'R', 'U', 'N', '\r'};

// A set bit in rows is a key held, so keys of one row add up: masks 0x01 and 0x04 leave 0x05, and
// releasing 0x01 leaves 0x04. Rows of 8 or more are ignored.
void press(spectrum::machine::Machine& spectrum, const script::KeyHold& key) {
    if (key.row < 8) {
        spectrum.ports.rows[key.row] |= key.mask;
    }
}

void release(spectrum::machine::Machine& spectrum, const script::KeyHold& key) {
    if (key.row < 8) {
        spectrum.ports.rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
    }
}

}  // namespace

Presenter Presenter::create(bool sixty_hertz) {
    Presenter presenter;
    presenter.host = spectrum::machine::Machine::create();
    presenter.sixty_hertz = sixty_hertz;
    return presenter;
}

std::vector<float>& Presenter::samples() {
    if (auto* c64 = this->c64()) {
        return c64->samples;
    }
    return spectrum()->samples;
}

// Replaces whatever host held, so pointers got from c64() or spectrum() earlier must be fetched
// again. Clearing frame_number makes the next tick run a frame of the new machine instead of
// repeating the old picture.
spectrum::machine::Machine& Presenter::fresh_spectrum() {
    host = spectrum::machine::Machine::create();
    frame_number.reset();
    return *spectrum();
}

// The Spectrum, replacing a C64 by a fresh one in program mode.
spectrum::machine::Machine& Presenter::spectrum_host() {
    if (auto* running = spectrum()) {
        return *running;
    }
    return fresh_spectrum();
}

std::expected<void, CoreError> Presenter::run_frame_into(frame::Frame& out) {
    if (auto* c64 = this->c64()) {
        // Each watched run overwrites ended with its own result, and the picture is painted even
        // when the stop cut the frame short.
        if (stop) {
            auto watched = c64->run_frame(*stop);
            if (!watched) {
                return std::unexpected(watched.error());
            }
            ended = *watched;
        } else if (auto ran = c64->run_frame(); !ran) {
            return std::unexpected(ran.error());
        }
        return c64::paint::frame_into(out, *c64);
    }
    spectrum::machine::Machine& running = *spectrum();
    // Without a ROM the stop is not watched; frame_into then serves the frame, as it does when no
    // stop is set.
    if (stop && running.has_rom) {
        auto watched = running.run_cpu_frame(*stop);
        if (!watched) {
            return std::unexpected(watched.error());
        }
        ended = *watched;
        return running.picture_into(out);
    }
    return running.frame_into(out);
}

std::expected<void, CoreError> Presenter::take_c64_start() {
    const c64::machine::Machine* running = c64();
    if (!c64_start || running == nullptr) {
        return {};
    }
    // By the second tick the reset has cleared what BASIC kept before it: a
    // prompt found then is the new one.
    const bool ready = c64_start->waited > 0 && c64::machine::at_ready(*running);
    // The wait is limited: once waited exceeds C64_START_FRAMES, the start goes ahead without a
    // prompt having been seen.
    if (!ready && ++c64_start->waited <= C64_START_FRAMES) {
        return {};
    }
    // Taken out and cleared before use, so a load that fails is reported once and not tried again
    // on the next tick.
    C64Start start = std::move(*c64_start);
    c64_start.reset();
    if (start.disk) {
        return insert_disk(std::move(*start.disk));
    }
    return load_prg(start.prg);
}

std::expected<const frame::Frame*, CoreError> Presenter::on_display_tick() {
    // On a 60 Hz display six ticks share five frames: ticks 0 to 6 give 0, 0, 1, 2, 3, 4, 5, so
    // one tick in six shows the previous frame again.
    const std::uint64_t n = sixty_hertz ? ticks * 5 / 6 : ticks;
    if (!frame_number || *frame_number != n) {
        // The script moves one step per new frame, not per tick, so a repeated frame types
        // nothing. Old keys go up before new ones go down; no frame runs in between, so a key in
        // both steps stays held.
        if (script_cursor) {
            spectrum::machine::Machine* keyboard = spectrum();
            if (keyboard != nullptr) {
                for (const auto& key : held) {
                    release(*keyboard, key);
                }
            }
            held.clear();
            if (*script_cursor < scripts.size()) {
                held = scripts[*script_cursor];
                if (keyboard != nullptr) {
                    for (const auto& key : held) {
                        press(*keyboard, key);
                    }
                }
                ++*script_cursor;
            } else {
                // A script of two steps takes three frames: the third only lets the last keys go
                // and ends the typing.
                script_cursor.reset();
            }
        }
        // Errors from here on return before frame_number and ticks change, so the next call tries
        // the same number again, though the script above has already moved on.
        if (auto started = take_c64_start(); !started) {
            return std::unexpected(started.error());
        }
        // Built into the spare frame, whose planes are the ones `latest` had
        // before the last frame: no plane is allocated from frame to frame.
        if (auto produced = run_frame_into(spare); !produced) {
            return std::unexpected(produced.error());
        }
        if (auto applied = temporal::apply_history(spare, history); !applied) {
            return std::unexpected(applied.error());
        }
        frame_number = n;
        if (!latest) {
            latest.emplace();
        }
        std::swap(*latest, spare);
    }
    ++ticks;
    if (!latest) {
        return std::unexpected(CoreError::no_frame());
    }
    return &*latest;
}

// Paints the machine as it stands without running it, and keeps a copy in latest so that a tick
// repeating the frame shows this picture. ticks and frame_number stay put.
std::expected<frame::Frame, CoreError> Presenter::paint_latest() {
    auto painted = [this]() -> std::expected<frame::Frame, CoreError> {
        if (const auto* c64 = this->c64()) {
            return c64::paint::frame(*c64);
        }
        const spectrum::machine::Machine& running = *spectrum();
        return frame::built([&](frame::Frame& out) { return running.picture_into(out); });
    }();
    if (!painted) {
        return painted;
    }
    if (auto applied = temporal::apply_history(*painted, history); !applied) {
        return std::unexpected(applied.error());
    }
    latest = *painted;
    return painted;
}

void Presenter::reset() {
    // A start still waiting is dropped here, which is why start_c64 stores its own only after
    // calling reset().
    c64_start.reset();
    if (auto* c64 = this->c64()) {
        c64->reset();
    } else {
        spectrum()->reset();
    }
    frame_number.reset();
    arm_prompt();
}

// Keys held by an interrupted script are let go first, or they would stay down with no step left
// to release them. The ROM, the model and the tape are read here, so callers must have them
// settled before the call.
void Presenter::arm_prompt() {
    if (auto* keyboard = spectrum()) {
        for (const auto& key : held) {
            release(*keyboard, key);
        }
    }
    held.clear();
    const spectrum::machine::Machine* running = spectrum();
    if (running != nullptr && running->has_rom && running->tape) {
        scripts = spectrum::tape::load_prompt(running->ports.has_128,
                                              spectrum::tape::basic_entry(running->memory.rom));
        script_cursor = 0;
    } else {
        scripts.clear();
        script_cursor.reset();
    }
}

std::expected<void, CoreError> Presenter::load_rom(std::span<const std::uint8_t> image,
                                                   bool model_128) {
    spectrum::machine::Machine& running = spectrum_host();
    if (auto installed = spectrum::memory::install_rom(running.memory, image, model_128);
        !installed) {
        return installed;
    }
    running.cpu = z80::Z80{};
    // Fresh ports lose the model, so has_128 is set after them. arm_prompt comes last because it
    // reads has_128, has_rom and the new ROM; a tape already in the deck gets its load command
    // typed again.
    running.ports = spectrum::io::Ports{};
    running.ports.has_128 = model_128;
    running.has_rom = true;
    running.stop_frames = 0;
    running.beam = spectrum::beam::Picture{};
    arm_prompt();
    return {};
}

std::expected<void, CoreError> Presenter::load_sna(std::span<const std::uint8_t> file) {
    spectrum::machine::Machine& running = spectrum_host();
    if (auto loaded = spectrum::sna::load(running.cpu, running.memory, running.ports, file);
        !loaded) {
        return loaded;
    }
    snapshot_loaded(running);
    return {};
}

void Presenter::load_z80(const spectrum::z80snap::Snapshot& snapshot) {
    spectrum::machine::Machine& running = spectrum_host();
    spectrum::z80snap::apply(snapshot, running.cpu, running.memory, running.ports);
    snapshot_loaded(running);
}

void Presenter::snapshot_loaded(spectrum::machine::Machine& running) {
    running.has_rom = true;
    // The snapshot's screen shows until the beam draws it.
    running.beam = spectrum::beam::Picture{};
    spectrum::tape::stop_motor(running);
    arm_prompt();
}

std::expected<void, CoreError> Presenter::load_tape(std::span<const std::uint8_t> file) {
    spectrum_host();  // a C64 gives way to a Spectrum
    if (auto inserted = insert_tape(file); !inserted) {
        return inserted;
    }
    arm_prompt();
    return {};
}

// The file is opened for the running model and inserted only if that succeeds, so a refused one
// leaves the deck's tape alone. Nothing is typed here; load_tape adds arm_prompt for that.
std::expected<void, CoreError> Presenter::insert_tape(std::span<const std::uint8_t> file) {
    spectrum::machine::Machine* spectrum = this->spectrum();
    if (spectrum == nullptr) {
        return std::unexpected(CoreError::unsupported("tape", 0x00));
    }
    spectrum::machine::Machine& running = *spectrum;
    auto opened = spectrum::tape::open_tape(file, running.ports.has_128);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    spectrum::tape::insert(running, std::move(*opened));
    return {};
}

// Unlike insert_disk, this types nothing; only the image in drive 8 changes.
std::expected<void, CoreError> Presenter::swap_disk(c64::disk::Image image) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    running->drive8 = std::move(image);
    return {};
}

bool Presenter::loading_silently() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr && !running->loading_sound && running->tape_motor &&
           spectrum::tape::playing(running->tape);
}

std::expected<bool, CoreError> Presenter::rush_cpu() {
    // Gives false while the load command is being typed, since rushed frames do not advance the
    // script, and after a stop has been met, since another watched run would overwrite ended.
    if (script_cursor || !loading_silently() || ended.reason != stop::Reason::None) {
        return false;
    }
    spectrum::machine::Machine* running = spectrum();
    // Muting spans just this run: an error is held in ran, so the flag is cleared on failure too
    // before anything returns.
    running->muted = true;
    std::expected<void, CoreError> ran;
    if (stop) {
        auto watched = running->run_cpu_frame(*stop);
        if (watched) {
            ended = *watched;
        } else {
            ran = std::unexpected(watched.error());
        }
    } else {
        ran = running->run_cpu_frame();
    }
    running->muted = false;
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return true;
}

std::expected<Bytes, CoreError> Presenter::snapshot() const {
    const spectrum::machine::Machine* running = spectrum();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("snapshot", 0x00));
    }
    return spectrum::sna::save(running->cpu, running->memory, running->ports);
}

std::expected<Bytes, CoreError> Presenter::z80_snapshot() const {
    const spectrum::machine::Machine* running = spectrum();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("snapshot", 0x00));
    }
    return spectrum::z80snap::save(running->cpu, running->memory, running->ports, running->tstate,
                                   running->timing().frame_tstates);
}

std::optional<std::expected<Bytes, std::string_view>> Presenter::take_tap() {
    spectrum::machine::Machine* running = spectrum();
    if (running == nullptr || !running->recorder.finished) {
        return std::nullopt;
    }
    // Cleared before the conversion, so a finished recording is reported once, whether it comes
    // out as TAP bytes or as the message that a block is too long.
    running->recorder.finished = false;
    if (auto tap = running->recorder.tap_bytes()) {
        return std::move(*tap);
    }
    return std::unexpected(spectrum::tape::TAP_BLOCK_TOO_LONG);
}

bool Presenter::tap_fits() const {
    const spectrum::machine::Machine* running = spectrum();
    return running == nullptr || running->recorder.fits_tap();
}

std::optional<Bytes> Presenter::tap_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->recorder.tap_bytes() : std::nullopt;
}

std::optional<Bytes> Presenter::tzx_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->recorder.tzx_bytes() : std::nullopt;
}

std::optional<Bytes> Presenter::pzx_bytes() const {
    const spectrum::machine::Machine* running = spectrum();
    return running != nullptr ? running->recorder.pzx_bytes() : std::nullopt;
}

void Presenter::deck(Deck control) {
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

void Presenter::go_to_block(std::size_t block) {
    spectrum::machine::Machine* running = spectrum();
    // The bound is tested last, once the machine and the tape are known to exist: with three
    // blocks listed, 0 to 2 jump and 3 is ignored.
    if (running == nullptr || !running->tape || block >= running->tape->listing.size()) {
        return;
    }
    spectrum::tape::go_to(*running, running->tape->listing[block].start);
}

void Presenter::clear_recording() {
    if (spectrum::machine::Machine* running = spectrum()) {
        running->recorder = {};
    }
}

std::expected<void, CoreError> Presenter::load_c64_roms(std::span<const std::uint8_t> kernal,
                                                        std::span<const std::uint8_t> basic,
                                                        std::span<const std::uint8_t> chargen) {
    auto built = std::make_unique<c64::machine::Machine>();  // too large for a small stack
    // Loaded apart from host and moved in only on success, so refused ROMs leave the running
    // machine as it was.
    if (auto loaded = built->load_roms(kernal, basic, chargen); !loaded) {
        return loaded;
    }
    host = std::move(*built);
    // What was queued for the old machine goes with it. The held keys need no release, as their
    // matrix is gone.
    c64_start.reset();
    scripts.clear();
    script_cursor.reset();
    held.clear();
    frame_number.reset();
    return {};
}

std::expected<void, CoreError> Presenter::warm_c64(unsigned frames) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    // These frames run without painting, script or stop, and ticks does not advance; an error ends
    // the loop with the earlier frames already run.
    for (unsigned i = 0; i < frames; ++i) {
        if (auto ran = running->run_frame(); !ran) {
            return ran;
        }
    }
    return {};
}

std::expected<void, CoreError> Presenter::start_c64(C64Start start) {
    const c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    // A program it would refuse is refused now, with the machine untouched.
    if (!start.disk) {
        // The check sees the program unwrapped, while start keeps the file as given, because
        // load_prg unwraps it itself.
        if (auto fits = running->check_prg(c64::archive::unwrap_p00(start.prg)); !fits) {
            return fits;
        }
    }
    // Whatever runs makes way, as a user would reset before loading.
    reset();
    // From 0, the first tick cannot count as ready: no frame has run since the reset by then, so
    // an old prompt could still be on the screen.
    start.waited = 0;
    c64_start = std::move(start);
    return {};
}

std::expected<void, CoreError> Presenter::load_prg(std::span<const std::uint8_t> file) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    return running->load_prg(c64::archive::unwrap_p00(file));
}

std::expected<void, CoreError> Presenter::insert_disk(c64::disk::Image image) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::unsupported("prg", 0x00));
    }
    // The disk goes in before the typing, since the typed LOAD reads from drive 8 and the RUN
    // after it starts what was loaded.
    running->drive8 = std::move(image);
    running->type(DISK_START);
    return {};
}

}  // namespace tovrel::presenter
