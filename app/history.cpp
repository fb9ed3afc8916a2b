#include "app/history.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovrel::history {

namespace {

// zstd's level. Speed counts more than size here: the differences are mostly
// zeros at any level, and levels 3 down to -20 took the same time within noise
// beside the capture and the XOR, -5 a little less.
constexpr int LEVEL = -5;

// `into` becomes `image` XOR `base`, `base` padded with zeros or cut to
// `image`'s length; applying the same to a difference gives the image back.
// Eight bytes at a time: this runs over the whole image every frame.
void exclusive_or(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& base,
                  std::vector<std::uint8_t>& into) {
    into.resize(image.size());
    const std::size_t common = std::min(image.size(), base.size());
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, image.data() + i, 8);
        std::memcpy(&b, base.data() + i, 8);
        a ^= b;
        std::memcpy(into.data() + i, &a, 8);
    }
    for (; i < common; ++i) {
        into[i] = image[i] ^ base[i];
    }
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(common), image.end(),
              into.begin() + static_cast<std::ptrdiff_t>(common));
}

}  // namespace

void History::FreeC::operator()(ZSTD_CCtx_s* context) const {
    ZSTD_freeCCtx(context);
}

void History::FreeD::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

History::History() : compressor_(ZSTD_createCCtx()), decompressor_(ZSTD_createDCtx()) {}

Packed History::pack(const state::Record& record, const std::vector<std::uint8_t>& image) {
    Packed packed{record.kind, record.bytes.size(), {}, record.tape, record.disk};
    packed_.resize(std::max(packed_.size(), ZSTD_compressBound(image.size())));
    const std::size_t written = ZSTD_compressCCtx(compressor_.get(), packed_.data(), packed_.size(),
                                                  image.data(), image.size(), LEVEL);
    if (!ZSTD_isError(written)) {
        packed.data.assign(packed_.begin(), packed_.begin() + static_cast<std::ptrdiff_t>(written));
    }
    return packed;
}

std::vector<std::uint8_t> History::unpack(const Packed& packed) const {
    std::vector<std::uint8_t> image(packed.size);
    const std::size_t read = ZSTD_decompressDCtx(decompressor_.get(), image.data(), image.size(),
                                                 packed.data.data(), packed.data.size());
    if (ZSTD_isError(read) || read != image.size()) {
        image.assign(packed.size, 0);  // cannot happen with our own frames; restore refuses it
    }
    return image;
}

void History::push(state::Record record) {
    if (groups_.empty() || groups_.back().size() == GROUP) {
        groups_.emplace_back().push_back(pack(record, record.bytes));
    } else {
        exclusive_or(record.bytes, newest_.bytes, scratch_);
        groups_.back().push_back(pack(record, scratch_));
    }
    newest_ = std::move(record);
    ++count_;
    while (count_ - groups_.front().size() >= FRAMES) {
        count_ -= groups_.front().size();
        groups_.pop_front();
    }
}

std::vector<std::uint8_t> History::bytes_at(std::size_t group, std::size_t index) const {
    const std::vector<Packed>& records = groups_[group];
    std::vector<std::uint8_t> image = unpack(records[0]);
    std::vector<std::uint8_t> next;
    for (std::size_t i = 1; i <= index; ++i) {
        exclusive_or(unpack(records[i]), image, next);
        image.swap(next);
    }
    return image;
}

std::optional<state::Record> History::at(std::size_t back) const {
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

void History::drop_newest(std::size_t n) {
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

void History::clear() {
    groups_.clear();
    count_ = 0;
    newest_ = {};
}

std::size_t History::bytes_held() const {
    std::size_t held = newest_.bytes.capacity() + scratch_.capacity() + packed_.capacity();
    for (const auto& group : groups_) {
        for (const Packed& packed : group) {
            held += sizeof(Packed) + packed.data.capacity();
        }
    }
    return held;
}

}  // namespace tovrel::history
