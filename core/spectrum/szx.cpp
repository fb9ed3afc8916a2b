/*
 * Reads an SZX snapshot into a Snapshot, puts one into a machine, and writes a machine out as such
 * a file. parse() takes the model from the file header, then walks the blocks and hands each one
 * it knows to a reader from the BLOCKS table; the readers gather their results in a Reading, and
 * the checks that need the whole file come last. It touches no machine, so a refused file changes
 * nothing, and apply() does the rest. save() goes the other way, and its block writers must keep
 * the byte offsets the readers use.
 */
#include "core/spectrum/szx.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#ifdef TOVREL_ZLIB
#include <zlib.h>
#endif

#include "core/spectrum/machine.hpp"

namespace tovrel::spectrum::szx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

constexpr std::string_view WHAT = "szx snapshot";
constexpr std::string_view MAGIC = "ZXST";
// parse() refuses any other major version; the minor one is written by save() but not checked on
// reading.
constexpr std::uint8_t MAJOR_VERSION = 1;
constexpr std::uint8_t MINOR_VERSION = 5;
constexpr std::size_t PAGE_BYTES = z80snap::RAM_PAGE_SIZE;
// A four-byte id and a 32-bit length, which counts the bytes after this header and not the header
// itself.
constexpr std::size_t BLOCK_HEADER = 8;

// Z80R's flags.
constexpr std::uint8_t EI_LAST = 0x01;
constexpr std::uint8_t HALTED = 0x02;
// Stands for a nonzero `q`: the flag says that there was one, and F supplies its value on reading.
constexpr std::uint8_t FLAGS_SET_LAST = 0x04;
constexpr std::uint16_t PAGE_COMPRESSED = 0x0001;  // RAMP
constexpr std::uint8_t AY_128 = 0x02;              // AY: the 128K's own chip
constexpr std::uint32_t ISSUE_2 = 0x00000001;      // KEYB
constexpr std::uint8_t NO_JOYSTICK = 8;            // KEYB's and JOY's "none"

// The machines by id: which of ours each loads as, or the name it is refused by.
enum class Model : std::uint8_t { Spectrum48, Spectrum128, Other };
struct MachineId {
    Model model;
    std::string_view refusal;  // Unsupported's "what": the id's number follows
};
// Indexed by the machine id in the file, so the order is the format's and no entry may be moved or
// left out. The 17 entries cover ids 0 to 16; parse() refuses a higher id before it indexes.
constexpr MachineId MACHINES[] = {
    {Model::Other, "szx snapshot of a Spectrum 16K, machine"},
    {Model::Spectrum48, ""},
    {Model::Spectrum128, ""},
    {Model::Spectrum128, ""},  // the +2
    {Model::Other, "szx snapshot of a Spectrum +2A, machine"},
    {Model::Other, "szx snapshot of a Spectrum +3, machine"},
    {Model::Other, "szx snapshot of a Spectrum +3e, machine"},
    {Model::Spectrum128, ""},  // the Pentagon 128
    {Model::Other, "szx snapshot of a Timex TC2048, machine"},
    {Model::Other, "szx snapshot of a Timex TC2068, machine"},
    {Model::Other, "szx snapshot of a Scorpion ZS-256, machine"},
    {Model::Other, "szx snapshot of a Spectrum SE, machine"},
    {Model::Other, "szx snapshot of a Timex TS2068, machine"},
    {Model::Other, "szx snapshot of a Pentagon 512, machine"},
    {Model::Other, "szx snapshot of a Pentagon 1024, machine"},
    {Model::Other, "szx snapshot of an NTSC Spectrum 48K, machine"},
    {Model::Other, "szx snapshot of a Spectrum 128Ke, machine"},
};
// The ids save() writes, which must match entries 1 and 2 of MACHINES. A snapshot loaded from a +2
// or a Pentagon is saved again as a plain 128K.
constexpr std::uint8_t ID_48K = 1;
constexpr std::uint8_t ID_128K = 2;

