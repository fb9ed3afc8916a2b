/*
 * Saves Spectrum machines as szx snapshots, reads them back and checks that nothing was lost, then
 * does the same with a file put together by hand and with damaged ones. state_of fills a machine
 * with telling values, save turns it into bytes, parse gives a snapshot or an error without being
 * handed a machine, and apply writes the snapshot into one. The damaged files are a good one
 * changed at offsets from block_starts, so they depend on the order in which save writes its
 * blocks. The last test goes through sessions instead: one starts from an SNA, the other from the
 * szx saved from the first, and both must play on alike.
 */
#include "core/spectrum/szx.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/media.hpp"
#include "core/session.hpp"
#include "spectrum_keys.hpp"
#include "tests/core/snapshot_checks.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel::spectrum::szx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using machine::Machine;

// A file that cannot be opened gives an empty vector, not an error.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What varies between the saved states. state_of sets the rest alike each time, except for the
// paging and AY values, which it sets for the 128K only.
struct Case {
    const char* name;
    bool model_128;
    bool noise;  // RAM that zlib cannot shrink: the pages are stored
    bool halted;
    bool ei_pending;
    bool issue_2;
    io::Joystick joystick;
};

// Distinct registers and ports, the RAM in runs or noise.
Machine state_of(const Case& c) {
    Machine m = test::clocked_with({}, c.model_128);
    // The fixed seed gives the same noise, and so the same file, on each run.
    std::mt19937 noise(7);
    // Without noise the value goes up by one every 500 bytes, and each seventh byte is one higher:
    // bytes 500 to 503 hold 1 and byte 504 holds 2. zlib packs this well, yet 16 KB pages still
    // differ from one another, so swapped pages would show.
    for (std::size_t i = 0; i < m.memory.ram128.size(); ++i) {
        m.memory.ram128[i] = c.noise ? static_cast<std::uint8_t>(noise())
                                     : static_cast<std::uint8_t>(i / 500 + (i % 7 == 0));
    }
    // The main and alternate registers all hold different values, and IFF1 differs from IFF2, so
    // two fields swapped in the file cannot go unnoticed. R has its top bit set, which would show
    // if just the lower seven were kept.
    m.cpu = z80::Z80{.pc = 0x8123, .sp = 0xFE00, .ix = 0x1111, .iy = 0x2222, .memptr = 0x4321,
                     .a = 0x12, .f = 0x34, .b = 0x56, .c = 0x78, .d = 0x9A, .e = 0xBC,
                     .h = 0xDE, .l = 0xF0, .a_alt = 1, .f_alt = 2, .b_alt = 3, .c_alt = 4,
                     .d_alt = 5, .e_alt = 6, .h_alt = 7, .l_alt = 8, .i = 0x3F, .r = 0xA5,
                     .im = 2, .iff1 = true, .iff2 = false, .halted = c.halted, .q = 0x34,
                     .ei_pending = c.ei_pending};
    m.tstate = 12345;
    m.ports.border = 5;
    m.ports.mic = 1;
    m.ports.speaker = 1;
    m.ports.issue_2 = c.issue_2;
    m.ports.joystick_type = c.joystick;
    if (c.model_128) {
        m.memory.bank = 6;
        m.memory.rom_select = 1;
        m.memory.screen_bank = 7;
        m.ports.paging_locked = true;
        // Each AY register gets its own value, from 2 for register 0 to 77 for register 15.
        for (std::uint8_t r = 0; r < 16; ++r) {
            m.ports.ay.write_register(r, static_cast<std::uint8_t>(r * 5 + 2));
        }
        m.ports.ay.latch = 11;
    }
    return m;
}

// The 128K is compared bank by bank. The 48K is read through its memory map, so whatever else
// ram128 holds does not count.
Bytes ram_seen(const Machine& m) {
    if (m.ports.has_128) {
        return m.memory.ram128;
    }
    Bytes ram;
    // The counter is wider than 16 bits: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (unsigned address = 0x4000; address < 0x10000; ++address) {
        ram.push_back(m.memory.read(static_cast<std::uint16_t>(address)));
    }
    return ram;
}

