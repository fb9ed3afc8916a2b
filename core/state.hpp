// State records: everything that decides what the running machine does next,
// taken from a session and put back into one.
//
// A record is a flat byte image of the mutable state (CPU, memory and ROMs,
// ports and chips, the tape's play position and the deck's flags, the
// recorder, the typed load command's cursor, the frame and tick counters)
// plus the large immutable media, a tape's edges and a disk image, held
// shared: a capture given the previous record reuses its media when they are
// the same, so a run of records keeps one copy of a tape.
//
//   state::Record mark = state::capture(session);
//   state::update(session, latest, note);               // in place, each frame
//   session.on_display_tick();                         // ... runs on
//   if (auto back = state::restore(session, mark); !back) drop(back.error());
//
// Left out: what only shows the state, not decides it: the temporal colour
// history restarts (the restored picture is its first frame), the samples
// not yet taken are dropped, and the session's settings (sixty_hertz, look)
// stay as they are. Nor what can no longer decide anything: a Spectrum never
// leaves the paged memory layout once in it, so only the layout in use is
// recorded and a restored machine has the other as new. Nor what belongs to
// the run rather than the machine: the ending conditions and what a run has
// counted (a restored Spectrum counts its frames afresh); a C64 medium
// waiting for BASIC's prompt is dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/c64/disk.hpp"
#include "core/error.hpp"
#include "core/session.hpp"
#include "core/spectrum/tape.hpp"

namespace tovrel::state {

enum class Kind : std::uint8_t { Spectrum, C64 };

struct Record {
    Kind kind = Kind::Spectrum;
    std::vector<std::uint8_t> bytes;  // the mutable state, field by field
    std::shared_ptr<const spectrum::tape::Playback>
        tape;                                      // edges and blocks; its position is in `bytes`
    std::shared_ptr<const c64::disk::Image> disk;  // drive 8's image
};

// The session's running state. With `previous`, its media are shared when
// the running machine still holds the same tape or disk.
Record capture(const session::Session& session, const Record* previous = nullptr);

// A span of a record's bytes that changed: where it starts, what it held
// (zeros past the record's old end) and what it holds now, of one length.
using Changed = std::function<void(std::size_t offset, std::span<const std::uint8_t> was,
                                   std::span<const std::uint8_t> now)>;

// Brings `record` (empty, or an earlier record of the same run) up to the
// session's running state in place: the same bytes and media as a capture
// given it as `previous`. Each changed span, at most UPDATE_SPAN bytes, goes
// to `changed` first. It reads what it compares and writes only what
// changed, so a record taken every frame costs little more than reading the
// state once.
inline constexpr std::size_t UPDATE_SPAN = 256;
void update(const session::Session& session, Record& record, const Changed& changed = {});

// Puts a record back: the host, the script and the counters as captured,
// then `latest` repainted from them. Refused without change: a record of the
// other machine kind (Unsupported "state" 0x00) and a damaged one (0x01).
std::expected<void, CoreError> restore(session::Session& session, const Record& record);

// What records hold, without the values: each stored scalar's size in
// order, a list's element once. Builds whose records are stored alike give
// the same bytes, whatever their compiler lays the structs out as.
std::vector<std::uint8_t> shape();

}  // namespace tovrel::state
