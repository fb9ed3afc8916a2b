/*
 * Turns the bytes of a tape image into a list of timed level edges, with a listing of its blocks
 * and a record of those in the ROM's own format. open_tape picks a reader by signature and takes
 * what matches none as TAP; the reader fills one Builder, whose parts then move into the Playback.
 * The Builder's level is the one the next pulse will take, so the append functions share it and
 * depend on the order they are called in. A TZX file is first cut into blocks, then played by
 * walking them as its jumps, calls and loops direct, and listed last, once the edge where each
 * block starts is known.
 */
#include "core/spectrum/tape.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/digest.hpp"
#include "core/spectrum/csw.hpp"
#include "core/spectrum/pzx.hpp"
#include "core/spectrum/ula.hpp"

namespace tovrel::spectrum::tape {
namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// The test subtracts instead of adding, so it cannot wrap itself: with a 0xFFFFFFF0 and b 0x20
// only 0xF is left, and the result stays at the maximum.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return b > U32_MAX - a ? U32_MAX : a + b;
}

CoreError length_error(std::span<const std::uint8_t> data) {
    return CoreError::unsupported_image("tape", data.size());
}

// Number of bits a block of data plays: the last byte may be cut short.
std::size_t bit_count(std::size_t bytes, std::uint8_t bits_last) {
    // Without this, bytes - 1 would wrap round to a huge count.
    if (bytes == 0) {
        return 0;
    }
    // 0, 8 and anything above count as a whole last byte. Three bytes with bits_last 3 play 2 * 8
    // + 3 = 19 bits.
    const std::size_t last = bits_last >= 1 && bits_last <= 7 ? bits_last : 8;
    return (bytes - 1) * 8 + last;
}

// Most significant bit first: bit 10 is in byte 1, shifted down by 7 - 2 = 5. The index is not
// checked here, so callers must keep it inside the data.
bool bit_at(std::span<const std::uint8_t> data, std::size_t bit) {
    return (data[bit / 8] >> (7 - bit % 8) & 1u) != 0;
}

// Absolute levels (direct recording, set signal level): a stretch at the level
// of the last edge lengthens it, so equal neighbours stay one edge.
void hold_level(std::vector<Edge>& edges, std::uint8_t level, std::uint32_t duration) {
    // A stop marker is not lengthened: a stretch after it starts an edge of its own, even at the
    // same level.
    if (!edges.empty() && !edges.back().stop && edges.back().level == level) {
        edges.back().duration = add_saturating(edges.back().duration, duration);
    } else {
        edges.push_back(Edge{duration, level});
    }
}

// The bytes as text, anything but printable ASCII as `stand_in`.
std::string printable(std::span<const std::uint8_t> bytes, char stand_in) {
    std::string out;
    for (const std::uint8_t c : bytes) {
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : stand_in;
    }
    return out;
}

// What an archive info block (0x32) says, each text after its label.
std::string archive_texts(std::span<const std::uint8_t> body) {
    static constexpr std::pair<std::uint8_t, std::string_view> labels[] = {
        {0x00, "Title"},    {0x01, "Publisher"}, {0x02, "Author"}, {0x03, "Year"},
        {0x04, "Language"}, {0x05, "Type"},      {0x06, "Price"},  {0x07, "Loader"},
        {0x08, "Origin"},   {0xFF, "Comment"},
    };
    // Starts at 2 because the body still begins with the block's own length word; the number of
    // texts comes next.
    Scan scan{body, 2};
    std::string out;
    for (std::uint8_t n = scan.u8(); n > 0 && !scan.short_read; --n) {
        const std::uint8_t id = scan.u8();
        const auto text = scan.take(scan.u8());
        const auto label =
            std::ranges::find(labels, id, &std::pair<std::uint8_t, std::string_view>::first);
        // A text that is cut short is dropped, and those read before it are kept. This is for
        // display, so it is no error.
        if (scan.short_read) {
            break;
        }
        out += out.empty() ? "" : ", ";
        // An id outside the table still shows its text, under a general label.
        out += label != std::end(labels) ? std::string(label->second) : "Info";
        out += ": " + printable(text, ' ');
    }
    return out;
}

}  // namespace

// The first byte is the block's flag: below 0x80 it gets the header's pilot, from 0x80 up the data
// one. An empty block has no flag and counts as a header.
std::uint16_t pilot_pulses(std::span<const std::uint8_t> data) {
    return data.empty() || data[0] < 0x80 ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES;
}

std::uint32_t tape_clock(bool is_128) {
    return is_128 ? ula::TIMING_128K.clock : ula::TIMING_48K.clock;
}

Listed listed_data(std::span<const std::uint8_t> data, std::string kind, std::size_t start) {
    Listed listed{std::move(kind), {}, data.size(), start};
    static constexpr std::string_view kinds[] = {"Program", "Number array", "Character array",
                                                 "Bytes"};
    // A ROM header is 19 bytes: flag 0x00, type, ten characters of name, three 16-bit values and a
    // checksum. The test on the type also keeps the index into `kinds` in range.
    if (data.size() == 19 && data[0] == 0x00 && data[1] < 4) {
        std::string name = printable(data.subspan(2, 10), '?');
        // For a name of nothing but spaces the search gives npos, and npos + 1 is 0, so the whole
        // name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        listed.kind = "Header";
        listed.name = std::string(kinds[data[1]]) + ": " + name;
    }
    return listed;
}