TEST(SzxSnapshot, SavedStatesReadBackAsTheMachineWas) {
    const Case cases[] = {
        {"48K, Issue 2, halted, runs", false, false, true, false, true, io::Joystick::Sinclair2},
        {"48K, Issue 3, EI last, noise", false, true, false, true, false, io::Joystick::Kempston},
        {"128K, halted, runs", true, false, true, false, false, io::Joystick::Cursor},
        {"128K, EI last, noise", true, true, false, true, true, io::Joystick::Sinclair1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Machine state = state_of(c);
        const Bytes file = save(state);
        ASSERT_TRUE(std::equal(file.begin(), file.begin() + 4, "ZXST"));
        EXPECT_EQ(file[6], c.model_128 ? 2 : 1);
        // The size of the pages if all are stored: 8 bytes of block header, 2 of flags and 1 page
        // number come before each, which makes 11. For the 48K that is 3 * 16395 = 49185 bytes.
        // Noise must come out above this, as the other blocks add to it, and runs below a quarter.
        const std::size_t raw = (c.model_128 ? 8 : 3) * (11 + memory::BANK_SIZE);
        if (c.noise) {
            EXPECT_GT(file.size(), raw);
        } else {
            EXPECT_LT(file.size(), raw / 4);
        }
        const auto parsed = parse(file);
        ASSERT_TRUE(parsed) << to_string(parsed.error());
        Machine m = test::clocked_with({}, !c.model_128);  // the other model, to be switched
        // Starting from the opposite issue, the check below passes only if apply sets it from the
        // file.
        m.ports.issue_2 = !c.issue_2;
        apply(*parsed, m);
        EXPECT_EQ(m.cpu, state.cpu);
        EXPECT_EQ(m.tstate, state.tstate);
        EXPECT_EQ(ram_seen(m), ram_seen(state));
        EXPECT_EQ(m.ports.has_128, c.model_128);
        EXPECT_EQ(m.ports.border, 5);
        EXPECT_EQ(m.ports.mic, 1);
        EXPECT_EQ(m.ports.speaker, 1);
        EXPECT_EQ(m.ports.issue_2, c.issue_2);
        EXPECT_EQ(m.ports.joystick_type, c.joystick);
        // Compared with the saved state and not a constant, because state_of locks the paging on
        // the 128K only.
        EXPECT_EQ(m.ports.paging_locked, state.ports.paging_locked);
        EXPECT_EQ(m.memory.bank, state.memory.bank);
        EXPECT_EQ(m.memory.rom_select, 1);  // the 128K as saved; the 48K its BASIC
        EXPECT_EQ(m.memory.screen_bank, state.memory.screen_bank);
        EXPECT_EQ(m.ports.ay.regs, state.ports.ay.regs);
        EXPECT_EQ(m.ports.ay.latch, state.ports.ay.latch);
    }
}

// A block of `id` and `body`, as files hold them.
Bytes block(std::string_view id, const Bytes& body) {
    Bytes out(8 + body.size());
    std::copy(id.begin(), id.end(), out.begin());
    const auto size = static_cast<std::uint32_t>(body.size());
    // The size is little-endian and counts the body without these 8 bytes: 37 is written as 25 00
    // 00 00 in hex. It starts at offset 4, so `id` has to be four characters long.
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

// The blocks of a file, by where each starts.
std::vector<std::size_t> block_starts(const Bytes& file) {
    std::vector<std::size_t> starts;
    // Stops when less than a block header is left. The step reads the low three bytes of the size,
    // enough for blocks under 16 MB, and trusts them, so it is meant for whole files.
    for (std::size_t at = HEADER_SIZE; at + 8 <= file.size();) {
        starts.push_back(at);
        at += 8 + (file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16));
    }
    return starts;
}

// Unknown blocks must be stepped over by their size alone: XTRA has five bytes, and the next block
// follows at once with no padding.
TEST(SzxSnapshot, AHandBuiltFileWithBlocksOfOtherIdsReads) {
    // The header, an unknown block, the registers, the three pages stored: no
    // SPCR, KEYB or JOY, so the border is black and the settings' issue stays.
    Bytes file = {'Z', 'X', 'S', 'T', 1, 4, 1, 0};
    const auto add = [&file](const Bytes& more) { file.insert(file.end(), more.begin(), more.end()); };
    add(block("XTRA", {1, 2, 3, 4, 5}));
    // 37 bytes is the full length of the registers' body; one less is refused in the test of
    // damaged files. Fields not set below stay 0.
    Bytes z80r(37, 0);
    z80r[0] = 0x44;   // F
    z80r[1] = 0x99;   // A
    z80r[22] = 0x00;  // PC 0x9000
    z80r[23] = 0x90;
    z80r[28] = 1;     // IM 1
    z80r[34] = 0x02;  // halted
    add(block("Z80R", z80r));
    // Each page is filled with its own number, so one read tells which page landed where: 5 at
    // 0x4000, 2 at 0x8000 and 0 at 0xC000.
    for (const std::uint8_t page : {0, 5, 2}) {
        // Two zero flag bytes mean that the page is stored as it is; the page number follows.
        // resize keeps these three and fills in the rest.
        Bytes ramp = {0, 0, page};
        ramp.resize(3 + memory::BANK_SIZE, page);
        add(block("RAMP", ramp));
    }
    // The length is given because a string_view made from the literal alone would end at its first
    // zero byte and be empty.
    add(block({"\0\0\0\0", 4}, {}));  // an empty block of no name at the end
    const auto parsed = parse(file);
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    Machine m = test::clocked_with({});
    m.ports.issue_2 = true;
    apply(*parsed, m);
    EXPECT_EQ(m.cpu.a, 0x99);
    EXPECT_EQ(m.cpu.f, 0x44);
    EXPECT_EQ(m.cpu.pc, 0x9000);
    EXPECT_EQ(m.cpu.im, 1);
    EXPECT_TRUE(m.cpu.halted);
    EXPECT_EQ(m.memory.read(0x4000), 5);
    EXPECT_EQ(m.memory.read(0x8000), 2);
    EXPECT_EQ(m.memory.read(0xFFFF), 0);
    EXPECT_EQ(m.ports.border, 0);
    EXPECT_TRUE(m.ports.issue_2);
}

TEST(SzxSnapshot, DamagedFilesAndOtherModelsAreRefusedAndChangeNothing) {
    const Case plain{"48K", false, false, false, false, false, io::Joystick::Kempston};
    const Bytes good = save(state_of(plain));
    const std::vector<std::size_t> starts = block_starts(good);
    const std::size_t last = starts.back();  // the third page, 0
    using test::cut;
    using test::with;
    // Repeats the last block at the end. The bytes are copied from `good`, since iterators into
    // `file` itself would not survive its growing.
    const auto again = [&good, last] {
        Bytes file = good;
        file.insert(file.end(), good.begin() + static_cast<std::ptrdiff_t>(last), good.end());
        return file;
    };
    const auto without_registers = [&good, &starts] {
        Bytes file = good;
        const std::size_t at = starts[1];  // after CRTR
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 8 + 37));
        return file;
    };
    // The body of Z80R, behind its 8-byte header. save writes CRTR first, which makes Z80R the
    // second block.
    const std::size_t z80r = starts[1] + 8;
    const auto damaged = [](std::string_view reason, std::uint16_t number = 0) {
        return CoreError::damaged("szx snapshot", reason, number);
    };
    // Errors number blocks from 1, so the last block's number equals the count, and Z80R is block
    // 2 although it is starts[1].
    const std::uint16_t blocks = static_cast<std::uint16_t>(starts.size());
    // In a page block, byte 10 is the page number and the packed data starts at byte 11, so a
    // change at byte 20 hits the data. The T-state counter takes four bytes from offset 29 of
    // Z80R; putting 2 in its third turns 12345 into 2 * 65536 + 12345 = 143417.
    const test::Refusal cases[] = {
        {"shorter than the header", cut(good, 7), CoreError::unsupported_image("szx snapshot", 7)},
        {"not ZXST", with(good, 0, 'Y'),
         CoreError::unsupported_image("szx snapshot", good.size())},
        {"version 2", with(good, 4, 2), CoreError::unsupported("szx version", 2)},
        {"a block header cut short", cut(good, last + 5),
         damaged("block # is cut short in its header", blocks)},
        {"a block past the end", cut(good, good.size() - 1),
         damaged("block # runs past the end of the file", blocks)},
        {"a page twice", again(), damaged("page # appears twice", 0)},
        {"a page missing", cut(good, last), damaged("page # is missing", 0)},
        {"a 128K page in a 48K file", with(good, last + 10, 7),
         damaged("page # is not one of the machine's", 7)},
        {"a compressed page that does not unpack", with(good, last + 20, 0xFF),
         damaged("page # does not unpack to 16 KB", 0)},
        {"no registers", without_registers(), damaged("the registers (Z80R) are missing")},
        {"registers cut short", with(good, starts[1] + 4, 36),
         damaged("block # is shorter than its fields", 2)},
        {"interrupt mode 3", with(good, z80r + 28, 3),
         damaged("interrupt mode # does not exist", 3)},
        {"a T-state past the frame", with(good, z80r + 31, 2),
         damaged("the T-state counter is past the end of the frame")},
        {"a +2A", with(good, 6, 4),
         CoreError::unsupported("szx snapshot of a Spectrum +2A, machine", 4)},
        {"a +3", with(good, 6, 5),
         CoreError::unsupported("szx snapshot of a Spectrum +3, machine", 5)},
        {"a machine id past the known", with(good, 6, 200),
         CoreError::unsupported("szx machine", 200)},
    };
    test::expect_refused_unchanged(media::Kind::Szx, cases, read_file(TOVREL_OPENSE_ROM));
    // Picks the +3 by its position in the table; a case added above it moves the index.
    EXPECT_EQ(to_string(cases[14].error),
              "szx snapshot of a Spectrum +3, machine 0x05 is not supported");
    // Every prefix of a good file is refused.
    for (std::size_t size = 0; size < good.size(); size += 251) {
        EXPECT_FALSE(parse(std::span(good).first(size))) << size;
    }
}

