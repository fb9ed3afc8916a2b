/*
 * Turns a PZX image into tape edges plus a browser listing, and builds such an image from saved
 * blocks. read cuts the file into blocks and hands each body to one Reader, which appends to the
 * shared builder and remembers for one block whether a ROM pilot or a ROM data block has just gone
 * by. That memory lets a pilot, its data and the pause after it be joined into one standard block.
 * write emits that same sequence, so its output is recognised when read back.
 */
#include "core/spectrum/pzx.hpp"

#include <optional>
#include <string>

namespace tovrel::spectrum::pzx {
namespace {

using tape::Scan;

constexpr std::uint32_t HIGH_BIT = 0x80000000u;

// Reports the size of the whole image, so callers pass the file's data and not a block's body.
CoreError length_error(std::span<const std::uint8_t> data) {
    return CoreError::unsupported_image("tape", data.size());
}

// Packs the first four characters with the first in the low byte, so "PZXT" becomes 0x54585A50.
// The name must have at least four. The last is widened before its shift because a shift by 24
// could overflow a signed int.
std::uint32_t tag_of(std::string_view name) {
    return static_cast<std::uint8_t>(name[0]) | static_cast<std::uint8_t>(name[1]) << 8 |
           static_cast<std::uint8_t>(name[2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3])) << 24;
}

// The first of a body's zero-terminated strings, printable.
std::string first_text(std::span<const std::uint8_t> text) {
    std::string out;
    for (const std::uint8_t c : text) {
        if (c == 0) {
            break;
        }
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    return out;
}

// One run of a PULS block: `count` pulses of `duration`.
struct Run {
    std::uint32_t count = 0;
    std::uint32_t duration = 0;

    friend bool operator==(const Run&, const Run&) = default;
};

// count pulses of one duration at the running level; a zero duration only
// turns the level over (an odd number of times: once). False past MAX_EDGES.
bool play_run(tape::Builder& builder, Run run) {
    // No edge is added here, so the limit needs no check: a count of 3 flips the level, a count of
    // 4 leaves it.
    if (run.duration == 0) {
        builder.level ^= static_cast<std::uint8_t>(run.count & 1u);
        return true;
    }
    // The min keeps the subtraction from wrapping when the list is already past the limit. Testing
    // before the loop means a run is played whole or not at all.
    if (run.count > tape::MAX_EDGES - std::min(builder.edges.size(), tape::MAX_EDGES)) {
        return false;
    }
    for (std::uint32_t i = 0; i < run.count; ++i) {
        tape::push_level(builder, builder.level, run.duration);
    }
    return true;
}

// A PULS block that is the ROM's pilot and sync pulses: its pilot count.
std::optional<std::uint32_t> rom_pilot(const std::vector<Run>& runs) {
    // The match is exact: a pilot split over two runs, or any further pulse in the block, makes it
    // ordinary pulses.
    if (runs.size() == 3 && runs[0].duration == tape::PILOT_PULSE &&
        runs[1] == Run{1, tape::SYNC1_PULSE} && runs[2] == Run{1, tape::SYNC2_PULSE}) {
        return runs[0].count;
    }
    return std::nullopt;
}

// A DATA block's header and contents. zero and one hold the pulse durations played for a 0 bit and
// a 1 bit; bytes is a view into the image, which must outlive it.
struct Data {
    std::uint32_t bits = 0;
    std::uint8_t level = 0;
    std::uint16_t tail = 0;
    std::vector<std::uint16_t> zero, one;
    std::span<const std::uint8_t> bytes;
};

// Data that differs in level, tail, timing or whole-byte length from what the ROM saves is played
// bit by bit instead.
bool rom_data(const Data& d) {
    const std::uint16_t zero = tape::ZERO_PULSE, one = tape::ONE_PULSE;
    return d.bits != 0 && d.bits % 8 == 0 && d.level == 1 && d.tail == 0 &&
           d.zero == std::vector<std::uint16_t>{zero, zero} &&
           d.one == std::vector<std::uint16_t>{one, one};
}

// The pilot of a PULS block just read that could start a ROM block.
struct Pilot {
    std::size_t start = 0;
    std::uint32_t count = 0;
};

struct Reader {
    std::span<const std::uint8_t> data;
    bool is_128 = false;
    tape::Builder& builder;
    std::optional<Pilot> pilot;    // the block before was such a PULS
    bool after_rom_block = false;  // the block before was played as a ROM block
    std::size_t work = 0;          // pulses played, zero durations too

    std::expected<void, CoreError> block(std::uint32_t tag, Scan body, std::size_t start);
    bool pulses(Scan& body);
    bool bits(const Data& d);
};

bool Reader::pulses(Scan& body) {
    std::vector<Run> runs;
    builder.level = 0;
    const std::size_t start = builder.edges.size();
    while (!body.at_end()) {
        Run run{1, body.u16()};
        // Above 0x8000 the word is a repeat count and the duration follows: 0x8003, 100 means
        // three pulses of 100. Exactly 0x8000 is not a count and falls through to the long form
        // below.
        if (run.duration > 0x8000) {
            run.count = run.duration & 0x7FFFu;
            run.duration = body.u16();
        }
        // A long duration spreads over two words, high 15 bits first. One pulse of 65536 is
        // 0x8001, 0x8001, 0x0000: count 1, then 1 << 16 | 0.
        if (run.duration >= 0x8000) {
            run.duration = (run.duration & 0x7FFFu) << 16 | body.u16();
        }
        // The short read is tested first, so a run cut off by the end of the block is not played.
        if (body.short_read || !play_run(builder, run)) {
            return false;
        }
        runs.push_back(run);
    }
    const auto count = rom_pilot(runs);
    // A pilot that merged into an earlier edge plays differently from a ROM block's.
    if (count && builder.edges.size() - start == *count + 2) {
        pilot = Pilot{start, *count};
    }
    return true;
}

bool Reader::bits(const Data& d) {
    builder.level = d.level;
    for (std::uint32_t bit = 0; bit < d.bits; ++bit) {
        // Bits go from the top of each byte down: bit 9 is byte 1 shifted right by 6.
        const bool set = (d.bytes[bit / 8] >> (7 - bit % 8) & 1u) != 0;
        const auto& sequence = set ? d.one : d.zero;
        // The extra 1 charges for bits whose sequence is empty. The total runs on across blocks,
        // so many small ones cannot get round the limit.
        work += sequence.size() + 1;
        if (work > tape::MAX_EDGES || builder.edges.size() > tape::MAX_EDGES) {
            return false;
        }
        for (const std::uint16_t duration : sequence) {
            tape::push_level(builder, builder.level, duration);
        }
    }
    tape::push_level(builder, builder.level, d.tail);
    return true;
}

std::expected<void, CoreError> Reader::block(std::uint32_t tag, Scan body, std::size_t start) {
    auto& listing = builder.listing;
    // Both memories are copied and cleared at once, so they reach only the very next block. A
    // browse point between PULS and DATA, for example, makes the data play as plain pulses.
    const std::optional<Pilot> pilot_before = pilot;
    const bool rom_before = after_rom_block;
    pilot.reset();
    after_rom_block = false;
    if (tag == tag_of("PZXT")) {
        const std::uint8_t major = body.u8();
        body.u8();
        // A body too short to hold the version falls through to the length error at the end.
        if (!body.short_read && major != MAJOR_VERSION) {
            return std::unexpected(CoreError::unsupported("pzx", major));
        }
        listing.push_back(
            {"Archive info", first_text(body.take(body.data.size() - body.position)), 0, start});
    } else if (tag == tag_of("PULS")) {
        listing.push_back({"Pulses", {}, 0, start});
        if (!pulses(body)) {
            return std::unexpected(length_error(data));
        }
    } else if (tag == tag_of("DATA")) {
        Data d;
        const std::uint32_t count = body.u32();
        // The top bit is the starting level and the other 31 are the bit count.
        d.bits = count & ~HIGH_BIT;
        d.level = count & HIGH_BIT ? 1 : 0;
        d.tail = body.u16();
        const std::uint8_t zeros = body.u8();
        const std::uint8_t ones = body.u8();
        for (unsigned i = 0; i < zeros; ++i) {
            d.zero.push_back(body.u16());
        }
        for (unsigned i = 0; i < ones; ++i) {
            d.one.push_back(body.u16());
        }
        // Rounded up to whole bytes: 9 bits take 2.
        d.bytes = body.take((std::size_t{d.bits} + 7) / 8);
        if (body.short_read) {
            return std::unexpected(length_error(data));
        }
        listing.push_back(tape::listed_data(d.bytes, "Data", start));
        // rom_data comes before pilot_pulses, so the bytes are known not to be empty there. The
        // pilot must also have the length the ROM would give these very bytes.
        if (pilot_before && rom_data(d) && pilot_before->count == tape::pilot_pulses(d.bytes)) {
            // The ROM's own block: played the same, and known to its loader.
            builder.edges.resize(pilot_before->start);
            listing.back().start = pilot_before->start;
            builder.level = 0;
            tape::append_standard(builder, d.bytes, 0);
            after_rom_block = true;
        } else if (!bits(d)) {
            return std::unexpected(length_error(data));
        }
    } else if (tag == tag_of("PAUS")) {
        const std::uint32_t value = body.u32();
        listing.push_back({"Pause", {}, 0, start});
        const std::uint8_t level = value & HIGH_BIT ? 1 : 0;
        const std::uint32_t duration = value & ~HIGH_BIT;
        tape::push_level(builder, level, duration);
        // The pause joins the block only if it became one edge of its own, which the size test
        // shows.
        if (rom_before && level == 1 && duration > 0 && builder.edges.size() == start + 1) {
            builder.blocks.back().after = builder.edges.size();  // the pause after its data
        }
    } else if (tag == tag_of("BRWS")) {
        listing.push_back(
            {"Browse point", first_text(body.take(body.data.size() - body.position)), 0, start});
    } else if (tag == tag_of("STOP")) {
        const std::uint16_t flags = body.u16();
        const bool only_48 = flags == 1;
        listing.push_back(
            {only_48 ? "Stop the tape if in 48K mode" : "Stop the tape", {}, 0, start});
        // The entry is listed even when a 128K machine ignores the stop.
        if (!body.short_read && !(only_48 && is_128)) {
            builder.edges.push_back(tape::Edge{0, 0, true});
        }
    } else {
        std::string name;
        for (int i = 0; i < 4; ++i) {
            // Takes the low byte first, the reverse of tag_of, so the letters come out in file
            // order.
            const auto c = static_cast<std::uint8_t>(tag >> (8 * i));
            name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        listing.push_back({"Unknown block", name, 0, start});
    }
    if (body.short_read) {
        return std::unexpected(length_error(data));
    }
    return {};
}

// Writes the low byte first and drops what does not fit: 0x1234 in 2 bytes gives 0x34, 0x12.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_block(std::vector<std::uint8_t>& out, std::string_view tag,
               const std::vector<std::uint8_t>& body) {
    out.insert(out.end(), tag.begin(), tag.end());
    // The length covers the body alone, without the tag and the length field, as read expects.
    put(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::expected<void, CoreError> read(std::span<const std::uint8_t> data, bool is_128,
                                    tape::Builder& builder) {
    Scan scan{data};
    Reader reader{data, is_128, builder};
    if (data.size() < 8 || scan.u32() != tag_of("PZXT")) {
        return std::unexpected(length_error(data));
    }
    // Back to the start, so the header goes through the loop as a block and has its version
    // checked and its text listed.
    scan.position = 0;
    while (!scan.at_end()) {
        const std::uint32_t tag = scan.u32();
        // The body is cut to its stated length, so a block's fields cannot run into the next
        // block. On an error, edges and listing entries already added stay in the builder.
        const auto body = scan.take(scan.u32());
        if (scan.short_read) {
            return std::unexpected(length_error(data));
        }
        if (auto read = reader.block(tag, Scan{body}, builder.edges.size()); !read) {
            return read;
        }
        // Catches what is appended without a check of its own, such as pauses, tails and standard
        // blocks.
        if (builder.edges.size() > tape::MAX_EDGES) {
            return std::unexpected(length_error(data));
        }
    }
    return {};
}

std::vector<std::uint8_t> write(const std::vector<std::vector<std::uint8_t>>& blocks) {
    std::vector<std::uint8_t> out;
    put_block(out, "PZXT", {MAJOR_VERSION, 0});
    for (const auto& block : blocks) {
        std::vector<std::uint8_t> pulses;
        // The count form that Reader::pulses decodes; the pilot duration follows, then each sync
        // pulse as a bare word with an implied count of 1. That gives the three runs rom_pilot
        // looks for.
        put(pulses, 0x8000u | tape::pilot_pulses(block), 2);
        for (const std::uint32_t pulse :
             {tape::PILOT_PULSE, tape::SYNC1_PULSE, tape::SYNC2_PULSE}) {
            put(pulses, pulse, 2);
        }
        put_block(out, "PULS", pulses);
        // After the pilot's odd count of pulses and two sync pulses, data starts high.
        std::vector<std::uint8_t> bits;
        // A 19-byte block has 152 bits, written as 0x80000098: high start level and the count.
        put(bits, static_cast<std::uint32_t>(block.size() * 8) | HIGH_BIT, 4);
        put(bits, 0, 2);  // no tail pulse
        // The lengths of the two sequences that follow, two pulses for a 0 bit and two for a 1
        // bit.
        bits.insert(bits.end(), {2, 2});
        for (const std::uint32_t pulse :
             {tape::ZERO_PULSE, tape::ZERO_PULSE, tape::ONE_PULSE, tape::ONE_PULSE}) {
            put(bits, pulse, 2);
        }
        bits.insert(bits.end(), block.begin(), block.end());
        put_block(out, "DATA", bits);
        std::vector<std::uint8_t> pause;
        // Two pulses per bit leave the level high after the data, so the pause is marked high too;
        // the reader joins only a high pause to the block.
        put(pause, tape::TAP_PAUSE_MS * tape::TSTATES_PER_MS | HIGH_BIT, 4);
        put_block(out, "PAUS", pause);
    }
    return out;
}

}  // namespace tovrel::spectrum::pzx
