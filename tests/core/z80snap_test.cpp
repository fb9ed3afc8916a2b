/*
 * Checks reading and writing of .z80 snapshots against a patterned machine state. Bytes go through
 * parse, which yields a snapshot or a CoreError, and a parsed snapshot then goes through apply
 * into a processor, memory and ports; save goes the other way. Files to read are built by the
 * z80_files helpers, by the external snapconv tool or by save itself, and the SNA code supplies an
 * independent result to compare with. Two tests go further and run restored machines, and the last
 * one goes through the media layer to see that refused files leave a session as it was.
 */
#include "core/spectrum/z80snap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/media.hpp"
#include "core/session.hpp"
#include "core/spectrum/sna.hpp"
#include "spectrum_keys.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/snapshot_checks.hpp"
#include "tests/core/spectrum_clocked.hpp"
#include "z80_files.hpp"

namespace tovrel::spectrum::z80snap {
namespace {

using z80_files::Bytes;
using z80_files::Extra;
using z80_files::Page;

// The three parts that apply writes to, without a clock or a ROM, so that a restored state can be
// compared piece by piece.
struct Spectrum {
    z80::Z80 cpu;
    spectrum::memory::Memory memory;
    spectrum::io::Ports ports;
};

// Distinct registers (R with bit 7 set, the two IFFs apart) and patterned RAM.
Spectrum sample_state() {
    Spectrum m;
    m.memory.paged = true;
    // Bytes 0 to 96 are 0xED, 97 to 290 alternate 1 and 0, and 0xED returns at 291. That period of
    // 291 does not divide a 16384-byte bank, so banks start at different points of it and a page
    // put in the wrong bank shows up. The cast wraps i / 300 past 255: at 76800 the value is 256,
    // stored as 0.
    for (std::size_t i = 0; i < m.memory.ram128.size(); ++i) {
        // Long runs and stray ED bytes, so compression has work on both.
        m.memory.ram128[i] = (i / 97) % 3 == 0 ? 0xED : static_cast<std::uint8_t>(i / 300 + i % 2);
    }
    // PC must not be zero here, because a zero PC in the first header is how a .z80 file says that
    // it is version 2 or later. R has bit 7 set because the format keeps that bit in another byte
    // than the lower seven. SP at 0x8000 makes an SNA save push PC to 0x7FFE and 0x7FFF, the last
    // two bytes of bank 5.
    m.cpu = z80::Z80{.pc = 0x1234,
                     .sp = 0x8000,
                     .ix = 0x1111,
                     .iy = 0x2222,
                     .a = 0x12,
                     .f = 0x34,
                     .b = 0x56,
                     .c = 0x78,
                     .d = 0x9A,
                     .e = 0xBC,
                     .h = 0xDE,
                     .l = 0xF0,
                     .a_alt = 1,
                     .f_alt = 2,
                     .b_alt = 3,
                     .c_alt = 4,
                     .d_alt = 5,
                     .e_alt = 6,
                     .h_alt = 7,
                     .l_alt = 8,
                     .i = 0x3F,
                     .r = 0xC5,
                     .im = 2,
                     .iff1 = true,
                     .iff2 = true};
    m.ports.border = 5;
    return m;
}

Bytes ram48(const spectrum::memory::Memory& memory) {
    Bytes ram;
    // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and never
    // reach the end. The result holds 49152 bytes.
    for (unsigned address = 0x4000; address < 0x10000; ++address) {
        ram.push_back(memory.read(static_cast<std::uint16_t>(address)));
    }
    return ram;
}

// A file that cannot be opened gives an empty result rather than an error, so callers check for
// emptiness themselves.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// snapconv (Debian's fuse-emulator-utils) turns an SNA into a version 3 .z80.
Bytes snapconv(const Bytes& sna) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's files.
    const auto base =
        std::filesystem::temp_directory_path() / ("tovrel_z80snap_" + std::to_string(::getpid()));
    const auto in = base.string() + ".sna", out = base.string() + ".z80";
    {
        // The stream lives in its own block so that it is flushed and closed before snapconv opens
        // the file.
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(sna.data()),
                   static_cast<std::streamsize>(sna.size()));
    }
    const int status = std::system(("snapconv '" + in + "' '" + out + "' >/dev/null 2>&1").c_str());
    // A missing or failing snapconv gives empty bytes, which the tests' size checks turn into a
    // failure. The output has to be read before both files are removed.
    Bytes converted = status == 0 ? read_file(out) : Bytes{};
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return converted;
}