namespace {

// ---- TAP ----

std::expected<void, CoreError> read_tap(std::span<const std::uint8_t> data, Builder& builder) {
    // A first pass checks the framing and sizes the list, so a refused file
    // builds nothing and a good one allocates once.
    Scan scan{data};
    std::size_t edges = 0;
    while (!scan.at_end()) {
        const auto block = scan.take(scan.u16());
        if (scan.short_read) {
            return std::unexpected(length_error(data));
        }
        // Pilot, two sync pulses, two pulses for each of a byte's 8 bits, and the pause. A 19-byte
        // header takes 19 * 16 + 3 = 307 edges besides its pilot. This must match what
        // append_standard adds.
        edges += pilot_pulses(block) + 2 + block.size() * 16 + 1;
        if (edges > MAX_EDGES) {
            return std::unexpected(length_error(data));
        }
    }
    builder.edges.reserve(edges);
    // The second pass walks the same bytes, so it needs no check for a short read.
    scan = Scan{data};
    while (!scan.at_end()) {
        const auto block = scan.take(scan.u16());
        // Listed before its edges are added, while the size of the list is still the index of the
        // block's first edge.
        builder.listing.push_back(listed_data(block, "Data", builder.edges.size()));
        append_standard(builder, block, TAP_PAUSE_MS);
    }
    return {};
}

// ---- TZX ----

constexpr std::string_view TZX = "tzx";
// These two equal the IDs of the loop and call blocks, so the error for a nested one names the
// block that could not be played.
constexpr std::uint8_t TZX_NESTED_LOOP = 0x24;
constexpr std::uint8_t TZX_NESTED_CALL = 0x26;

// Each block ID with the kind the browser lists it as, and where its body
// (the bytes after the ID) ends: `fixed` bytes plus a count of `unit` bytes,
// the count read from `width` bytes at `at` (none for width 0).
struct BodyLayout {
    std::uint8_t id;
    std::string_view kind;
    // Includes the count field itself, which lies inside the body.
    std::uint8_t fixed;
    // Counted from the start of the body, not from the ID byte.
    std::uint8_t at = 0;
    std::uint8_t width = 0;
    std::uint8_t unit = 1;
};

// With 3 pulses, a 0x13 block has a body of 1 + 3 * 2 = 7 bytes: the count byte, then two bytes
// for each pulse. index_tzx finds where the next block starts from this table alone, so a wrong
// entry puts every later block out of step.
constexpr BodyLayout TZX_LAYOUTS[] = {
    {0x10, "Data", 4, 2, 2},
    {0x11, "Turbo data", 18, 15, 3},
    {0x12, "Pure tone", 4},
    {0x13, "Pulses", 1, 0, 1, 2},
    {0x14, "Pure data", 10, 7, 3},
    {0x15, "Direct recording", 8, 5, 3},
    {0x18, "CSW recording", 4, 0, 4},
    {0x19, "Generalized data", 4, 0, 4},
    {0x20, "Pause", 2},  // "Stop the tape" for a pause of 0
    {0x21, "Group", 1, 0, 1},
    {0x22, "Group end", 0},
    {0x23, "Jump", 2},
    {0x24, "Loop", 2},
    {0x25, "Loop end", 0},
    {0x26, "Call sequence", 2, 0, 2, 2},
    {0x27, "Return", 0},
    {0x28, "Select block", 2, 0, 2},
    {0x2A, "Stop the tape if in 48K mode", 4, 0, 4},
    {0x2B, "Signal level", 4, 0, 4},
    {0x30, "Text", 1, 0, 1},
    {0x31, "Message", 2, 1, 1},
    {0x32, "Archive info", 2, 0, 2},
    {0x33, "Hardware type", 1, 0, 1, 3},
    {0x34, "Emulation info", 8},
    {0x35, "Custom info", 14, 10, 4},
    {0x40, "Snapshot", 4, 1, 3},
    {0x5A, "Glue", 9},
};

// The body is a view into the file's bytes, which must outlive it. It still holds the block's
// length fields, so readers step over them.
struct TzxBlock {
    std::uint8_t id = 0;
    std::span<const std::uint8_t> body;
};

struct Loop {
    // An index into the edges, not into the blocks: the loop is repeated by copying edges.
    std::size_t start = 0;
    // 0 and 1 both play the loop once.
    std::uint16_t repetitions = 0;
};

// A call sequence being played: the call block, its targets and the entry playing.
struct Call {
    // Kept so that play can go on at the block after the call when the last target has returned.
    std::size_t block = 0;
    std::vector<std::size_t> targets;
    std::size_t entry = 0;
};

struct TzxState {
    Builder& builder;
    std::span<const std::uint8_t> data;
    std::vector<TzxBlock> blocks;
    // Stays empty until the block is reached, which is how read_tzx finds the blocks the flow
    // passed over.
    std::vector<std::optional<std::size_t>> first_edge;  // where each block first plays
    std::vector<std::vector<Choice>> choices;            // each select block's
    std::optional<Loop> loop;
    std::optional<Call> call;
    bool is_128 = false;
    // Not reset between calls of play_from, so the limit holds for the whole tape.
    std::size_t steps = 0;  // blocks played
};

bool starts_with(std::span<const std::uint8_t> data, std::string_view signature) {
    return data.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Checks the signature alone. A file that has it but fails the header checks in read_tzx is
// refused as a TZX and does not fall through to TAP.
bool is_tzx(std::span<const std::uint8_t> data) {
    return data.size() >= 8 && starts_with(data, TZX_SIGNATURE);
}

// Every block's ID and body, in file order.
std::expected<void, CoreError> index_tzx(TzxState& state) {
    const auto data = state.data;
    // The first block follows the 10-byte header.
    Scan scan{data, 10};
    while (!scan.at_end()) {
        const std::uint8_t id = scan.u8();
        const auto layout = std::ranges::find(TZX_LAYOUTS, id, &BodyLayout::id);
        // The length of an unknown block cannot be told, so there is no way to step over it to the
        // next.
        if (layout == std::end(TZX_LAYOUTS)) {
            return std::unexpected(CoreError::unsupported(TZX, id));
        }
        // A second scan peeks at the count without moving the first, because the body taken next
        // must include it. For a 0x10 block whose body starts at 100, the count is read at 102 and
        // the body is 4 + count bytes from 100.
        Scan field{data, scan.position + layout->at};
        const std::size_t count = layout->width != 0 ? field.little(layout->width) : 0;
        const auto body = scan.take(layout->fixed + count * layout->unit);
        if (field.short_read || scan.short_read) {
            return std::unexpected(length_error(data));
        }
        state.blocks.push_back({id, body});
    }
    // One entry for each block, so play_from and play_block can index both lists by block number.
    state.first_edge.resize(state.blocks.size());
    state.choices.resize(state.blocks.size());
    return {};
}

// Repeats the edges since the loop start; checks the size before growing.
bool close_loop(TzxState& state) {
    // A loop end with no loop open does nothing.
    if (!state.loop) {
        return true;
    }
    auto& edges = state.builder.edges;
    const std::size_t start = state.loop->start;
    const std::size_t length = edges.size() - start;
    // The first pass is already in the list, so 3 repetitions need 2 copies.
    const std::size_t copies = state.loop->repetitions > 1 ? state.loop->repetitions - 1u : 0u;
    state.loop.reset();
    // Repeated blocks are played from their edges only.
    auto& blocks = state.builder.blocks;
    // A standard block's record points at edges of the first pass only, so the records that start
    // inside the loop go.
    std::erase_if(blocks, [start](const StandardBlock& block) { return block.start >= start; });
    // Dividing the room left avoids a product that could overflow. It relies on the list being
    // within MAX_EDGES, which read_block checked when the loop was opened and after each block it
    // has read since.
    if (length != 0 && copies > (MAX_EDGES - edges.size()) / length) {
        return false;
    }
    const std::size_t end = edges.size();
    // With 10 edges, a loop from edge 6 and 3 repetitions, the list grows to 18 and edges 6 to 9
    // are copied to 10 and 14. Growing first means no iterator is held across a reallocation.
    edges.resize(end + copies * length);
    for (std::size_t copy = 0; copy < copies; ++copy) {
        std::copy(edges.begin() + start, edges.begin() + end, edges.begin() + end + copy * length);
    }
    return true;
}

void set_level(Builder& builder, std::uint8_t level) {
    // An edge needs a length to exist, so the level is held for one T-state; if the last edge
    // already has that level, it just grows by one.
    hold_level(builder.edges, level, 1);
    builder.level = level ^ 1u;
}

// One symbol of a generalized data block: its flags set the level its first
// pulse starts at (0: the other one, an edge; 1: the same, no edge; 2: low;
// 3: high); its pulses follow, alternating, up to the first of length 0.
// Says how many pulses it played.
std::size_t play_symbol(Builder& builder, std::span<const std::uint8_t> symbol) {
    static constexpr std::uint8_t start_level[] = {0, 1, 0, 1};
    const std::uint8_t flags = symbol[0] & 3u;
    // builder.level is already the opposite of the last edge. Flag 0 takes it as it is and makes
    // an edge; flag 1 turns it back to the last edge's level, so push_level lengthens that edge
    // instead.
    std::uint8_t level =
        flags >= 2 ? start_level[flags] : static_cast<std::uint8_t>(builder.level ^ flags);
    builder.level = level ^ 1u;  // a symbol of no pulses still sets the level it starts with
    std::size_t played = 0;
    // A definition has room for the longest symbol, so a shorter one is padded with a length of 0.
    // One of a single byte has flags and no pulses.
    for (std::size_t at = 1; at + 1 < symbol.size(); at += 2, ++played) {
        const std::uint32_t length = symbol[at] | symbol[at + 1] << 8;
        if (length == 0) {
            break;
        }
        push_level(builder, level, length);
        level ^= 1u;
    }
    return played;
}

// Bits to index an alphabet of `size` symbols: 1 for 2, 8 for 256, 0 for 1.
unsigned symbol_bits(unsigned size) {
    unsigned bits = 0;
    // Rounds up for sizes between powers of two: 5 symbols need 3 bits, since 1 << 2 is only 4.
    while ((1u << bits) < size) {
        ++bits;
    }
    return bits;
}

// The generalized data block (0x19): a pilot and sync part of symbols with
// repeat counts, then a data stream of symbols packed most significant bit
// first, then the pause.
std::expected<void, CoreError> append_generalized(Builder& builder, Scan scan,
                                                  std::span<const std::uint8_t> data) {
    const std::uint16_t pause = scan.u16();
    // The size is stored in one byte, where 0 stands for 256.
    const auto alphabet = [](std::uint8_t size) { return size == 0 ? 256u : size; };
    const std::uint32_t pilot_symbols = scan.u32();
    const std::size_t pilot_pulses_max = scan.u8();
    const unsigned pilot_alphabet = alphabet(scan.u8());
    const std::uint32_t data_symbols = scan.u32();
    const std::size_t data_pulses_max = scan.u8();
    const unsigned data_alphabet = alphabet(scan.u8());
    // A flags byte and a 16-bit length for each possible pulse: with at most 3 pulses, a
    // definition is 7 bytes wide.
    const std::size_t pilot_width = 1 + 2 * pilot_pulses_max;
    const std::size_t data_width = 1 + 2 * data_pulses_max;
    // The table is in the file only if the part has symbols. Taking it regardless would shift all
    // that follows.
    const auto pilot_table = pilot_symbols > 0 ? scan.take(pilot_alphabet * pilot_width)
                                               : std::span<const std::uint8_t>{};
    const auto pilot_stream = scan.take(std::size_t{pilot_symbols} * 3);
    const auto data_table =
        data_symbols > 0 ? scan.take(data_alphabet * data_width) : std::span<const std::uint8_t>{};
    const unsigned bits = symbol_bits(data_alphabet);
    // Rounded up to whole bytes: 10 symbols of 3 bits are 30 bits, so 4 bytes.
    const auto stream = scan.take((std::size_t{data_symbols} * bits + 7) / 8);
    // One check covers all the reads above, because a scan that has run short stays short. Nothing
    // has been played yet.
    if (scan.short_read) {
        return std::unexpected(length_error(data));
    }
    // Symbols and pulses played: a few bytes may repeat a symbol for hours.
    std::size_t work = 0;
    const auto played = [&](std::span<const std::uint8_t> table, std::size_t width,
                            std::size_t symbol) {
        // The extra 1 counts symbols without pulses too, so a long run of them also reaches the
        // limit although it adds no edges.
        work += 1 + play_symbol(builder, table.subspan(symbol * width, width));
        return work <= MAX_EDGES;
    };
    const auto bad_symbol = std::unexpected(
        CoreError::damaged(TZX, "a generalized data block uses a symbol it does not define"));
    for (std::size_t entry = 0; entry < pilot_symbols; ++entry) {
        const std::uint8_t symbol = pilot_stream[entry * 3];
        const std::size_t repeats = pilot_stream[entry * 3 + 1] | pilot_stream[entry * 3 + 2] << 8;
        // Must come before the symbol is played, as its number is used to index the table.
        if (symbol >= pilot_alphabet) {
            return bad_symbol;
        }
        for (std::size_t r = 0; r < repeats; ++r) {
            if (!played(pilot_table, pilot_width, symbol)) {
                return std::unexpected(length_error(data));
            }
        }
    }
    // An alphabet of one symbol needs no bits, so the stream can be empty whatever the count says,
    // and the file's length does not bound it.
    if (data_symbols > MAX_EDGES) {
        return std::unexpected(length_error(data));
    }
    for (std::size_t n = 0; n < data_symbols; ++n) {
        unsigned symbol = 0;
        for (unsigned b = 0; b < bits; ++b) {
            symbol = symbol << 1 | (bit_at(stream, n * bits + b) ? 1u : 0u);
        }
        // Possible when the alphabet is not a power of two: with 5 symbols, the 3 bits can also
        // say 5, 6 or 7.
        if (symbol >= data_alphabet) {
            return bad_symbol;
        }
        if (!played(data_table, data_width, symbol)) {
            return std::unexpected(length_error(data));
        }
    }
    append_gap(builder, pause);
    return {};
}

// The CSW recording block (0x18): pulses counted in samples, then the pause.
std::expected<void, CoreError> append_csw_block(Builder& builder, Scan scan, bool is_128,
                                                std::span<const std::uint8_t> data) {
    const std::uint16_t pause = scan.u16();
    const std::uint32_t rate = scan.u24();
    const std::uint8_t compression = scan.u8();
    // Read only to move past it, so that the scan stands at the recording after these 10 bytes.
    scan.u32();  // pulse count, which the data says anyway
    if (scan.short_read) {
        return std::unexpected(length_error(data));
    }
    if (rate == 0) {
        return std::unexpected(CoreError::damaged(TZX, "a CSW block has a sample rate of 0"));
    }
    csw::Timing timing{tape_clock(is_128), rate};
    if (auto added = csw::append(builder, scan.data.subspan(scan.position), compression, timing,
                                 data.size());
        !added) {
        return added;
    }
    append_gap(builder, pause);
    return {};
}

// Reads one block's fields (its body, read whole) and appends its edges.
std::expected<void, CoreError> read_block(std::uint8_t id, Scan scan, TzxState& state) {
    Builder& builder = state.builder;
    const auto data = state.data;
    switch (id) {
    case 0x10: {
        const std::uint16_t pause = scan.u16();
        append_standard(builder, scan.take(scan.u16()), pause);
        break;
    }
    case 0x11: {
        // Each field goes into a variable of its own because the reads must happen in file order.
        const std::uint16_t pilot = scan.u16();
        const std::uint16_t sync1 = scan.u16();
        const std::uint16_t sync2 = scan.u16();
        const std::uint16_t zero = scan.u16();
        const std::uint16_t one = scan.u16();
        const std::uint16_t pilot_count = scan.u16();
        const std::uint8_t bits_last = scan.u8();
        const std::uint16_t pause = scan.u16();
        const auto bytes = scan.take(scan.u24());
        // A turbo block with the ROM's timings, whole bytes and the usual pilot length gives the
        // same edges either way, but only append_standard also records it as a standard block.
        if (pilot == PILOT_PULSE && sync1 == SYNC1_PULSE && sync2 == SYNC2_PULSE &&
            zero == ZERO_PULSE && one == ONE_PULSE && (bits_last == 0 || bits_last == 8) &&
            pilot_count == pilot_pulses(bytes)) {
            append_standard(builder, bytes, pause);  // the ROM's own format after all
            break;
        }
        append_tone(builder, pilot, pilot_count);
        push_pulse(builder, sync1);
        push_pulse(builder, sync2);
        append_bits(builder, bytes, bits_last, zero, one);
        append_gap(builder, pause);
        break;
    }
    case 0x12: {
        // Read in a statement of its own: C++ does not fix the order in which arguments are
        // evaluated, so two reads in one call could swap pulse and count.
        const std::uint16_t pulse = scan.u16();
        append_tone(builder, pulse, scan.u16());
        break;
    }
    case 0x13: {
        const std::uint8_t count = scan.u8();
        for (unsigned i = 0; i < count; ++i) {
            // A pulse of length 0 adds no edge and does not turn the level.
            push_pulse(builder, scan.u16());
        }
        break;
    }
    case 0x14: {
        const std::uint16_t zero = scan.u16();
        const std::uint16_t one = scan.u16();
        const std::uint8_t bits_last = scan.u8();
        const std::uint16_t pause = scan.u16();
        append_bits(builder, scan.take(scan.u24()), bits_last, zero, one);
        append_gap(builder, pause);
        break;
    }
    case 0x15: {
        const std::uint16_t per_sample = scan.u16();
        const std::uint16_t pause = scan.u16();
        const std::uint8_t bits_last = scan.u8();
        append_direct(builder, scan.take(scan.u24()), bits_last, per_sample);
        append_gap(builder, pause);
        break;
    }
    case 0x18:
    case 0x19: {
        // A scan over the block's own bytes, so that a wrong count inside it cannot read on into
        // the next block.
        const Scan block{scan.take(scan.u32())};
        auto added = id == 0x18 ? append_csw_block(builder, block, state.is_128, data)
                                : append_generalized(builder, block, data);
        if (!added) {
            return added;
        }
        break;
    }
    case 0x20: append_pause(builder, scan.u16()); break;
    case 0x24: {
        const std::uint16_t repetitions = scan.u16();
        // There is room for one open loop, and a second start would lose the first one's place.
        if (state.loop) {
            return std::unexpected(CoreError::unsupported(TZX, TZX_NESTED_LOOP));
        }
        state.loop = Loop{builder.edges.size(), repetitions};
        break;
    }
    case 0x25:
        if (!close_loop(state)) {
            return std::unexpected(length_error(data));
        }
        break;
    case 0x2A:
        // On a 128K the block does nothing; on a 48K the length of 0 makes append_pause add a stop
        // marker.
        if (!state.is_128) {
            append_pause(builder, 0);
        }
        break;
    case 0x2B: {
        const auto body = scan.take(scan.u32());
        set_level(builder, !body.empty() && body[0] != 0 ? 1 : 0);
        break;
    }
    default: break;  // information only
    }
    // The size is checked after each block, so the list may pass the limit by what one block adds
    // before the tape is refused.
    if (scan.short_read || builder.edges.size() > MAX_EDGES) {
        return std::unexpected(length_error(data));
    }
    return {};
}

// The block `offset` blocks away from block `from`; the end of the tape
// (one past the last block) is a place too. Absent outside the tape.
std::optional<std::size_t> relative(const TzxState& state, std::size_t from, std::uint16_t offset) {
    // The offset is signed but read as unsigned: 0xFFFF becomes -1, so from block 5 it leads to
    // block 4. The sum is made in 64 signed bits so that a target before the tape shows as
    // negative.
    const auto target = static_cast<std::int64_t>(from) + static_cast<std::int16_t>(offset);
    if (target < 0 || target > static_cast<std::int64_t>(state.blocks.size())) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(target);
}

// The error carries a 16-bit block number, so a block beyond 65535 is reported as 65535 and not
// wrapped to a low one.
CoreError outside(std::size_t block, std::string_view reason) {
    return CoreError::damaged(TZX, reason,
                              static_cast<std::uint16_t>(std::min<std::size_t>(
                                  block, std::numeric_limits<std::uint16_t>::max())));
}

// Plays block `at` and says which block plays next: the flow blocks (jump,
// call, return) choose it, every other block is followed by the next.
std::expected<std::size_t, CoreError> play_block(TzxState& state, std::size_t at) {
    const TzxBlock& block = state.blocks[at];
    Scan scan{block.body};
    switch (block.id) {
    case 0x23: {
        const std::uint16_t offset = scan.u16();
        const auto target = relative(state, at, offset);
        // An offset of 0 would play the jump itself again and again.
        if (!target || offset == 0) {
            return std::unexpected(outside(at, "block # jumps outside the tape or to itself"));
        }
        return *target;
    }
    case 0x26: {
        if (state.call) {
            return std::unexpected(CoreError::unsupported(TZX, TZX_NESTED_CALL));
        }
        Call call{at, {}, 0};
        for (std::uint16_t n = scan.u16(); n > 0; --n) {
            // Offsets count from the call block, not from the target before.
            const auto target = relative(state, at, scan.u16());
            if (!target) {
                return std::unexpected(outside(at, "block # calls a block outside the tape"));
            }
            call.targets.push_back(*target);
        }
        // With no targets there is nothing to return from, so no call is opened.
        if (call.targets.empty()) {
            return at + 1;
        }
        const std::size_t first = call.targets[0];
        state.call = std::move(call);
        return first;
    }
    case 0x27: {
        if (!state.call) {
            return at + 1;  // a return with no call goes on
        }
        Call& call = *state.call;
        // With targets 7 and 9, the call plays 7, the first return moves on to 9, and the second
        // finds no entry left and goes to the block after the call.
        if (++call.entry < call.targets.size()) {
            return call.targets[call.entry];
        }
        // Copied out before the reset, which destroys the call that `call` refers to.
        const std::size_t after = call.block + 1;
        state.call.reset();
        return after;
    }
    case 0x28: {
        auto& choices = state.choices[at];
        // The block may play more than once, in a call for example, and its choices must not pile
        // up.
        choices.clear();
        scan.u16();
        for (std::uint8_t n = scan.u8(); n > 0; --n) {
            const std::uint16_t offset = scan.u16();
            const auto text = scan.take(scan.u8());
            const auto target = relative(state, at, offset);
            if (scan.short_read) {
                return std::unexpected(length_error(state.data));
            }
            // Stricter than a jump, which may lead to the end of the tape: a choice has to name a
            // block.
            if (!target || *target == state.blocks.size()) {
                return std::unexpected(outside(at, "a choice of block # lies outside the tape"));
            }
            choices.push_back({printable(text, ' '), *target});
        }
        return at + 1;
    }
    default: {
        if (auto read = read_block(block.id, scan, state); !read) {
            return std::unexpected(read.error());
        }
        return at + 1;
    }
    }
}

// Plays the blocks from `first` in the order the flow blocks give, to the
// end of the tape.
std::expected<void, CoreError> play_from(TzxState& state, std::size_t first) {
    // A loop or call left open by an earlier run must not reach into this one.
    state.loop.reset();
    state.call.reset();
    const auto endless =
        std::unexpected(CoreError::damaged(TZX, "its blocks lead round without end"));
    // Where the flow goes depends on the block, the call and the loop being
    // played alone: a flow block reached twice in the same state is a circle.
    std::set<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> flow_states;
    for (std::size_t at = first; at < state.blocks.size();) {
        // Catches what the set below misses: a circle that opens a loop can start it at a later
        // edge each time round, so its state does not repeat.
        if (++state.steps > MAX_EDGES) {
            return endless;
        }
        const std::uint8_t id = state.blocks[at].id;
        // Other blocks lead only to the next one, so a circle has to pass through one of these
        // three.
        if (id == 0x23 || id == 0x26 || id == 0x27) {
            const auto& call = state.call;
            const auto& loop = state.loop;
            // The 1 added to the block and to the loop's start keeps 0 free for "none", so a call
            // from block 0 differs from no call.
            if (!flow_states
                     .emplace(at, call ? call->block + 1 : 0, call ? call->entry : 0,
                              loop ? loop->start + 1 : 0)
                     .second) {
                return endless;
            }
        }
        auto& first_edge = state.first_edge[at];
        // Only the first visit counts; later ones leave the place in the listing alone.
        if (!first_edge) {
            first_edge = state.builder.edges.size();
        }
        const auto next = play_block(state, at);
        if (!next) {
            return std::unexpected(next.error());
        }
        at = *next;
    }
    return {};
}

// A TZX block as listed, from its body (the bytes after its ID), which has
// been read whole.
Listed listed_tzx(std::uint8_t id, std::span<const std::uint8_t> body, std::size_t start) {
    // A start past the end of the body gives an empty view, where subspan alone would be
    // undefined.
    const auto from = [&](std::size_t at) { return body.subspan(std::min(at, body.size())); };
    // The search succeeds because index_tzx refuses a file with an ID that is not in the table.
    const std::string kind(std::ranges::find(TZX_LAYOUTS, id, &BodyLayout::id)->kind);
    switch (id) {
    case 0x10: return listed_data(from(4), kind, start);
    case 0x11: return listed_data(from(18), kind, start);
    case 0x14: return listed_data(from(10), kind, start);
    case 0x15: return {kind, {}, from(8).size(), start};
    // The 4-byte length and the 10 bytes of fields that append_csw_block reads before the
    // recording.
    case 0x18: return {kind, {}, from(14).size(), start};
    case 0x19: return {kind, {}, from(4).size(), start};
    case 0x20: return {(body[0] | body[1]) == 0 ? "Stop the tape" : kind, {}, 0, start};
    case 0x21:
    case 0x30: return {kind, printable(from(1), ' '), 0, start};
    case 0x31: return {kind, printable(from(2), ' '), 0, start};
    case 0x32: return {kind, archive_texts(body), 0, start};
    case 0x35:
        return {kind, printable(body.first(std::min<std::size_t>(10, body.size())), ' '), 0, start};
    default: return {kind, {}, 0, start};
    }
}

std::expected<void, CoreError> read_tzx(std::span<const std::uint8_t> data, bool is_128,
                                        Builder& builder) {
    if (data.size() < 10 || data[7] != 0x1A) {
        return std::unexpected(length_error(data));
    }
    // Only the major version counts; the minor one in the next byte is not looked at.
    if (data[8] != 1) {
        return std::unexpected(CoreError::unsupported(TZX, data[8]));
    }
    TzxState state{builder, data, {}, {}, {}, std::nullopt, std::nullopt, is_128};
    if (auto indexed = index_tzx(state); !indexed) {
        return indexed;
    }
    if (auto played = play_from(state, 0); !played) {
        return played;
    }
    // Blocks the flow never reaches (another choice of a select block, the
    // part a jump passes over) play after a stop marker, from the first of them.
    for (std::size_t at = 0; at < state.blocks.size(); ++at) {
        // A run from an earlier block may have reached this one too, so each run starts at the
        // first block still unplayed.
        if (state.first_edge[at]) {
            continue;
        }
        auto& edges = builder.edges;
        const std::size_t marker = edges.size();
        edges.push_back(Edge{0, 0, true});
        if (auto played = play_from(state, at); !played) {
            return played;
        }
        if (edges.size() == marker + 1) {
            edges.pop_back();  // they play nothing
        }
    }
    for (std::size_t at = 0; at < state.blocks.size(); ++at) {
        const TzxBlock& block = state.blocks[at];
        // Blocks that play nothing may have noted a start just behind a marker that was then taken
        // away, so it is held to the end of the list. The value is there for each block, as the
        // loop above played those still missing.
        const std::size_t start = std::min(*state.first_edge[at], builder.edges.size());
        builder.listing.push_back(listed_tzx(block.id, block.body, start));
        builder.listing.back().choices = std::move(state.choices[at]);
    }
    return {};
}

// ---- CSW ----

std::expected<void, CoreError> read_csw(std::span<const std::uint8_t> data, bool is_128,
                                        Builder& builder) {
    const auto file = csw::read_file(data);
    if (!file) {
        return std::unexpected(file.error());
    }
    // Set before any pulse is added, since the first one plays at this level.
    builder.level = file->level;
    csw::Timing timing{tape_clock(is_128), file->rate};
    builder.listing.push_back({"CSW recording", {}, file->data.size(), 0});
    return csw::append(builder, file->data, file->compression, timing, data.size());
}

}  // namespace

// ---- Scan ----

std::span<const std::uint8_t> Scan::take(std::size_t count) {
    // The position is tested first because index_tzx may start a scan past the end, where the
    // subtraction would wrap. After one short read, each later take gives nothing, so callers can
    // read many fields and check once.
    if (short_read || position > data.size() || count > data.size() - position) {
        short_read = true;
        position = data.size();
        return {};
    }
    const auto bytes = data.subspan(position, count);
    position += count;
    return bytes;
}

// Goes from the last byte to the first: 0x34 0x12 gives 0x12, then 0x1234. A short read gives 0,
// so a caller must look at short_read to tell it from a real 0.
std::uint32_t Scan::little(std::size_t count) {
    const auto bytes = take(count);
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// ---- Builders ----

void push_level(Builder& builder, std::uint8_t level, std::uint64_t length) {
    if (length != 0) {
        hold_level(builder.edges, level,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(length, U32_MAX)));
    }
    builder.level = level ^ 1u;
}

// Takes the level from the builder and turns it, so pulses alternate by themselves. A length of 0
// leaves both the list and the level alone.
void push_pulse(Builder& builder, std::uint32_t length) {
    if (length == 0) {
        return;
    }
    builder.edges.push_back(Edge{length, builder.level});
    builder.level ^= 1u;
}

void append_tone(Builder& builder, std::uint32_t pulse, std::uint16_t count) {
    if (pulse == 0) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        push_pulse(builder, pulse);
    }
}