// Our joysticks by the format's number for them (KEYB's and JOY's agree).
constexpr std::pair<io::Joystick, std::uint8_t> JOYSTICKS[] = {
    {io::Joystick::Kempston, 0},
    {io::Joystick::Cursor, 2},
    {io::Joystick::Sinclair1, 3},
    {io::Joystick::Sinclair2, 4},
};

// Nothing for a number that is not in the table, NO_JOYSTICK included, so the readers can tell
// "none of ours" from a real choice.
std::optional<io::Joystick> joystick_of(std::uint8_t number) {
    for (const auto& [joystick, code] : JOYSTICKS) {
        if (code == number) {
            return joystick;
        }
    }
    return std::nullopt;
}

std::uint8_t number_of(io::Joystick joystick) {
    for (const auto& [type, code] : JOYSTICKS) {
        if (type == joystick) {
            return code;
        }
    }
    return NO_JOYSTICK;
}

// Low byte first: 0x34, 0x12 gives 0x1234. Neither this nor dword_at checks bounds; a block's
// smallest size in BLOCKS is what keeps the readers' fixed offsets inside it.
std::uint16_t word_at(Span bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t dword_at(Span bytes, std::size_t at) {
    return word_at(bytes, at) | (static_cast<std::uint32_t>(word_at(bytes, at + 2)) << 16);
}

// The number belongs to the # in the reason, a page, a block or an interrupt mode; reasons without
// a # leave it at 0.
std::unexpected<CoreError> damaged(std::string_view reason, std::uint16_t number = 0) {
    return std::unexpected(CoreError::damaged(WHAT, reason, number));
}

// Z80R: the register pairs as words (low byte first: F before A), then I, R,
// IFF1, IFF2, IM, the T-states into the frame, the interrupt's length, the
// flags and MEMPTR.
using Pair = std::pair<std::uint8_t z80::Z80::*, std::uint8_t z80::Z80::*>;  // low, high
// The order is the file's, and read_z80r and z80r() both walk it, so a change here moves the bytes
// in reading and writing alike. The 8 pairs fill bytes 0 to 15, the 4 words after them bytes 16 to
// 23.
constexpr Pair REGISTER_PAIRS[] = {
    {&z80::Z80::f, &z80::Z80::a},         {&z80::Z80::c, &z80::Z80::b},
    {&z80::Z80::e, &z80::Z80::d},         {&z80::Z80::l, &z80::Z80::h},
    {&z80::Z80::f_alt, &z80::Z80::a_alt}, {&z80::Z80::c_alt, &z80::Z80::b_alt},
    {&z80::Z80::e_alt, &z80::Z80::d_alt}, {&z80::Z80::l_alt, &z80::Z80::h_alt},
};
using Word = std::uint16_t z80::Z80::*;
constexpr Word REGISTER_WORDS[] = {&z80::Z80::ix, &z80::Z80::iy, &z80::Z80::sp, &z80::Z80::pc};
// 24 bytes of pairs and words, 5 for I, R, IFF1, IFF2 and IM, 4 for the T-states, 1 for the
// interrupt's length, 1 for the flags and 2 for MEMPTR.
constexpr std::size_t Z80R_SIZE = 37;

// A page's bytes by the file's page number: the 128K's banks, the 48K's 5, 2
// and 0 (0x4000, 0x8000, 0xC000). Nothing for a page the model has not.
std::optional<std::size_t> slot_of(std::uint8_t page, bool is_128) {
    if (is_128) {
        return page < 8 ? std::optional<std::size_t>(page) : std::nullopt;
    }
    static constexpr std::uint8_t PAGES_48[] = {5, 2, 0};
    // The slot is the position in PAGES_48, so the RAM lies in address order: page 2 is slot 1,
    // bytes 16384 to 32767. Page 1 is not found and gives nothing.
    const auto found = std::ranges::find(PAGES_48, page);
    return found == std::end(PAGES_48)
               ? std::nullopt
               : std::optional<std::size_t>(static_cast<std::size_t>(found - PAGES_48));
}

// The inverse of slot_of, and its PAGES_48 must stay the same list. The slot is not checked: it
// must be below 3 on a 48K.
std::uint8_t page_of(std::size_t slot, bool is_128) {
    static constexpr std::uint8_t PAGES_48[] = {5, 2, 0};
    return is_128 ? static_cast<std::uint8_t>(slot) : PAGES_48[slot];
}

std::expected<void, CoreError> unpack_page(Span data, std::uint8_t page,
                                           std::span<std::uint8_t> out) {
#ifdef TOVREL_ZLIB
    // zlib takes the room available in `length` and leaves the size unpacked there. A page that
    // would overrun `out` makes uncompress fail; one that falls short is caught by comparing the
    // length.
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
        length != out.size()) {
        return damaged("page # does not unpack to 16 KB", page);
    }
    return {};
#else
    (void)data;
    (void)out;
    // Built without zlib, a compressed page is refused by number, while files whose pages are all
    // stored plain still load.
    return std::unexpected(CoreError::unsupported("szx zlib-compressed page", page));
#endif
}

