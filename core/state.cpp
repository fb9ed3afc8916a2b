#include "core/state.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/state_io.hpp"

namespace tovrel::state {
namespace {

using namespace io;

// Brings a record's bytes up to date in place: each span is compared before
// it is written, and the ones that differ are reported first.
struct Updater {
    static constexpr std::size_t PAGE = 16 * UPDATE_SPAN;
    std::vector<std::uint8_t>& out;
    const Changed& changed;
    std::size_t at = 0;

    void raw(const void* data, std::size_t size) {
        if (out.size() - at < size) {
            out.resize(at + size, 0);
        }
        const auto* from = static_cast<const std::uint8_t*>(data);
        for (std::size_t done = 0; done < size; done += UPDATE_SPAN) {
            // Most of memory is as it was: a whole page of it at once first.
            if (done % PAGE == 0 && size - done >= PAGE &&
                std::memcmp(out.data() + at + done, from + done, PAGE) == 0) {
                done += PAGE - UPDATE_SPAN;
                continue;
            }
            const std::size_t n = std::min(UPDATE_SPAN, size - done);
            std::uint8_t* to = out.data() + at + done;
            if (std::memcmp(to, from + done, n) != 0) {
                if (changed) {
                    changed(at + done, {to, n}, {from + done, n});
                }
                std::memcpy(to, from + done, n);
            }
        }
        at += size;
    }
    std::size_t length(std::size_t count, std::size_t /*element*/) {
        const std::uint64_t n = count;
        raw(&n, sizeof n);
        return count;
    }
};

// Every record keeps its fields in a list beside its struct (state_io.hpp);
// a field added to the struct must join the list. On 64-bit hosts the sizes
// catch one that did not. Left out on purpose: the C64's drive8_served_at,
// the front end's activity light, not machine state, and the charge its
// processor port's bits 6 and 7 hold for a moment (a restored port's have
// faded).
static_assert(sizeof(void*) != 8 ||
              (sizeof(spectrum::memory::Memory) == 80 && sizeof(spectrum::tape::Recorder) == 56 &&
               sizeof(spectrum::tape::Playback) == 96 && sizeof(spectrum::tape::Deck) == 216 &&
               sizeof(spectrum::machine::Machine) == 600 && sizeof(spectrum::io::Ports) == 88 &&
               sizeof(z80::Z80) == 40 && sizeof(spectrum::motor::Watch) == 104));
static_assert(sizeof(void*) != 8 ||
              (sizeof(c64::cpu::Cpu6510) == 10 && sizeof(c64::cia::Cia) == 46 &&
               sizeof(c64::vic::Beam) == 1664 && sizeof(c64::sid::Voice) == 40 &&
               sizeof(c64::board::Board) == 89232 && sizeof(c64::machine::Machine) == 89400 &&
               sizeof(session::Session) == 98496));

// The session's own state: the typed load command and the counters.
struct Script {
    std::optional<std::uint64_t> frame_number;
    std::optional<std::size_t> script_cursor;
    script::Script scripts;
    script::Step held;
    std::uint64_t ticks = 0;
};

template <class Io, class P>
void script_fields(Io& io, P& p) {
    optional_plain(io, p.frame_number);
    optional_plain(io, p.script_cursor);
    lists(io, p.scripts);
    list(io, p.held);
    plain(io, p.ticks);
}

// Not recorded: `samples` (the frame's output, taken after every tick; a
// frame a break cut short, `mid_frame`, goes on from the state without those
// it had made),
// `frames` and `debug_out` (what a run has counted and been told), the
// tape's edges and blocks (shared media) and the memory of the layout not in
// use (a restored machine has it as new). The beam's cells are: a restored
// machine shows the frame it had drawn.
template <class Io, class M>
void spectrum_fields(Io& io, M& m) {
    // Only the layout in use: a machine never leaves the paged layout once
    // in it, so the other one's memory is out of reach for good.
    plain(io, m.memory.paged);
    if (m.memory.paged) {
        list(io, m.memory.ram128);
        list(io, m.memory.rom);
    } else {
        list(io, m.memory.ram48);
    }
    plains(io, m.memory.rom_select, m.memory.bank, m.memory.screen_bank);
    list(io, m.recorder.pulses);
    lists(io, m.recorder.blocks);
    plains(io, m.recorder.run, m.recorder.level, m.recorder.finished);
    list(io, m.beam.bitmap);
    list(io, m.beam.colours);
    plains(io, m.beam.cells, m.beam.complete);
    optional(io, m.tape, [&](auto& tape) {
        plains(io, tape.index, tape.elapsed, tape.paused, tape.held, tape.fingerprint);
    });
    plains(io, m.ports, m.cpu, m.sample_phase, m.tstate, m.flash_frames, m.ay_half, m.has_rom,
           m.tape_motor, m.loading_sound, m.muted, m.stop_frames, m.motor_watch, m.mid_frame);
}

// Not recorded: `samples`, `debug_cartridge` (what a run has been told), and
// drive 8's image (shared media; only whether one is attached). The beam's pixels are: a restored
// machine shows the frame it had drawn.
template <class Io, class M>
void c64_fields(Io& io, M& m) {
    auto& board = m.board;
    plains(io, board.ram, board.basic_rom, board.kernal_rom, board.char_rom, board.colour_ram);
    list(io, board.pixels);
    plains(io, board.voices, board.sid, board.sid_filter, board.sid_bus, board.sid_cycles,
           board.vic, board.keys, board.joystick2, board.joystick1, board.restore);
    plains(io, board.cia1, board.cia2, board.cia_lag, board.cia_due, board.mains_cycles);
    plains(io, board.beam, board.port_ddr, board.port, m.cpu);
    plains(io, m.sample_phase, m.roms_loaded, m.nmi_low);
    optional(io, m.drive8, [&](auto& image) { plain(io, image.fingerprint); });
    list(io, m.typing);
    plain(io, m.mid_frame);
}

// The media to keep: the previous record's when they are the same, else a copy.
template <class Media>
std::shared_ptr<const Media> shared(const std::optional<Media>& live,
                                    const std::shared_ptr<const Media>* previous) {
    if (!live) {
        return nullptr;
    }
    if (previous != nullptr && *previous && live->fingerprint != 0 &&
        (*previous)->fingerprint == live->fingerprint) {
        return *previous;
    }
    return std::make_shared<const Media>(*live);
}

// The record's media into a restored machine: the running machine's own
// copy when it holds the same, else the record's. The play position stays.
void attach(spectrum::tape::Playback& restored, spectrum::tape::Playback* running,
            const spectrum::tape::Playback& media) {
    if (running != nullptr && media.fingerprint != 0 && running->fingerprint == media.fingerprint) {
        restored.edges = std::move(running->edges);
        restored.blocks = std::move(running->blocks);
        restored.listing = std::move(running->listing);
    } else {
        restored.edges = media.edges;
        restored.blocks = media.blocks;
        restored.listing = media.listing;
    }
}

void attach(c64::disk::Image& restored, c64::disk::Image* running, const c64::disk::Image& media) {
    if (running != nullptr && media.fingerprint != 0 && running->fingerprint == media.fingerprint) {
        restored = std::move(*running);
    } else {
        restored = media;
    }
}

CoreError damaged() {
    return CoreError::unsupported("state", 0x01);
}

// Reads the machine's fields and checks them against the record's media.
template <class M, class Fields>
std::expected<void, CoreError> read_machine(Reader& reader, Script& script, M& machine,
                                            Fields fields) {
    script_fields(reader, script);
    fields(reader, machine);
    if (reader.failed || reader.at != reader.in.size()) {
        return std::unexpected(damaged());
    }
    return {};
}

// The session's fields through `io`, and the media into `record`.
template <class Io>
void take(Io& io, const session::Session& session, Record& record, const Record* previous) {
    script_fields(io, session);
    if (const spectrum::machine::Machine* spectrum = session.spectrum()) {
        record.kind = Kind::Spectrum;
        spectrum_fields(io, *spectrum);
        record.tape = shared(spectrum->tape, previous != nullptr ? &previous->tape : nullptr);
        record.disk = nullptr;
    } else {
        const c64::machine::Machine& c64 = *session.c64();
        record.kind = Kind::C64;
        c64_fields(io, c64);
        record.tape = nullptr;
        record.disk = shared(c64.drive8, previous != nullptr ? &previous->disk : nullptr);
    }
}

}  // namespace

Record capture(const session::Session& session, const Record* previous) {
    Record record;
    record.bytes.reserve(previous != nullptr ? previous->bytes.size() : 0);
    Writer writer{record.bytes};
    take(writer, session, record, previous);
    return record;
}

void update(const session::Session& session, Record& record, const Changed& changed) {
    Updater updater{record.bytes, changed};
    take(updater, session, record, &record);
    record.bytes.resize(updater.at);
}

std::expected<void, CoreError> restore(session::Session& session, const Record& record) {
    const Kind running = session.spectrum() != nullptr ? Kind::Spectrum : Kind::C64;
    if (record.kind != running) {
        return std::unexpected(CoreError::unsupported("state", 0x00));
    }
    Reader reader{record.bytes};
    Script script;
    if (running == Kind::Spectrum) {
        auto held = std::make_unique<spectrum::machine::Machine>();
        spectrum::machine::Machine& restored = *held;
        auto read =
            read_machine(reader, script, restored,
                         [](Reader& io, spectrum::machine::Machine& m) { spectrum_fields(io, m); });
        if (!read) {
            return read;
        }
        if (restored.tape.has_value() != static_cast<bool>(record.tape) ||
            (restored.tape && (restored.tape->fingerprint != record.tape->fingerprint ||
                               restored.tape->index > record.tape->edges.size()))) {
            return std::unexpected(damaged());
        }
        spectrum::machine::Machine& live = *session.spectrum();
        if (restored.tape) {
            attach(*restored.tape, live.tape ? &*live.tape : nullptr, *record.tape);
        }
        live = std::move(restored);
    } else {
        // On the heap: the board's memory is too large a record for a small stack.
        auto held = std::make_unique<c64::machine::Machine>();
        c64::machine::Machine& restored = *held;
        auto read = read_machine(reader, script, restored,
                                 [](Reader& io, c64::machine::Machine& m) { c64_fields(io, m); });
        if (!read) {
            return read;
        }
        if (restored.drive8.has_value() != static_cast<bool>(record.disk) ||
            (restored.drive8 && restored.drive8->fingerprint != record.disk->fingerprint)) {
            return std::unexpected(damaged());
        }
        c64::machine::Machine& live = *session.c64();
        if (restored.drive8) {
            attach(*restored.drive8, live.drive8 ? &*live.drive8 : nullptr, *record.disk);
        }
        live = std::move(restored);
    }
    session.waiting.reset();  // a medium waiting for BASIC belonged to the state left
    session.frame_number = script.frame_number;
    session.script_cursor = script.script_cursor;
    session.scripts = std::move(script.scripts);
    session.held = std::move(script.held);
    session.ticks = script.ticks;
    // The history restarts from the restored picture, as it starts from the first one.
    session.history = {};
    if (!session.paint_latest()) {
        session.latest.reset();
    }
    return {};
}

std::vector<std::uint8_t> shape() {
    std::vector<std::uint8_t> out;
    Shape io{out};
    Script script;
    script_fields(io, script);
    spectrum::machine::Machine spectrum;
    spectrum.memory.paged = true;  // the layout of either model
    spectrum_fields(io, spectrum);
    const auto c64 = std::make_unique<c64::machine::Machine>();
    c64_fields(io, *c64);
    return out;
}

}  // namespace tovrel::state
