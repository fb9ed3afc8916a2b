#include "app/rewind.hpp"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace tovrel::rewind {

namespace {

// zstd's settings, measured on a 128K machine whose screen is noise: speed
// counts more than size. Each kind of record has its own context, sized for
// it, so that the small differences start from small, warm tables. A
// difference that would not compress is most likely noise again the next
// frame (a program drawing it, sound sampled into memory), so the next one
// goes at a level that gives up on it quickly; one that compresses brings the
// usual level back.
constexpr int FULL_LEVEL = -5;
constexpr int FULL_HASH_LOG = 12;
constexpr int DIFFERENCE_LEVEL = -5;
constexpr int NOISE_LEVEL = -100;
constexpr int DIFFERENCE_HASH_LOG = 10;

ZSTD_CCtx* compressor(int level, int hash_log) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_hashLog, hash_log);
    return context;
}

// A difference holds only the spans of a record that changed: each as its
// offset (4 bytes), its length (2 bytes, at most state::UPDATE_SPAN) and its
// bytes XOR the old ones, mostly zeros, as a frame changes a few bytes here
// and there. Spans past the old record's end count its missing bytes as zeros.
using Offset = std::uint32_t;
using Length = std::uint16_t;
static_assert(state::UPDATE_SPAN <= 0xFFFF);

// `into` ^= `from`, eight bytes at a time.
void exclusive_or(std::uint8_t* into, const std::uint8_t* from, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, into + i, 8);
        std::memcpy(&b, from + i, 8);
        a ^= b;
        std::memcpy(into + i, &a, 8);
    }
    for (; i < length; ++i) {
        into[i] ^= from[i];
    }
}

// Appends one changed span to a difference.
void note(std::vector<std::uint8_t>& into, std::size_t offset, std::span<const std::uint8_t> was,
          std::span<const std::uint8_t> now) {
    const auto where = static_cast<Offset>(offset);
    const auto length = static_cast<Length>(now.size());
    const std::size_t at = into.size();
    into.resize(at + sizeof where + sizeof length + length);
    std::uint8_t* out = into.data() + at;
    std::memcpy(out, &where, sizeof where);
    std::memcpy(out + sizeof where, &length, sizeof length);
    out += sizeof where + sizeof length;
    std::memcpy(out, now.data(), length);
    exclusive_or(out, was.data(), length);
}

// `into` becomes the difference of `image` to `base`, span by span.
void difference(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& base,
                std::vector<std::uint8_t>& into) {
    into.clear();
    std::array<std::uint8_t, state::UPDATE_SPAN> padded{};
    for (std::size_t start = 0; start < image.size(); start += state::UPDATE_SPAN) {
        const std::size_t length = std::min(state::UPDATE_SPAN, image.size() - start);
        const std::size_t common = start < base.size() ? std::min(length, base.size() - start) : 0;
        const std::span now(image.data() + start, length);
        if (common == length) {
            if (std::memcmp(now.data(), base.data() + start, length) != 0) {
                note(into, start, {base.data() + start, length}, now);
            }
        } else {
            padded.fill(0);
            std::copy_n(base.data() + start, common, padded.begin());
            note(into, start, {padded.data(), length}, now);
        }
    }
}

// `image`, holding the base, becomes the image of `size` bytes the difference
// was taken from. A span out of place ends the reading (never in our own).
void apply(const std::vector<std::uint8_t>& difference, std::size_t size,
           std::vector<std::uint8_t>& image) {
    image.resize(size, 0);
    std::size_t at = 0;
    Offset where = 0;
    Length length = 0;
    while (difference.size() - at >= sizeof where + sizeof length) {
        std::memcpy(&where, difference.data() + at, sizeof where);
        std::memcpy(&length, difference.data() + at + sizeof where, sizeof length);
        at += sizeof where + sizeof length;
        if (where > size || size - where < length || difference.size() - at < length) {
            return;
        }
        exclusive_or(image.data() + where, difference.data() + at, length);
        at += length;
    }
}

}  // namespace

void Frames::FreeC::operator()(ZSTD_CCtx_s* context) const {
    ZSTD_freeCCtx(context);
}

void Frames::FreeD::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

Frames::Frames()
    : full_(compressor(FULL_LEVEL, FULL_HASH_LOG)),
      difference_(compressor(DIFFERENCE_LEVEL, DIFFERENCE_HASH_LOG)),
      decompressor_(ZSTD_createDCtx()) {}