// What the blocks have given so far.
struct Reading {
    Snapshot snapshot;
    // Set by read_z80r; parse() refuses a file that ends without it.
    bool registers = false;
    // One flag for each slot, not for each page number: it catches a page given twice and, at the
    // end, a page never given.
    std::vector<bool> pages;
};

void read_z80r(Reading& reading, Span block) {
    z80::Z80& cpu = reading.snapshot.state.cpu;
    std::size_t at = 0;
    for (const auto& [low, high] : REGISTER_PAIRS) {
        cpu.*low = block[at];
        cpu.*high = block[at + 1];
        at += 2;
    }
    for (const Word word : REGISTER_WORDS) {
        cpu.*word = word_at(block, at);
        at += 2;
    }
    // The loops above have used bytes 0 to 23, and fixed offsets take over from here. Byte 33, the
    // interrupt's length, is skipped because the model's own timing decides it.
    cpu.i = block[24];
    cpu.r = block[25];
    cpu.iff1 = block[26] != 0;
    cpu.iff2 = block[27] != 0;
    // Taken as it stands; parse() refuses a mode above 2 once the blocks are read, and checks the
    // T-state counter below there too.
    cpu.im = block[28];
    reading.snapshot.tstate = dword_at(block, 29);
    const std::uint8_t flags = block[34];
    cpu.ei_pending = (flags & EI_LAST) != 0;
    cpu.halted = (flags & HALTED) != 0;
    cpu.q = (flags & FLAGS_SET_LAST) != 0 ? cpu.f : 0;
    cpu.memptr = word_at(block, 35);
    reading.registers = true;
}

std::expected<void, CoreError> read_ramp(Reading& reading, Span block) {
    z80snap::Snapshot& state = reading.snapshot.state;
    const std::uint8_t page = block[2];
    // The model must be known by now, since it decides which pages exist: page 7 is a bank on a
    // 128K and damage on a 48K.
    const auto slot = slot_of(page, state.is_128);
    if (!slot) {
        return damaged("page # is not one of the machine's", page);
    }
    if (reading.pages[*slot]) {
        return damaged("page # appears twice", page);
    }
    reading.pages[*slot] = true;
    const auto out = std::span(state.ram).subspan(*slot * PAGE_BYTES, PAGE_BYTES);
    const Span data = block.subspan(3);
    if ((word_at(block, 0) & PAGE_COMPRESSED) != 0) {
        return unpack_page(data, page, out);
    }
    // The size in BLOCKS covers only the flags and the page number, so the length of the data is
    // checked here. It must be exact: the copy below writes as many bytes as the block holds.
    if (data.size() != PAGE_BYTES) {
        return damaged("stored page # is not 16 KB", page);
    }
    std::ranges::copy(data, out.begin());
    return {};
}

void read_spcr(Reading& reading, Span block) {
    reading.snapshot.state.border = block[0] & 7;
    // A 48K has no paging port, so whatever the file holds there is replaced by 0.
    reading.snapshot.state.paging = reading.snapshot.state.is_128 ? block[1] : 0;
    // Kept whole; apply() takes the MIC and speaker levels out of it.
    reading.snapshot.fe = block[3];
}