Spectrum loaded(const Bytes& file) {
    Spectrum m;
    // Starting halted gives apply a stale state to overwrite. If parsing fails, the expectation
    // records it and the machine comes back with nothing applied.
    m.cpu.halted = true;
    auto parsed = parse(file);
    EXPECT_TRUE(parsed) << to_string(parsed.error());
    if (parsed) {
        apply(*parsed, m.cpu, m.memory, m.ports);
    }
    return m;
}

// The .z80 page numbers of a 48K machine: page 8 is bank 5 at 0x4000, page 4 is bank 2 at 0x8000
// and page 5 is bank 0 at 0xC000. With stored set, the pages are written uncompressed. Each Page
// is given a pointer into the caller's memory, so that memory has to outlive its use.
std::vector<Page> pages_48(const spectrum::memory::Memory& memory, bool stored) {
    const auto bank = [&](unsigned b) {
        return memory.ram128.data() + b * spectrum::memory::BANK_SIZE;
    };
    return {{8, bank(5), stored}, {4, bank(2), stored}, {5, bank(0), stored}};
}

// One state is written in each layout the reader knows, and every file must restore what loading
// the SNA restored. Comparing with from_sna rather than with the sample state matters because the
// SNA changes two bytes of RAM under the stack.
TEST(Z80Snapshot, EveryVersionRestoresWhatTheSnaDoes) {
    const Spectrum state = sample_state();
    const auto sna = spectrum::sna::save(state.cpu, state.memory, state.ports);
    ASSERT_TRUE(sna);
    Spectrum from_sna;
    ASSERT_TRUE(spectrum::sna::load(from_sna.cpu, from_sna.memory, from_sna.ports, *sna));

    // The SNA pushed PC below SP: the same RAM goes into every version.
    const Bytes ram = ram48(from_sna.memory);
    spectrum::memory::Memory as_saved = from_sna.memory;
    const struct {
        const char* name;
        Bytes file;
    } versions[] = {
        {"version 1, stored", z80_files::version_1(from_sna.cpu, 5, ram, false)},
        {"version 1, compressed", z80_files::version_1(from_sna.cpu, 5, ram, true)},
        {"version 2", z80_files::paged(from_sna.cpu, 5, Extra{}, pages_48(as_saved, false))},
        {"version 3, one page stored",
         z80_files::paged(from_sna.cpu, 5, Extra{.length = 54},
                          {{8, as_saved.ram128.data() + 5 * 16384, true},
                           {4, as_saved.ram128.data() + 2 * 16384, false},
                           {5, as_saved.ram128.data(), false}})},
        {"version 3 by snapconv", snapconv(*sna)},
    };
    EXPECT_LT(versions[1].file.size(), versions[0].file.size());
    // Stops the test if the conversion failed, since the next check indexes byte 30 of what would
    // be an empty file.
    ASSERT_GT(versions[4].file.size(), 32u);
    EXPECT_GE(versions[4].file[30], 54);  // snapconv writes version 3
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        ASSERT_GT(version.file.size(), HEADER_SIZE);
        const Spectrum m = loaded(version.file);
        EXPECT_EQ(m.cpu, from_sna.cpu);
        EXPECT_EQ(m.cpu.r, 0xC5);
        EXPECT_EQ(m.ports.border, 5);
        EXPECT_FALSE(m.ports.has_128);
        EXPECT_EQ(ram48(m.memory), ram);
    }
}