// A bit is two pulses of equal length, so the level is the same after it as before.
void append_bits(Builder& builder, std::span<const std::uint8_t> data, std::uint8_t bits_last,
                 std::uint32_t zero, std::uint32_t one) {
    const std::size_t bits = bit_count(data.size(), bits_last);
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const std::uint32_t length = bit_at(data, bit) ? one : zero;
        push_pulse(builder, length);
        push_pulse(builder, length);
    }
}

void append_standard(Builder& builder, std::span<const std::uint8_t> data, std::uint16_t pause_ms) {
    auto& edges = builder.edges;
    StandardBlock block;
    block.start = edges.size();
    // True when the last recorded block's pause ended exactly where this one starts, with no other
    // edges between them. Its gap then runs from the end of that block's data.
    const bool follows = !builder.blocks.empty() && builder.blocks.back().after == block.start;
    block.gap_start = follows ? builder.blocks.back().data_end : block.start;
    append_tone(builder, PILOT_PULSE, pilot_pulses(data));
    push_pulse(builder, SYNC1_PULSE);
    push_pulse(builder, SYNC2_PULSE);
    append_bits(builder, data, 8, ZERO_PULSE, ONE_PULSE);
    // Taken between the data and the pause; the closing level below is worked out from the
    // difference to `after`.
    block.data_end = edges.size();
    append_gap(builder, pause_ms);
    block.after = edges.size();
    // An empty block still plays its pilot and sync, but is not recorded.
    if (data.empty()) {
        return;
    }
    // A data block never stops the tape (block 0x20 does): the pause, or the
    // next block at once, plays at the level after the data.
    block.stops = false;
    // If the data ends at 1, the builder's level is 0. A pause plays at 0 and turns it to 1, so it
    // is turned back; with no pause the 0 stands. Both give the level that follows the data.
    block.closing_level = builder.level ^ (block.after > block.data_end ? 1u : 0u);
    block.closes = block.closing_level != edges[block.data_end - 1].level;
    block.bytes.assign(data.begin(), data.end());
    builder.blocks.push_back(std::move(block));
}