void read_ay(Reading& reading, Span block) {
    z80snap::Snapshot& state = reading.snapshot.state;
    if (state.is_128) {  // a 48K's would be an add-on Tovrel has not
        state.ay_latch = block[1] & 0x0F;
        // After the flags byte and the latch come the registers: 2 + 16 is the 18 bytes BLOCKS
        // asks for.
        std::copy_n(block.begin() + 2, state.ay.size(), state.ay.begin());
    }
}

void read_keyb(Reading& reading, Span block) {
    reading.snapshot.issue_2 = (dword_at(block, 0) & ISSUE_2) != 0;
    if (!reading.snapshot.joystick) {  // JOY, wherever it stands, says more
        reading.snapshot.joystick = joystick_of(block[4]);
    }
}

void read_joy(Reading& reading, Span block) {
    // A number that is not ours leaves the choice KEYB made, if it made one. With the test in
    // read_keyb, this lets JOY win whichever of the two blocks comes first.
    if (const auto joystick = joystick_of(block[4])) {
        reading.snapshot.joystick = joystick;
    }
}

// The blocks read, each with the fewest bytes it holds.
struct Block {
    std::string_view id;
    std::size_t size;
    std::expected<void, CoreError> (*read)(Reading&, Span);
};
// Wraps a reader that cannot fail in the signature Block::read wants, so the table can hold both
// sorts as plain function pointers.
template <void (*Read)(Reading&, Span)>
std::expected<void, CoreError> always(Reading& reading, Span block) {
    Read(reading, block);
    return {};
}
// An id that is not listed is skipped by parse(). The ids padded with zeros give their length
// outright, because a string_view made from the bare literal would end at the first zero and match
// on fewer than four bytes.
constexpr Block BLOCKS[] = {
    {"Z80R", Z80R_SIZE, always<read_z80r>},
    {"SPCR", 8, always<read_spcr>},
    {"RAMP", 3, read_ramp},
    {{"AY\0\0", 4}, 18, always<read_ay>},
    {"KEYB", 5, always<read_keyb>},
    {{"JOY\0", 4}, 6, always<read_joy>},
};