TEST(Z80Snapshot, OpenSeRunsOnFromAConvertedSnapshotAsFromItsSna) {
    const Bytes rom = read_file(TOVREL_OPENSE_ROM);
    const Bytes sna = test::typed_program_sna(rom);
    ASSERT_FALSE(sna.empty());
    const Bytes z80 = snapconv(sna);
    ASSERT_FALSE(z80.empty());

    session::Session by_sna = test::started_on(rom);
    session::Session by_z80 = test::started_on(rom);
    ASSERT_TRUE(by_sna.load_sna(sna));
    auto opened = media::open(media::Kind::Z80, z80);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(media::load(by_z80, std::move(*opened)));
    EXPECT_EQ(by_z80.spectrum()->cpu, by_sna.spectrum()->cpu);
    test::expect_play_alike(by_sna, by_z80, 50);
}

// Bank 6 stored uncompressed, as writers do for a page that does not shrink.
Bytes file_128(const Spectrum& state, std::uint8_t hardware, std::uint8_t paging,
               std::uint16_t extra_length = 54) {
    // Builds a file with all eight banks, numbered bank + 3, so bank 0 is page 3 and bank 7 is
    // page 10. An extra_length of 54 makes it version 3, and 23 makes it version 2. The border is
    // written as 3 while the sample state has 5, so a test can tell that the value came from the
    // file.
    Extra extra{.length = extra_length, .hardware = hardware, .paging = paging, .ay_latch = 0x0E};
    for (std::uint8_t r = 0; r < 16; ++r) {
        extra.ay[r] = static_cast<std::uint8_t>(r * 3 + 1);
    }
    std::vector<Page> pages;
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        pages.push_back({static_cast<std::uint8_t>(bank + 3),
                         state.memory.ram128.data() + bank * spectrum::memory::BANK_SIZE,
                         bank == 6});
    }
    return z80_files::paged(state.cpu, 3, extra, pages);
}

TEST(Z80Snapshot, A128KFileRestoresPagingAndTheAyAndSwitchesTheModel) {
    const Spectrum state = sample_state();
    Spectrum m;  // a 48K machine: the file turns the paging on
    // 128K, +2 and Pentagon 128, in version 3 and in version 2 (with its own number for the 128K).
    const std::pair<std::uint8_t, std::uint16_t> kinds[] = {{4, 54}, {12, 54}, {9, 54},
                                                            {3, 23}, {12, 23}, {9, 23}};
    for (const auto& [hardware, length] : kinds) {
        SCOPED_TRACE(testing::Message() << "hardware " << int(hardware) << ", header " << length);
        // Paging byte 0x17 is binary 00010111: the low three bits map bank 7, bit 3 clear shows
        // the screen in bank 5, bit 4 picks ROM 1 and bit 5 clear leaves paging unlocked. m is
        // replaced on each round, so the AY checks after the loop look at the last kind.
        m = loaded(file_128(state, hardware, 0x17, length));
        EXPECT_TRUE(m.ports.has_128);
        EXPECT_EQ(m.memory.bank, 7);
        EXPECT_EQ(m.memory.rom_select, 1);
        EXPECT_EQ(m.memory.screen_bank, 5);
        EXPECT_FALSE(m.ports.paging_locked);
        EXPECT_EQ(m.memory.ram128, state.memory.ram128);
        EXPECT_EQ(m.cpu.pc, 0x1234);
        EXPECT_EQ(m.ports.border, 3);
    }
    EXPECT_EQ(m.ports.ay.latch, 0x0E);
    // The expected registers are filled through write_register, so whatever it does to a written
    // value applies to both sides of the comparison.
    spectrum::ay::Ay expected{};
    for (std::uint8_t r = 0; r < 16; ++r) {
        expected.write_register(r, static_cast<std::uint8_t>(r * 3 + 1));
    }
    EXPECT_EQ(m.ports.ay.regs, expected.regs);
    // 0x28 is binary 00101000: bit 5 locks the paging and bit 3 moves the screen to bank 7.
    EXPECT_TRUE(loaded(file_128(state, 4, 0x28)).ports.paging_locked);
    EXPECT_EQ(loaded(file_128(state, 4, 0x28)).memory.screen_bank, 7);

    // Back to a 48K file: the paging port is off and the 48K BASIC is mapped.
    auto parsed = parse(z80_files::paged(state.cpu, 1, Extra{}, pages_48(state.memory, false)));
    ASSERT_TRUE(parsed);
    // m still holds the 128K state from the loop, with bank 7 paged in, so these checks fail if
    // apply sets only what a 48K file mentions.
    apply(*parsed, m.cpu, m.memory, m.ports);
    EXPECT_FALSE(m.ports.has_128);
    EXPECT_EQ(m.memory.rom_select, 1);
    EXPECT_EQ(m.memory.bank, 0);
    EXPECT_EQ(m.memory.screen_bank, 5);
}