Packed Frames::pack(ZSTD_CCtx_s* compressor, const std::vector<std::uint8_t>& content) {
    Packed packed{newest_.kind, newest_.bytes.size(), content.size(),
                  {},           newest_.tape,         newest_.disk};
    packed_.resize(std::max(packed_.size(), ZSTD_compressBound(content.size())));
    const std::size_t written =
        ZSTD_compress2(compressor, packed_.data(), packed_.size(), content.data(), content.size());
    if (!ZSTD_isError(written)) {
        packed.data.assign(packed_.begin(), packed_.begin() + static_cast<std::ptrdiff_t>(written));
    }
    return packed;
}

std::vector<std::uint8_t> Frames::unpack(const Packed& packed) const {
    std::vector<std::uint8_t> image(packed.content);
    const std::size_t read = ZSTD_decompressDCtx(decompressor_.get(), image.data(), image.size(),
                                                 packed.data.data(), packed.data.size());
    if (ZSTD_isError(read) || read != image.size()) {
        image.assign(packed.content, 0);  // cannot happen with our own frames; restore refuses it
    }
    return image;
}

bool Frames::opens_group() const {
    return groups_.empty() || groups_.back().size() == GROUP;
}

void Frames::take(const session::Session& session) {
    if (opens_group()) {
        state::update(session, newest_);
        keep(pack(full_.get(), newest_.bytes));
    } else {
        scratch_.clear();
        state::update(
            session, newest_,
            [this](std::size_t offset, std::span<const std::uint8_t> was,
                   std::span<const std::uint8_t> now) { note(scratch_, offset, was, now); });
        keep_difference();
    }
}

void Frames::push(state::Record record) {
    const bool full = opens_group();
    if (!full) {
        difference(record.bytes, newest_.bytes, scratch_);
    }
    newest_ = std::move(record);
    if (full) {
        keep(pack(full_.get(), newest_.bytes));
    } else {
        keep_difference();
    }
}

void Frames::keep_difference() {
    Packed packed = pack(difference_.get(), scratch_);
    const bool noise = packed.data.size() * 4 > packed.content * 3;
    ZSTD_CCtx_setParameter(difference_.get(), ZSTD_c_compressionLevel,
                           noise ? NOISE_LEVEL : DIFFERENCE_LEVEL);
    keep(std::move(packed));
}

void Frames::keep(Packed packed) {
    if (opens_group()) {
        groups_.emplace_back();
    }
    groups_.back().push_back(std::move(packed));
    ++count_;
    while (count_ - groups_.front().size() >= FRAMES) {
        count_ -= groups_.front().size();
        groups_.pop_front();
    }
}

std::vector<std::uint8_t> Frames::bytes_at(std::size_t group, std::size_t index) const {
    const std::vector<Packed>& records = groups_[group];
    std::vector<std::uint8_t> image = unpack(records[0]);
    for (std::size_t i = 1; i <= index; ++i) {
        apply(unpack(records[i]), records[i].size, image);
    }
    return image;
}

std::optional<state::Record> Frames::at(std::size_t back) const {
    if (back >= count_) {
        return std::nullopt;
    }
    std::size_t position = count_ - 1 - back;  // from the oldest
    std::size_t group = 0;
    while (position >= groups_[group].size()) {
        position -= groups_[group].size();
        ++group;
    }
    const Packed& packed = groups_[group][position];
    return state::Record{packed.kind, bytes_at(group, position), packed.tape, packed.disk};
}

void Frames::drop_newest(std::size_t n) {
    n = std::min(n, count_);
    count_ -= n;
    while (n > 0) {
        const std::size_t cut = std::min(n, groups_.back().size());
        groups_.back().resize(groups_.back().size() - cut);
        n -= cut;
        if (groups_.back().empty()) {
            groups_.pop_back();
        }
    }
    newest_ = at(0).value_or(state::Record{});
}

void Frames::clear() {
    groups_.clear();
    count_ = 0;
    newest_ = {};
}

std::size_t Frames::bytes_held() const {
    std::size_t held = newest_.bytes.capacity() + scratch_.capacity() + packed_.capacity();
    for (const auto& group : groups_) {
        for (const Packed& packed : group) {
            held += sizeof(Packed) + packed.data.capacity();
        }
    }
    return held;
}

}  // namespace tovrel::rewind