// The caller must know that the id's bytes lie inside the file; parse() checks the sizes before
// both of its calls.
bool id_is(Span file, std::size_t at, std::string_view id) {
    return std::equal(id.begin(), id.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

std::expected<Snapshot, CoreError> parse(Span file) {
    if (file.size() < HEADER_SIZE || !id_is(file, 0, MAGIC)) {
        return std::unexpected(CoreError::unsupported_image(WHAT, file.size()));
    }
    if (file[4] != MAJOR_VERSION) {
        return std::unexpected(CoreError::unsupported("szx version", file[4]));
    }
    const std::uint8_t id = file[6];
    if (id >= std::size(MACHINES)) {
        return std::unexpected(CoreError::unsupported("szx machine", id));
    }
    if (MACHINES[id].model == Model::Other) {
        return std::unexpected(CoreError::unsupported(MACHINES[id].refusal, id));
    }
    Reading reading;
    z80snap::Snapshot& state = reading.snapshot.state;
    state.is_128 = MACHINES[id].model == Model::Spectrum128;
    const std::size_t pages = state.is_128 ? 8 : 3;
    // Sized from the model before any block is read, as read_ramp writes straight into its slot: 3
    // pages are 49152 bytes, 8 are 131072.
    state.ram.assign(pages * PAGE_BYTES, 0);
    reading.pages.assign(pages, false);

    std::uint16_t number = 0;  // counted from 1, for the messages
    for (std::size_t at = HEADER_SIZE; at < file.size();) {
        ++number;
        if (file.size() - at < BLOCK_HEADER) {
            return damaged("block # is cut short in its header", number);
        }
        const std::size_t length = dword_at(file, at + 4);
        // The subtraction cannot wrap, since the check above leaves at least 8 bytes, and no sum
        // can overflow on a huge length. With 20 bytes left, a length of 12 passes and 13 is
        // refused.
        if (length > file.size() - at - BLOCK_HEADER) {
            return damaged("block # runs past the end of the file", number);
        }
        const Span block = file.subspan(at + BLOCK_HEADER, length);
        for (const Block& known : BLOCKS) {
            if (!id_is(file, at, known.id)) {
                continue;
            }
            if (length < known.size) {
                return damaged("block # is shorter than its fields", number);
            }
            if (auto read = known.read(reading, block); !read) {
                return std::unexpected(read.error());
            }
        }
        // Steps over known and unknown blocks alike. The checks above keep `at` from passing the
        // end, so the loop ends exactly there.
        at += BLOCK_HEADER + length;
    }
    if (!reading.registers) {
        return damaged("the registers (Z80R) are missing");
    }
    if (state.cpu.im > 2) {
        return damaged("interrupt mode # does not exist", state.cpu.im);
    }
    const std::uint32_t frame = (state.is_128 ? machine::TIMING_128K : machine::TIMING_48K)
                                    .frame_tstates;
    // The counter runs from 0, so the last value accepted is one below the frame's length.
    if (reading.snapshot.tstate >= frame) {
        return damaged("the T-state counter is past the end of the frame");
    }
    // RAM was filled with zeros at the start, so without this check a missing page would load as
    // an empty one.
    for (std::size_t slot = 0; slot < pages; ++slot) {
        if (!reading.pages[slot]) {
            return damaged("page # is missing", page_of(slot, state.is_128));
        }
    }
    // Moved explicitly: a member of a local is not moved by a plain return, and the whole RAM
    // would be copied.
    return std::move(reading.snapshot);
}

void apply(const Snapshot& snapshot, machine::Machine& machine) {
    z80snap::apply(snapshot.state, machine.cpu, machine.memory, machine.ports);
    // Has to follow z80snap::apply, which is given the processor too; this assignment makes the
    // file's own state the final one.
    machine.cpu = snapshot.state.cpu;  // the file says whether it was halted
    machine.tstate = snapshot.tstate;
    io::Ports& ports = machine.ports;
    // Bit 3 is MIC and bit 4 the speaker: 0x18 sets both, 0x08 MIC alone.
    ports.mic = (snapshot.fe >> 3) & 1;
    ports.speaker = (snapshot.fe >> 4) & 1;
    // A file without KEYB leaves the machine's own keyboard issue in place, and one that names no
    // joystick of ours leaves the joystick too.
    if (snapshot.issue_2) {
        ports.issue_2 = *snapshot.issue_2;
    }
    if (snapshot.joystick) {
        ports.joystick_type = *snapshot.joystick;
    }
}

namespace {

void put_word(Bytes& out, std::uint16_t value) {
    out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

void put_dword(Bytes& out, std::uint32_t value) {
    put_word(out, static_cast<std::uint16_t>(value));
    put_word(out, static_cast<std::uint16_t>(value >> 16));
}

// The id must be four characters, zeros included, or a reader would look for the length in the
// wrong place.
void put_block(Bytes& out, std::string_view id, const Bytes& block) {
    out.insert(out.end(), id.begin(), id.end());
    put_dword(out, static_cast<std::uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

// Writes what read_z80r reads, byte for byte in the same order; the two must be changed together.
Bytes z80r(const machine::Machine& machine) {
    const z80::Z80& cpu = machine.cpu;
    Bytes block;
    for (const auto& [low, high] : REGISTER_PAIRS) {
        block.insert(block.end(), {cpu.*low, cpu.*high});
    }
    for (const Word word : REGISTER_WORDS) {
        put_word(block, cpu.*word);
    }
    block.insert(block.end(), {cpu.i, cpu.r, static_cast<std::uint8_t>(cpu.iff1 ? 1 : 0),
                               static_cast<std::uint8_t>(cpu.iff2 ? 1 : 0), cpu.im});
    put_dword(block, machine.tstate);
    block.push_back(static_cast<std::uint8_t>(machine.timing().interrupt_tstates));
    // Only whether `q` is nonzero is stored. Reading sets it back to F, which the first register
    // pair carries.
    block.push_back(static_cast<std::uint8_t>((cpu.ei_pending ? EI_LAST : 0) |
                                              (cpu.halted ? HALTED : 0) |
                                              (cpu.q != 0 ? FLAGS_SET_LAST : 0)));
    put_word(block, cpu.memptr);
    return block;
}

// A page compressed where zlib makes it shorter (and zlib is there).
Bytes ramp(std::uint8_t page, Span bytes) {
    // The flags word, low byte first and clear for a stored page, then the page number.
    Bytes block{0, 0, page};
#ifdef TOVREL_ZLIB
    // compressBound gives the worst case, so `packed` has room for any result; compress then
    // lowers `length` to the size really used.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    Bytes packed(length);
    // A page that fails to compress, or comes out no shorter, falls through and is stored plain
    // with its flag clear.
    if (compress(packed.data(), &length, bytes.data(), static_cast<uLong>(bytes.size())) == Z_OK &&
        length < bytes.size()) {
        block[0] = PAGE_COMPRESSED;
        block.insert(block.end(), packed.begin(),
                     packed.begin() + static_cast<std::ptrdiff_t>(length));
        return block;
    }
#endif
    block.insert(block.end(), bytes.begin(), bytes.end());
    return block;
}

}  // namespace

Bytes save(const machine::Machine& machine) {
    const io::Ports& ports = machine.ports;
    const bool is_128 = ports.has_128;
    Bytes file(MAGIC.begin(), MAGIC.end());
    file.insert(file.end(), {MAJOR_VERSION, MINOR_VERSION, is_128 ? ID_128K : ID_48K, 0});

    // A 32-byte name padded with zeros and two version words, both 0. parse() has no reader for
    // this block and skips it.
    Bytes creator(32, 0);
    constexpr std::string_view NAME = "Tovrel";
    std::ranges::copy(NAME, creator.begin());
    put_word(creator, 0);
    put_word(creator, 0);
    put_block(file, "CRTR", creator);
    put_block(file, "Z80R", z80r(machine));
    // The byte apply() takes apart: border 2 with MIC high and the speaker low is 2 | 8 = 10.
    const auto fe = static_cast<std::uint8_t>((ports.border & 7) | ((ports.mic & 1) << 3) |
                                              ((ports.speaker & 1) << 4));
    // read_spcr takes the border from byte 0, paging from byte 1 and this port value from byte 3;
    // the others are written as 0.
    put_block(file, "SPCR",
              {static_cast<std::uint8_t>(ports.border & 7),
               z80snap::paging_byte(machine.memory, ports), 0, fe, 0, 0, 0, 0});
    if (is_128) {
        Bytes ay{AY_128, static_cast<std::uint8_t>(ports.ay.latch & 0x0F)};
        ay.insert(ay.end(), ports.ay.regs.begin(), ports.ay.regs.end());
        put_block(file, {"AY\0\0", 4}, ay);
    }
    const std::uint8_t joystick = number_of(ports.joystick_type);
    Bytes keyb;
    put_dword(keyb, ports.issue_2 ? ISSUE_2 : 0);
    // KEYB says "none" for a Kempston and JOY names it. Read back, KEYB then leaves the joystick
    // open and JOY fills it in.
    keyb.push_back(ports.joystick_type == io::Joystick::Kempston ? NO_JOYSTICK : joystick);
    put_block(file, "KEYB", keyb);
    // Four flag bytes come first, so the joystick's number lands on byte 4, where read_joy looks
    // for it.
    put_block(file, {"JOY\0", 4}, {0, 0, 0, 0, joystick, NO_JOYSTICK});
    const Bytes ram = z80snap::ram_of(machine.memory, ports);
    // ram_of must lay the pages out in slot order, as parse() does: a 48K's three go out as pages
    // 5, 2 and 0, a 128K's eight as 0 to 7.
    for (std::size_t slot = 0; slot * PAGE_BYTES < ram.size(); ++slot) {
        put_block(file, "RAMP",
                  ramp(page_of(slot, is_128), std::span(ram).subspan(slot * PAGE_BYTES, PAGE_BYTES)));
    }
    return file;
}

}  // namespace tovrel::spectrum::szx