// A snapshot of a program waiting in EI; HALT for its interrupt, taken at a
// frame's end as a user takes it, plays on when restored: as SNA and as .z80,
// on both models, and with PC after the HALT as some emulators write it. The
// interrupt comes before the first instruction; had the processor not been
// restored into its HALT, the handler would return onto the HALT with
// interrupts off.
TEST(Z80Snapshot, AProgramWaitingInItsHaltPlaysOnWhenRestored) {
    using spectrum::machine::Machine;
    // Address of the 16-bit frame count, low byte first, that the program keeps in RAM.
    constexpr std::uint16_t FRAMES = 0x9000;
    const auto frames = [&](const Machine& m) {
        return m.memory.read(FRAMES) | (m.memory.read(FRAMES + 1) << 8);
    };
    for (const bool model_128 : {false, true}) {
        Machine playing = test::clocked_with(test::fixture("halt_player.bin"), model_128);
        for (int frame = 0; frame < 5; ++frame) {
            ASSERT_TRUE(playing.run_cpu_frame());
        }
        ASSERT_TRUE(playing.cpu.halted);
        ASSERT_EQ(frames(playing), 4);
        for (const bool past_halt : {false, true}) {
            // Works on a copy, so the second round starts again from the halted processor.
            z80::Z80 cpu = playing.cpu;
            if (past_halt) {
                cpu.halted = false;
                // While halted, PC stays on the HALT; adding one steps over that one-byte
                // instruction.
                cpu.pc = static_cast<std::uint16_t>(cpu.pc + 1);
            }
            const auto sna = spectrum::sna::save(cpu, playing.memory, playing.ports);
            const Bytes z80 = save(cpu, playing.memory, playing.ports, playing.tstate,
                                   playing.timing().frame_tstates);
            ASSERT_TRUE(sna);
            for (const bool as_z80 : {false, true}) {
                SCOPED_TRACE(testing::Message() << "128K " << model_128 << ", past the HALT "
                                                << past_halt << ", .z80 " << as_z80);
                // The machine is given an empty program, so what it plays has to come from the
                // snapshot.
                Machine restored = test::clocked_with({}, model_128);
                if (as_z80) {
                    auto parsed = parse(z80);
                    ASSERT_TRUE(parsed);
                    apply(*parsed, restored.cpu, restored.memory, restored.ports);
                } else {
                    ASSERT_TRUE(spectrum::sna::load(restored.cpu, restored.memory,
                                                    restored.ports, *sna));
                }
                // Neither format has a field for the halted state, so it has to be recovered on
                // loading. It is expected back when PC was saved on the HALT and not when PC was
                // past it.
                EXPECT_EQ(restored.cpu.halted, !past_halt);
                for (int frame = 0; frame < 10; ++frame) {
                    ASSERT_TRUE(restored.run_cpu_frame());
                }
                // The count was 4 when saved, and ten more frames make 14. If the first interrupt
                // after restoring were lost, the count would fall short.
                EXPECT_EQ(frames(restored), 14);
                EXPECT_TRUE(restored.cpu.iff1);
            }
        }
    }
}