TEST(SzxSnapshot, AProgramPlaysOnFromItsSzxAsFromItsSna) {
    const Bytes rom = read_file(TOVREL_OPENSE_ROM);
    const Bytes sna = test::typed_program_sna(rom);
    ASSERT_FALSE(sna.empty());
    session::Session by_sna = test::started_on(rom);
    session::Session by_szx = test::started_on(rom);
    ASSERT_TRUE(by_sna.load_sna(sna));
    // Taken before by_sna runs any further, so both sessions stand at the same point once the szx
    // is loaded.
    const auto szx = by_sna.snapshot_as(media::Kind::Szx);
    ASSERT_TRUE(szx);
    const auto kind = media::kind_of("game.szx", *szx);
    ASSERT_EQ(kind, media::Kind::Szx);
    // Not const, because load takes it by move; fits has to be asked before that.
    auto opened = media::open(*kind, *szx);
    ASSERT_TRUE(opened) << to_string(opened.error());
    EXPECT_TRUE(media::fits(*opened, by_szx.machine().model()));
    ASSERT_TRUE(media::load(by_szx, std::move(*opened)));
    EXPECT_EQ(by_szx.spectrum()->cpu, by_sna.spectrum()->cpu);
    EXPECT_EQ(by_szx.spectrum()->tstate, by_sna.spectrum()->tstate);
    // Equal registers and clock do not prove that memory and ports are equal too, so both sessions
    // are run on and compared.
    test::expect_play_alike(by_sna, by_szx, 50);
}

}  // namespace
}  // namespace tovrel::spectrum::szx
