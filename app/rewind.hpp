// Rewind: the last half minute of state records, kept small for rewinding.
//
// Records go in at the end of every frame. Each group opens with a full
// record; the group's others are differences to the record before: the
// spans that changed, XOR the old bytes (see rewind.cpp). Both kinds are
// zstd-compressed. A record is rebuilt from its group's full record through
// the differences. The oldest group goes only while the rest still holds
// FRAMES records, so at least half a minute stays within reach.
//
//   rewind::Frames frames;
//   frames.take(session);                              // every frame
//   state::restore(session, *frames.at(100));           // two seconds back
//
// Left out: no persistence and no sharing between machines; records of
// either kind may follow one another, the caller clears at a machine change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/state.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace tovrel::rewind {

inline constexpr std::size_t FRAMES = 1500;  // 30 s at 50 frames a second
inline constexpr std::size_t GROUP = 50;     // a full record every second

// One record as held: compressed bytes, a full image or a difference.
struct Packed {
    state::Kind kind = state::Kind::Spectrum;
    std::size_t size = 0;     // of the record's bytes, which may change from frame to frame
    std::size_t content = 0;  // of what was compressed: `size` for a full image
    std::vector<std::uint8_t> data;
    std::shared_ptr<const spectrum::tape::Playback> tape;
    std::shared_ptr<const c64::disk::Image> disk;
};

class Frames {
  public:
    Frames();
    // Takes the session's state as the newest record, brought up to date
    // in place: what the window calls at the end of every frame.
    void take(const session::Session& session);
    // By value: a record handed over is kept as the newest without a copy.
    void push(state::Record record);
    std::size_t size() const { return count_; }
    // The record `back` frames before the newest (0 is the newest); nothing
    // beyond the oldest held.
    std::optional<state::Record> at(std::size_t back) const;
    // Forgets the newest `n` records (all of them when there are fewer).
    void drop_newest(std::size_t n);
    void clear();
    // Memory used by the records held, compressed, and the newest's bytes.
    std::size_t bytes_held() const;

  private:
    struct FreeC {
        void operator()(ZSTD_CCtx_s* context) const;
    };
    struct FreeD {
        void operator()(ZSTD_DCtx_s* context) const;
    };
    std::deque<std::vector<Packed>> groups_;  // oldest first; each opens with a full record
    std::size_t count_ = 0;
    state::Record newest_;                            // its bytes are the next difference's base
    std::vector<std::uint8_t> scratch_;               // the difference being packed
    std::vector<std::uint8_t> packed_;                // zstd's output before it is cut to size
    std::unique_ptr<ZSTD_CCtx_s, FreeC> full_;        // for the full records
    std::unique_ptr<ZSTD_CCtx_s, FreeC> difference_;  // for the rest, set for small inputs
    std::unique_ptr<ZSTD_DCtx_s, FreeD> decompressor_;

    bool opens_group() const;  // the next record is a full one
    // A packed record as the newest; the oldest group goes when it can.
    void keep(Packed packed);
    void keep_difference();  // `scratch_` as the newest's
    // `newest_`, from `content` (its bytes, or its difference to the one
    // before) compressed by `compressor`.
    Packed pack(ZSTD_CCtx_s* compressor, const std::vector<std::uint8_t>& content);
    std::vector<std::uint8_t> unpack(const Packed& packed) const;
    std::vector<std::uint8_t> bytes_at(std::size_t group, std::size_t index) const;
};

}  // namespace tovrel::rewind