// The pause that ends a data block, where 0 means none; in append_pause a 0 stops the tape
// instead.
void append_gap(Builder& builder, std::uint16_t ms) {
    if (ms != 0) {
        push_pulse(builder, ms * TSTATES_PER_MS);
    }
}

void append_pause(Builder& builder, std::uint16_t ms) {
    if (ms == 0) {
        // The marker has no length and leaves the builder's level as it was.
        builder.edges.push_back(Edge{0, 0, true});
        return;
    }
    push_pulse(builder, ms * TSTATES_PER_MS);
}

void append_direct(Builder& builder, std::span<const std::uint8_t> data, std::uint8_t bits_last,
                   std::uint32_t tstates_per_sample) {
    const std::size_t bits = bit_count(data.size(), bits_last);
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const std::uint8_t level = bit_at(data, bit) ? 1 : 0;
        if (tstates_per_sample != 0) {
            // Samples 1, 1, 0 of 79 T-states give two edges, one of 158 at level 1 and one of 79
            // at level 0.
            hold_level(builder.edges, level, tstates_per_sample);
        }
        builder.level = level ^ 1u;
    }
}

std::expected<Playback, CoreError> open_tape(std::span<const std::uint8_t> data, bool is_128) {
    Builder builder;
    const auto read = [&]() -> std::expected<void, CoreError> {
        if (is_tzx(data)) {
            return read_tzx(data, is_128, builder);
        }
        if (starts_with(data, pzx::SIGNATURE)) {
            return pzx::read(data, is_128, builder);
        }
        if (starts_with(data, csw::SIGNATURE)) {
            return read_csw(data, is_128, builder);
        }
        // TAP has no signature, so it comes last; its framing check refuses bytes whose block
        // lengths do not fit.
        return read_tap(data, builder);
    }();
    if (!read) {
        return std::unexpected(read.error());
    }
    Playback playback;
    playback.edges = std::move(builder.edges);
    playback.blocks = std::move(builder.blocks);
    playback.listing = std::move(builder.listing);
    digest::Xxh3 stamp;
    stamp.bytes(data);
    // Part of the fingerprint, so the same file opened for the other model gets a different stamp.
    stamp.byte(is_128 ? 1 : 0);  // TZX block 0x2A plays differently on the two models
    playback.fingerprint = stamp.value();
    return playback;
}

}  // namespace tovrel::spectrum::tape