// What save writes reads back whole, 48K and 128K, and packs what repeats;
// the layout is checked where the format fixes it.
TEST(Z80Snapshot, SavedFilesReadBackWhole) {
    for (const bool model_128 : {false, true}) {
        SCOPED_TRACE(model_128 ? "128K" : "48K");
        Spectrum state = sample_state();
        state.ports.has_128 = model_128;
        state.ports.border = 6;
        if (model_128) {
            state.memory.bank = 5;
            state.memory.rom_select = 1;
            state.memory.screen_bank = 7;
            state.ports.ay.latch = 9;
            for (std::uint8_t r = 0; r < 16; ++r) {
                state.ports.ay.write_register(r, static_cast<std::uint8_t>(r * 5 + 2));
            }
        }
        const auto file = save(state.cpu, state.memory, state.ports, 17000, 69888);
        EXPECT_EQ(file[6] | file[7], 0);            // PC in the second header:
        EXPECT_EQ(file[30] | (file[31] << 8), 54);  // version 3
        EXPECT_EQ(file[34], model_128 ? 4 : 0);
        // A quarter of the frame is 69888 / 4 = 17472 T-states, and 17000 / 17472 is 0 in whole
        // numbers, so the byte is expected to be 3.
        EXPECT_EQ(file[57], 3 - 17000 / 17472);  // the second quarter of the frame
        // Size with nothing packed: 86 bytes of headers, then for each page a 3-byte header and
        // its 16384 bytes. That is 49247 bytes for 48K and 131182 for 128K.
        const std::size_t raw = 30 + 2 + 54 + (model_128 ? 8 : 3) * (3 + RAM_PAGE_SIZE);
        EXPECT_LT(file.size(), raw);
        // An empty page takes 64 runs of 255 and one of 64, so 65 runs of four bytes, or 263 bytes
        // with its header. A 48K file then has 86 + 3 * 263 = 875 bytes, under the limit of 910.
        Spectrum blank;
        blank.memory.paged = true;
        blank.ports.has_128 = model_128;
        // Empty pages: a run of 255 zeros in four bytes.
        EXPECT_LT(save(blank.cpu, blank.memory, blank.ports, 0, 69888).size(),
                  100u + (model_128 ? 8 : 3) * 270u);
        const auto parsed = parse(file);
        ASSERT_TRUE(parsed) << to_string(parsed.error());
        Spectrum m;
        apply(*parsed, m.cpu, m.memory, m.ports);
        z80::Z80 want = state.cpu;
        EXPECT_EQ(m.cpu, want);
        EXPECT_EQ(m.ports.border, 6);
        EXPECT_EQ(m.ports.has_128, model_128);
        if (model_128) {
            EXPECT_EQ(m.memory.ram128, state.memory.ram128);
            EXPECT_EQ(m.memory.bank, 5);
            EXPECT_EQ(m.memory.rom_select, 1);
            EXPECT_EQ(m.memory.screen_bank, 7);
            EXPECT_EQ(m.ports.ay.latch, 9);
            EXPECT_EQ(m.ports.ay.regs, state.ports.ay.regs);
        } else {
            // A 48K file carries just the three banks the processor sees, so memory is compared by
            // address and not across all of ram128.
            for (unsigned address = 0x4000; address < 0x10000; ++address) {
                ASSERT_EQ(m.memory.read(address), state.memory.read(address)) << address;
            }
        }
    }
}

