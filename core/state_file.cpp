/*
 * Turns a session into a self-contained byte image and back. Saving captures a record, puts a
 * short header before it and the tape or disk after it, and ends with a digest of everything
 * written so far. Loading narrows down in stages: the header must name this build's layout and the
 * running machine's kind, the digest must match, the fields must use up the file exactly, and the
 * result must pass range checks on a copy of the session before that copy replaces the running
 * one. Writer and reader go through the same field templates, so one list fixes the order for
 * both.
 */
#include "core/state_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/digest.hpp"
#include "core/state_io.hpp"

namespace tovrel::state {
namespace {

using namespace io;

constexpr std::array<std::uint8_t, 8> MAGIC = {'T', 'O', 'V', 'R', 'E', 'L', 'S', 'T'};
constexpr std::size_t DIGEST_SIZE = sizeof(std::uint64_t);

// The version and what records hold (state::shape): a build that stores
// them otherwise cannot read this one's files.
std::uint64_t layout() {
    // Worked out once and kept, since shape() builds a whole machine of each kind to list its
    // fields. The key follows the record's fields by itself; the header and the media lists below
    // are not part of shape(), so a change to those needs a new FILE_VERSION.
    static const std::uint64_t key = [] {
        digest::Xxh3 d;
        d.number(FILE_VERSION);
        d.bytes(shape());
        return d.value();
    }();
    return key;
}

CoreError refused(std::string_view reason) {
    return CoreError::damaged("state file", reason);
}

// The header: the magic, the layout's key, the machine kind and the 128K
// flag, each flag a byte of 0 or 1.
constexpr std::size_t HEADER_SIZE = MAGIC.size() + sizeof(std::uint64_t) + 2;

// A byte that must be 0 or 1 (a file's flags are read as bytes: a bool
// holds nothing else).
bool flag(Reader& in) {
    std::uint8_t value = 0;
    plain(in, value);
    // Or-ed in, so an earlier failure stays. A byte of 2 sets failed and returns false; callers
    // must look at failed before they trust the result.
    in.failed = in.failed || value > 1;
    return value == 1;
}

// The media beside the record: what a restore needs of them besides the
// record's own fields.
template <class Io, class Tape>
void tape_fields(Io& io, Tape& tape) {
    // The play position is not here: it travels in the record's bytes. The fingerprint is in both
    // places, and restore refuses the record when the two differ.
    plains(io, tape.edges, tape.blocks, tape.listing, tape.fingerprint);
}

template <class Io, class Disk>
void disk_fields(Io& io, Disk& disk) {
    list(io, disk.sectors);
    list(io, disk.errors);
    plains(io, disk.tracks, disk.fingerprint);
}

// Presence, then the medium's fields; the reader makes a new medium.
template <class Io, class Media, class Fields>
void media(Io& io, std::shared_ptr<const Media>& medium, Fields fields) {
    if constexpr (std::is_same_v<Io, Reader>) {
        // After a bad flag no fields are read. A medium cut short by the end of the file may still
        // be stored here; from_file drops the whole record when failed is set.
        if (flag(io) && !io.failed) {
            Media read;
            fields(read);
            medium = std::make_shared<const Media>(std::move(read));
        }
    } else {
        std::uint8_t present = medium ? 1 : 0;
        plain(io, present);
        if (medium) {
            fields(*medium);
        }
    }
}

// What a restored machine indexes memory with stays inside it: a file is
// outside input, checked beyond its digest.
bool whole(const spectrum::tape::Playback& tape) {
    const std::size_t edges = tape.edges.size();
    // The position may equal the count, meaning the tape has run out: with 100 edges, 100 passes
    // and 101 does not. Each block's marks must also be in order, while a choice names a listing
    // entry and so must stay below the listing's size.
    return tape.index <= edges &&
           std::all_of(tape.blocks.begin(), tape.blocks.end(),
                       [&](const spectrum::tape::StandardBlock& b) {
                           return b.gap_start <= b.start && b.start <= b.data_end &&
                                  b.data_end <= b.after && b.after <= edges;
                       }) &&
           std::all_of(
               tape.listing.begin(), tape.listing.end(), [&](const spectrum::tape::Listed& l) {
                   return l.start <= edges && std::all_of(l.choices.begin(), l.choices.end(),
                                                          [&](const spectrum::tape::Choice& c) {
                                                              return c.block < tape.listing.size();
                                                          });
               });
}

bool whole(const spectrum::machine::Machine& m) {
    using spectrum::memory::BANK_SIZE;
    const auto& memory = m.memory;
    const auto& beam = m.beam;
    // The sizes follow the layout in use: eight RAM banks and two ROMs when paged, three banks
    // when not. The beam's two lists are either both empty or both CELLS long.
    return (memory.paged
                ? memory.ram128.size() == 8 * BANK_SIZE && memory.rom.size() == 2 * BANK_SIZE
                : memory.ram48.size() == 3 * BANK_SIZE) &&
           (beam.bitmap.empty() || beam.bitmap.size() == spectrum::beam::CELLS) &&
           beam.colours.size() == beam.bitmap.size() && beam.cells <= spectrum::beam::CELLS &&
           m.tstate < m.timing().frame_tstates && m.ay_half <= 1 &&
           m.sample_phase < m.timing().clock && (!m.tape || whole(*m.tape));
}

bool whole(const c64::machine::Machine& m) {
    const auto& beam = m.map.beam;
    const auto& disk = m.drive8;
    // Any track count but 35 picks the 40-track size here; counts other than 35 and 40 are turned
    // down in the return below.
    const std::size_t sectors =
        disk && disk->tracks == 35 ? c64::disk::SECTORS_35 : c64::disk::SECTORS_40;
    return (m.map.pixels.empty() ||
            m.map.pixels.size() ==
                static_cast<std::size_t>(c64::vic::VIEW_WIDTH) * c64::vic::VIEW_HEIGHT) &&
           beam.line < c64::vic::FRAME_LINES && beam.cycle >= 1 &&
           beam.cycle <= c64::vic::LINE_CYCLES && beam.vmli <= 40 && beam.vc < 1024 &&
           beam.vcbase < 1024 &&
           // The counters that decide how much work the next step does.
           m.map.sid_cycles <= c64::machine::C64_FRAME_CYCLES &&
           m.map.mains_cycles < c64::board::MAINS_CYCLES && m.map.cia_lag <= c64::board::MAINS_CYCLES &&
           m.map.cia_due <= c64::board::MAINS_CYCLES && m.sample_phase < c64::machine::C64_CLOCK &&
           (!disk || ((disk->tracks == 35 || disk->tracks == 40) &&
                      disk->sectors.size() == sectors * c64::disk::SECTOR_SIZE &&
                      (disk->errors.empty() || disk->errors.size() == sectors)));
}

}  // namespace

std::vector<std::uint8_t> to_file(const session::Session& session) {
    Record record = capture(session);
    const spectrum::machine::Machine* spectrum = session.spectrum();
    std::array<std::uint8_t, 8> magic = MAGIC;
    std::uint64_t key = layout();
    auto kind = static_cast<std::uint8_t>(record.kind);
    // Taken from the live machine, because the record holds the model only inside its bytes, where
    // a reader of the header alone could not find it.
    std::uint8_t model_128 = spectrum != nullptr && spectrum->ports.has_128 ? 1 : 0;

    std::vector<std::uint8_t> file;
    Writer out{file};
    plains(out, magic, key, kind, model_128);
    list(out, record.bytes);
    media(out, record.tape, [&](const auto& tape) { tape_fields(out, tape); });
    media(out, record.disk, [&](const auto& disk) { disk_fields(out, disk); });
    // Summed before it is appended, so it covers header, record and media but not itself.
    std::uint64_t sum = digest::of(file);
    plain(out, sum);
    return file;
}

// Looks at the header alone, without the digest, so a file can be identified without reading it
// all.
std::expected<FileHeader, CoreError> file_header(std::span<const std::uint8_t> file) {
    Reader in{file};
    std::array<std::uint8_t, 8> magic{};
    std::uint64_t key = 0;
    plains(in, magic, key);
    if (in.failed || magic != MAGIC) {
        return std::unexpected(refused("not a Tovrel state"));
    }
    // Compared before anything later is interpreted, so a file from another build gets this
    // message and not "damaged".
    if (key != layout()) {
        return std::unexpected(refused("saved by another version of Tovrel"));
    }
    // flag() maps 1 to the C64, while to_file writes the enum's own value; this keeps the two in
    // step.
    static_assert(static_cast<std::uint8_t>(Kind::C64) == 1);
    FileHeader header;
    header.kind = flag(in) ? Kind::C64 : Kind::Spectrum;
    header.model_128 = flag(in);
    if (in.failed) {
        return std::unexpected(refused("damaged"));
    }
    return header;
}

std::expected<Record, CoreError> from_file(std::span<const std::uint8_t> file, Kind running) {
    auto header = file_header(file);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (header->kind != running) {
        return std::unexpected(refused(header->kind == Kind::C64
                                           ? "it holds a Commodore 64, not a Spectrum"
                                           : "it holds a Spectrum, not a Commodore 64"));
    }
    std::uint64_t sum = 0;
    // The size test must come first, or the subtraction would wrap. The digest is copied out
    // because it can start at any alignment.
    if (file.size() < DIGEST_SIZE ||
        (std::memcpy(&sum, file.data() + file.size() - DIGEST_SIZE, DIGEST_SIZE),
         sum != digest::of(file.first(file.size() - DIGEST_SIZE)))) {
        return std::unexpected(refused("damaged"));
    }
    Reader in{file.first(file.size() - DIGEST_SIZE), HEADER_SIZE};
    Record record;
    record.kind = header->kind;
    list(in, record.bytes);
    media(in, record.tape, [&](auto& tape) { tape_fields(in, tape); });
    media(in, record.disk, [&](auto& disk) { disk_fields(in, disk); });
    // Bytes left over are refused as well as missing ones: the fields must end exactly where the
    // digest begins.
    if (in.failed || in.at != in.in.size()) {
        return std::unexpected(refused("damaged"));
    }
    return record;
}

std::expected<void, CoreError> load_file(session::Session& session,
                                         std::span<const std::uint8_t> file) {
    const Kind running = session.spectrum() != nullptr ? Kind::Spectrum : Kind::C64;
    auto record = from_file(file, running);
    if (!record) {
        return std::unexpected(record.error());
    }
    // Restored aside first: a refused file leaves the running machine as it was.
    auto trial = std::make_unique<session::Session>(session);
    // restore alone would not do on the running session: whole() needs the rebuilt machine with
    // its media attached, and by then the old one would be gone. restore also moves media out of
    // the session it is given, here only the copy's.
    if (auto restored = restore(*trial, *record); !restored) {
        return std::unexpected(refused("damaged"));
    }
    const bool fits =
        trial->spectrum() != nullptr ? whole(*trial->spectrum()) : whole(*trial->c64());
    if (!fits) {
        return std::unexpected(refused("damaged"));
    }
    session = std::move(*trial);
    return {};
}

}  // namespace tovrel::state
