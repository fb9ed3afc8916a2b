/*
 * Reads a CSW tape header and turns the pulse data behind it into levels on a tape::Builder.
 * read_file checks the header and hands back the rate, compression, starting level and data;
 * append then runs the data through Rle, directly or in chunks as zlib unpacks it. Each pulse
 * length passes through one Timing, whose remainder carries over from pulse to pulse, so pulses
 * must be converted once each and in order.
 */
#include "core/spectrum/csw.hpp"

#ifdef TOVREL_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <array>

namespace tovrel::spectrum::csw {
namespace {

constexpr std::string_view WHAT = "csw";

CoreError length_error(std::size_t size) {
    return CoreError::unsupported_image("tape", size);
}

// The RLE byte stream, fed in pieces, as pulses.
struct Rle {
    tape::Builder& builder;
    Timing& timing;
    std::size_t pulses = 0;
    // Kept between feed calls, so a count split across two unpacked chunks still comes together.
    std::uint8_t escape = 0;  // bytes of a 32-bit count still to come
    std::uint32_t count = 0;

    void pulse(std::uint32_t samples) {
        tape::push_level(builder, builder.level, timing.tstates(samples));
        ++pulses;
    }

    // False once past MAX_EDGES pulses.
    bool feed(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) {
            if (escape > 0) {
                // Low byte first: escape runs 4, 3, 2, 1, giving shifts of 0, 8, 16 and 24. The
                // bytes 00 2C 01 00 00 make one pulse of 300 samples.
                count |= std::uint32_t{b} << (8 * (4 - escape));
                if (--escape == 0) {
                    pulse(count);
                }
            } else if (b == 0) {
                escape = 4;
                count = 0;
            } else {
                pulse(b);
            }
            // Tested after each byte, so a small compressed stream that unpacks to a huge one
            // stops soon after the limit.
            if (pulses > tape::MAX_EDGES) {
                return false;
            }
        }
        return true;
    }
};

#ifndef TOVREL_ZLIB
// A build without zlib (the WebAssembly one) cannot unpack Z-RLE.
std::expected<void, CoreError> inflate_into(Rle& /*rle*/, std::span<const std::uint8_t> /*data*/,
                                            std::size_t /*whole_size*/) {
    return std::unexpected(CoreError::unsupported("csw", COMPRESSION_Z_RLE));
}
#else
std::expected<void, CoreError> inflate_into(Rle& rle, std::span<const std::uint8_t> data,
                                            std::size_t whole_size) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::unexpected(CoreError::damaged(WHAT, "the compressed pulses do not unpack"));
    }
    stream.next_in = const_cast<Bytef*>(data.data());
    // zlib's avail_in is a uInt, so the size is capped before the cast.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    std::array<std::uint8_t, 1 << 16> chunk{};
    int status = Z_OK;
    bool within = true;
    while (status == Z_OK && within) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        // Fed before the status is looked at, because the call that returns Z_STREAM_END can also
        // deliver the last bytes.
        within = rle.feed(std::span(chunk).first(produced));
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the stream stops short of its end
        }
    }
    inflateEnd(&stream);
    // Comes before the status test: stopping at the limit can leave status at Z_OK, which would
    // otherwise be reported as damage.
    if (!within) {
        return std::unexpected(length_error(whole_size));
    }
    if (status != Z_STREAM_END) {
        return std::unexpected(CoreError::damaged(WHAT, "the compressed pulses do not unpack"));
    }
    return {};
}
#endif

}  // namespace

std::uint64_t Timing::tstates(std::uint32_t samples) {
    // samples < 2^32 and clock < 2^32, remainder < rate < 2^32: no overflow.
    const std::uint64_t scaled = std::uint64_t{samples} * clock + remainder;
    // Carrying the fraction keeps rounding from adding up over a tape. With a clock of 3500000 and
    // a rate of 44100, three pulses of one sample give 79, 79 and 80 T-states. The rate must not
    // be 0, which read_file refuses.
    remainder = scaled % rate;
    return scaled / rate;
}

std::expected<File, CoreError> read_file(std::span<const std::uint8_t> bytes) {
    tape::Scan scan{bytes, SIGNATURE.size()};
    const std::uint8_t major = scan.u8();
    scan.u8();  // minor
    File file;
    if (major == 1) {
        file.rate = scan.u16();
        file.compression = scan.u8();
        file.level = scan.u8() & 1u;
        scan.take(3);
    } else if (major == 2) {
        file.rate = scan.u32();
        scan.u32();  // pulse count, which the data says anyway
        file.compression = scan.u8();
        file.level = scan.u8() & 1u;
        const std::uint8_t extension = scan.u8();
        scan.take(16);  // the program that wrote it
        scan.take(extension);
    } else if (!scan.short_read) {
        // Reached only if the version byte was really there; a file that ends before it falls
        // through to the length error below.
        return std::unexpected(CoreError::unsupported(WHAT, major));
    }
    // One test covers all the header reads above, which go on after a short read and leave
    // short_read set.
    if (scan.short_read || file.rate == 0) {
        return std::unexpected(length_error(bytes.size()));
    }
    // Z-RLE is accepted only from major version 2.
    if (file.compression != COMPRESSION_RLE &&
        (major == 1 || file.compression != COMPRESSION_Z_RLE)) {
        return std::unexpected(CoreError::unsupported(WHAT, file.compression));
    }
    file.data = bytes.subspan(scan.position);
    return file;
}

std::expected<void, CoreError> append(tape::Builder& builder, std::span<const std::uint8_t> data,
                                      std::uint8_t compression, Timing& timing,
                                      std::size_t whole_size) {
    // Fresh for each call, so the pulse limit counts this block alone. Pulses go straight into the
    // builder and stay there if a later byte fails.
    Rle rle{builder, timing};
    if (compression == COMPRESSION_Z_RLE) {
        if (auto inflated = inflate_into(rle, data, whole_size); !inflated) {
            return inflated;
        }
    } else if (compression != COMPRESSION_RLE) {
        return std::unexpected(CoreError::unsupported(WHAT, compression));
    } else if (!rle.feed(data)) {
        return std::unexpected(length_error(whole_size));
    }
    // Data ending in 00 2C 01 leaves escape at 2: the count was begun but its pulse never pushed.
    if (rle.escape != 0) {
        return std::unexpected(CoreError::damaged(WHAT, "the last pulse's length is cut short"));
    }
    return {};
}

}  // namespace tovrel::spectrum::csw