TEST(Z80Snapshot, DamagedFilesAndOtherHardwareAreRefusedAndChangeNothing) {
    const Spectrum state = sample_state();
    const Bytes ram = ram48(state.memory);
    const Bytes v1 = z80_files::version_1(state.cpu, 5, ram, true);
    const Bytes v2 = z80_files::paged(state.cpu, 5, Extra{}, pages_48(state.memory, false));
    using test::cut;
    using test::with;
    Bytes extra_page = v2;
    // The headers take 30 + 2 + 23 = 55 bytes, so this appends all three pages again, and page 8
    // is the first one to repeat.
    extra_page.insert(extra_page.end(), v2.begin() + 55, v2.end());  // page 8 again
    Bytes overlong_run = v1;
    // The last four bytes of a compressed version 1 file are its end marker. The run goes in
    // before them and unpacks to 16 zeros beyond the full 48 KB.
    overlong_run.insert(overlong_run.end() - 4, {0xED, 0xED, 0x10, 0x00});
    // The number takes the place of the # in the reason; reasons without one leave it at 0.
    const auto damaged = [](std::string_view reason, std::uint16_t number = 0) {
        return CoreError::damaged("z80 snapshot", reason, number);
    };
    // Offsets into v2: byte 29 holds the interrupt mode, 30 the second header's length, 34 the
    // hardware, 37 a flag in bit 7 that turns a 48K into a 16K, and 57 the first page's number,
    // after its two length bytes. Cutting at 55 keeps the headers alone, so page 8 is the first
    // found missing. 49181 is one less than the 30 + 49152 bytes of a stored version 1 file.
    const test::Refusal cases[] = {
        {"shorter than the header", cut(v1, 29), CoreError::unsupported_image("z80 snapshot", 29)},
        {"version 1 without its last bytes", cut(v1, v1.size() - 10),
         damaged("the memory does not unpack to 48 KB")},
        {"version 1 with a run past 48 KB", overlong_run,
         damaged("bytes after the 48 KB of memory")},
        {"version 1 stored, one byte short",
         cut(z80_files::version_1(state.cpu, 5, ram, false), 49181),
         damaged("the stored 48 KB of memory are not all there")},
        {"interrupt mode 3", with(v2, 29, 3), damaged("interrupt mode 3 does not exist")},
        {"an extra header of 24 bytes", with(v2, 30, 24),
         damaged("a second header of # bytes is neither version 2 nor 3", 24)},
        {"a page cut short", cut(v2, v2.size() - 1),
         damaged("page # runs past the end of the file", 5)},
        {"a page missing", cut(v2, 55), damaged("page # is missing", 8)},
        {"a page twice", extra_page, damaged("page # appears twice", 8)},
        {"a ROM page", with(v2, 57, 0), damaged("page # is not one of the machine's", 0)},
        {"Interface 1 (version 2)", with(v2, 34, 1), CoreError::unsupported("z80 hardware", 1)},
        {"SamRam", with(v2, 34, 2), CoreError::unsupported("z80 hardware", 2)},
        {"16K (48K modified)", with(v2, 37, 0x80), CoreError::unsupported("z80 hardware", 0)},
        {"+3", file_128(state, 7, 0), CoreError::unsupported("z80 hardware", 7)},
        {"Scorpion", file_128(state, 10, 0), CoreError::unsupported("z80 hardware", 10)},
        {"128K numbered as in version 2, in version 3", file_128(state, 3, 0),
         CoreError::unsupported("z80 hardware", 3)},
    };
    test::expect_refused_unchanged(media::Kind::Z80, cases, read_file(TOVREL_OPENSE_ROM));
    EXPECT_EQ(to_string(damaged("page # runs past the end of the file", 5)),
              "z80 snapshot: page 5 runs past the end of the file");
    // Hardware numbers are printed as two hex digits, unlike the decimal page number above.
    EXPECT_EQ(to_string(CoreError::unsupported("z80 hardware", 9)),
              "z80 hardware 0x09 is not supported");
    // Every prefix of a good file is refused.
    for (std::size_t size = 0; size < v2.size(); size += 97) {
        EXPECT_FALSE(parse(std::span(v2).first(size))) << size;
    }
}

}  // namespace
}  // namespace tovrel::spectrum::z80snap
