// The Z80 and 6502 disassemblers: every opcode's length against the processor
// that runs it, the ignored prefixes against what the Z80 does with them, and a
// round trip through pasmo and ca65 of the fixtures that list the opcodes.
#include "core/c64/disassemble.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/c64/cpu.hpp"
#include "core/symbols.hpp"
#include "core/z80/disassemble.hpp"
#include "core/z80/z80.hpp"
#include "tests/core/file_bytes.hpp"

namespace tovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Strips spaces only, so a tab stays in place. Text that is all spaces gives "" because the first
// search finds nothing; otherwise the length counts both end characters, hence the + 1.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

using Disassembler = disassembly::Instruction (*)(const disassembly::ReadByte&, std::uint16_t,
                                                  const symbols::SymbolTable*);

// Walks a fixture's source beside its binary: an indented line with a comment
// "; BYTES [TEXT]" starts with BYTES in the binary and disassembles to TEXT, or
// to the line's own code when there is none.
void round_trip(const std::string& name, const std::string& symbols_file, std::uint16_t origin,
                Disassembler disassemble) {
    const Bytes binary = test::file_bytes(std::string(TOVREL_FIXTURES) + "/" + name + ".bin");
    ASSERT_FALSE(binary.empty());
    // The source writes its operands with label names, so the disassembler needs the assembler's
    // own symbols to give back the same text.
    const auto loaded =
        symbols::parse(test::file_text(std::string(TOVREL_FIXTURES) + "/" + symbols_file));
    ASSERT_TRUE(loaded) << symbols::to_string(loaded.error());
    const auto read = disassembly::reader(binary, origin);
    std::istringstream source(test::file_text(std::string(TOVREL_FIXTURE_SOURCES) + "/" + name +
                                              (name.ends_with("z80") ? ".asm" : ".s")));
    std::size_t at = 0;
    std::size_t checked = 0;
    for (std::string line; std::getline(source, line);) {
        const auto semicolon = line.find(';');
        // Only a space counts as indentation. A skipped line that did emit bytes would leave `at`
        // behind, and the byte comparison of a later line or the final size check would show it.
        if (!line.starts_with(' ') || semicolon == std::string::npos) {
            continue;  // labels, comments, directives
        }
        std::istringstream comment(line.substr(semicolon + 1));
        Bytes bytes;
        std::string word;
        std::string text;
        while (comment >> word) {
            // Pairs of hex digits are bytes only until the first other word, so "; ED 00 NOP*"
            // gives the bytes ED 00 and the text "NOP*". After that, even a word that looks like
            // hex belongs to the text.
            if (word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1]) &&
                text.empty()) {
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
            } else {
                text += (text.empty() ? "" : " ") + word;
            }
        }
        if (text.empty()) {
            text = trimmed(line.substr(0, semicolon));
        }
        // std::equal below walks the binary for as long as the comment's bytes last, so this check
        // must come first to keep it inside the binary.
        ASSERT_LE(at + bytes.size(), binary.size()) << line;
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), binary.begin() + static_cast<long>(at)))
            << "the assembler made other bytes of: " << line;
        const auto address = static_cast<std::uint16_t>(origin + at);
        const disassembly::Instruction got = disassemble(read, address, &loaded->table);
        EXPECT_EQ(got.text, text) << line;
        // The comment may list just the leading bytes of an instruction. The position moves on by
        // the length the disassembler reports, so a wrong length puts the next lines out of step
        // with the binary.
        ASSERT_GE(got.length, bytes.size()) << line;
        at += got.length;
        ++checked;
    }
    EXPECT_EQ(at, binary.size());
    // Guards against passing on next to nothing, as when the source's layout changes and its lines
    // are skipped.
    EXPECT_GT(checked, 250u);
}

// ---------------------------------------------------------------------------
// Z80

TEST(Z80Disassemble, RoundTripsThroughPasmo) {
    round_trip("disasm_z80", "disasm_z80.sym", 0x8000, z80::disassemble);
}

// A bus that notes the highest byte of the instruction at `At` that the processor reads.
template <std::uint16_t At>
struct Watched {
    static constexpr std::uint16_t AT = At;
    std::array<std::uint8_t, 65536> bytes{};
    // Stays -1 while nothing in the window has been read, so last + 1 is the number of bytes the
    // instruction spans.
    int last = -1;
    std::uint8_t read(std::uint16_t address) {
        // Eight bytes hold any code these tests place here. Data reads elsewhere are not counted,
        // which is why the operands and registers of a run must point outside the window.
        if (address >= AT && address < AT + 8) {
            last = std::max(last, address - AT);
        }
        return bytes[address];
    }
    void write(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }
};

using WatchedMemory = Watched<0x8000>;
using WatchedRam = Watched<0x0800>;

// Each input gives 0xFF and outputs are dropped, so two runs that are compared cannot differ
// through their ports.
struct IdlePorts {
    std::uint8_t input(std::uint16_t) { return 0xFF; }
    template <class Memory>
    void output(std::uint16_t, std::uint8_t, Memory&) {}
};

struct Z80Run {
    z80::Z80 cpu;
    WatchedMemory memory;
};

// One step of `code` (then 34 12) at `origin`, with every register pointing away from it.
Z80Run run_z80(const Bytes& code, std::uint16_t origin = WatchedMemory::AT) {
    Z80Run run;
    z80::Z80& cpu = run.cpu;
    cpu.pc = origin;
    cpu.sp = 0x4000;
    cpu.h = 0x40;
    cpu.l = 0x10;
    cpu.ix = 0x8923;
    cpu.iy = 0x9A85;
    cpu.b = 0x41;
    cpu.c = 0x20;
    cpu.d = 0x42;
    cpu.e = 0x30;
    cpu.a = 0x5A;
    cpu.i = 0x3C;
    cpu.im = 3;  // none of the modes, so that every IM changes it
    cpu.memptr = 0x7777;
    Bytes bytes = code;
    bytes.insert(bytes.end(), {0x34, 0x12});
    std::ranges::copy(bytes, run.memory.bytes.begin() + origin);
    // Memory is otherwise zero apart from the code, so a value at HL's address tells an access
    // through HL from one through IX or IY.
    run.memory.bytes[0x4010] = 0xA5;
    IdlePorts ports;
    EXPECT_TRUE(z80::step(cpu, run.memory, ports));
    return run;
}

std::size_t z80_length(const Bytes& code) {
    return static_cast<std::size_t>(run_z80(code).memory.last + 1);
}

// Appends the same 34 12 as run_z80, so that the disassembler and the processor see the same
// operands.
disassembly::Instruction z80_text(const Bytes& code) {
    Bytes bytes = code;
    bytes.insert(bytes.end(), {0x34, 0x12});
    return z80::disassemble(disassembly::reader(bytes, 0x8000), 0x8000);
}

TEST(Z80Disassemble, EveryOpcodeIsAsLongAsTheProcessorReadsIt) {
    // After DD CB and FD CB the displacement comes before the opcode, so it is part of the prefix
    // here: 0x05 is +5 and 0xFB is -5.
    const std::vector<Bytes> prefixes = {
        {}, {0xCB}, {0xED}, {0xDD}, {0xFD}, {0xDD, 0xCB, 0x05}, {0xFD, 0xCB, 0xFB}};
    for (const Bytes& prefix : prefixes) {
        for (unsigned op = 0; op < 256; ++op) {
            Bytes code = prefix;
            code.push_back(static_cast<std::uint8_t>(op));
            const disassembly::Instruction got = z80_text(code);
            // The processor takes an ignored prefix and the instruction after it in one step,
            // while the listing gives the prefix a line of its own. DD DD 34 12 is read as four
            // bytes: one for the first DD and three for INC (IX+$12). An ED opcode that does
            // nothing is also NOP* but has length 2, so it takes the other branch.
            if (got.text == "NOP*" && got.length == 1) {  // an ignored prefix, listed alone
                EXPECT_EQ(z80_length(code), 1 + z80_length(Bytes(code.begin() + 1, code.end())))
                    << got.text << " " << op;
            } else {
                EXPECT_EQ(got.length, z80_length(code)) << got.text << " " << op;
            }
        }
    }
}

// Whether `a`, one opcode fetch longer than `b`, leaves what `b` leaves. Run it
// a byte earlier, so that both end at the same address.
bool same_effect(Z80Run a, Z80Run b) {
    // The extra opcode fetch must raise R by exactly one, within its low seven bits. R is then
    // made equal so that the whole processor state can be compared.
    if (a.cpu.r != ((b.cpu.r + 1) & 0x7F)) {
        return false;
    }
    a.cpu.r = b.cpu.r;
    a.memory.last = b.memory.last;
    for (Z80Run* run : {&a, &b}) {
        // The code itself differs by the prefix byte, so 0x7FFF to 0x8006 is blanked in both
        // copies. A write by the instruction into that range would go unnoticed, but the registers
        // point elsewhere.
        std::fill_n(run->memory.bytes.begin() + WatchedMemory::AT - 1, 8, 0);
    }
    return a.cpu == b.cpu && a.memory.bytes == b.memory.bytes;
}

TEST(Z80Disassemble, NopStarIsWhatDoesNothing) {
    const Z80Run before = run_z80({0x00});  // NOP: only PC and R move
    unsigned extended_nops = 0;
    for (unsigned op = 0; op < 256; ++op) {
        const auto byte = static_cast<std::uint8_t>(op);
        const bool nothing = z80_text({0xED, byte}).text == "NOP*";
        extended_nops += nothing ? 1 : 0;
        // Checked both ways: an opcode listed as NOP* must change nothing, and one listed under
        // another name must change something.
        EXPECT_EQ(same_effect(run_z80({0xED, byte}, WatchedMemory::AT - 1), before), nothing)
            << "ED " << op;
        // These bytes are prefixes themselves and draw the bytes after them into the instruction,
        // so they are left to the length test.
        if (byte == 0xCB || byte == 0xDD || byte == 0xED || byte == 0xFD) {
            continue;
        }
        for (const std::uint8_t prefix : {0xDD, 0xFD}) {
            const bool ignored = z80_text({prefix, byte}).text == "NOP*";
            // LD IXH,IXH and LD IXL,IXL do nothing too, but under their own names.
            const bool same =
                byte != 0x64 && byte != 0x6D &&
                same_effect(run_z80({prefix, byte}, WatchedMemory::AT - 1), run_z80({byte}));
            EXPECT_EQ(ignored, same) << int{prefix} << " " << op;
        }
    }
    EXPECT_EQ(extended_nops, 178u);  // 256 less 62 in ED 40-7F and the 16 block instructions
}

TEST(Z80Disassemble, Forms) {
    struct Case {
        Bytes bytes;
        const char* text;
        std::uint8_t length;
    };
    // A jump counts from the address after it: 0x80 is -128, and 0x8002 - 128 is 0x7F82. Index
    // displacements are shown as a sign and a size, so 0xFF becomes -$01. In DD 6C both halves are
    // renamed, but in FD 74 01 the H stays H because the other operand is already (IY+$01). Of DD
    // DD 21 only the first DD is taken, leaving the second to start the next instruction.
    const Case cases[] = {
        {{0x18, 0xFE}, "JR $8000", 2},  // relative jumps show their target
        {{0x10, 0x7F}, "DJNZ $8081", 2},
        {{0x20, 0x80}, "JR NZ,$7F82", 2},
        {{0xDD, 0x7E, 0x80}, "LD A,(IX-$80)", 3},
        {{0xFD, 0x36, 0xFF, 0x99}, "LD (IY-$01),$99", 4},
        {{0xDD, 0xCB, 0x7F, 0x16}, "RL (IX+$7F)", 4},
        {{0xFD, 0xCB, 0x00, 0xF7}, "SET 6,(IY+$00),A", 4},
        {{0xDD, 0xCB, 0x01, 0x45}, "BIT 0,(IX+$01)", 4},
        {{0xDD, 0x6C}, "LD IXL,IXH", 2},
        {{0xFD, 0x74, 0x01}, "LD (IY+$01),H", 3},
        {{0xCB, 0x37}, "SLL A", 2},
        {{0xED, 0x70}, "IN F,(C)", 2},
        {{0xED, 0x4D}, "RETI", 2},
        {{0xED, 0x00}, "NOP*", 2},
        {{0xDD, 0xDD, 0x21}, "NOP*", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(z80::disassemble(disassembly::reader(c.bytes, 0x8000), 0x8000),
                  (disassembly::Instruction{c.text, c.length}));
    }
}

TEST(Z80Disassemble, NamesAddressesButNotNumbers) {
    symbols::SymbolTable table;
    symbols::add(table, "start", 0x8000);
    // This symbol has the same value as the port number in IN A,($FE) below, so the name would
    // appear there if port numbers were looked up.
    symbols::add(table, "port", 0x00FE);
    const Bytes code = {0xC3, 0x00, 0x80, 0x3A, 0x00, 0x80, 0x18, 0xFE, 0xDB, 0xFE, 0x3E, 0x00};
    const auto read = disassembly::reader(code, 0x8000);
    EXPECT_EQ(z80::disassemble(read, 0x8000, &table).text, "JP start");
    EXPECT_EQ(z80::disassemble(read, 0x8003, &table).text, "LD A,(start)");
    EXPECT_EQ(z80::disassemble(read, 0x8006, &table).text, "JR $8006");  // to itself: no name there
    EXPECT_EQ(z80::disassemble(read, 0x8008, &table).text, "IN A,($FE)");
    EXPECT_EQ(z80::disassemble(read, 0x800A, &table).text, "LD A,$00");
}

TEST(Z80Disassemble, WrapsAtTheTopOfMemory) {
    const auto read = [](std::uint16_t address) -> std::uint8_t {
        // The opcode is the last byte of memory and its operand comes from 0x0000 and 0x0001, low
        // byte first: 34 12 is $1234.
        return address == 0xFFFF ? 0xC3 : address == 0x0000 ? 0x34 : 0x12;
    };
    EXPECT_EQ(z80::disassemble(read, 0xFFFF), (disassembly::Instruction{"JP $1234", 3}));
}

// ---------------------------------------------------------------------------
// 6502

TEST(C64Disassemble, RoundTripsThroughCa65) {
    round_trip("disasm_6502", "disasm_6502.lbl", 0x0200, c64::disassemble);
}

TEST(C64Disassemble, RoundTripShowsTheDebugFilesLabelsToo) {
    // The expected text is the same as with the .lbl file, so both kinds of symbol file must yield
    // the same names.
    round_trip("disasm_6502", "disasm_6502.dbg", 0x0200, c64::disassemble);
}

TEST(C64Disassemble, EveryOpcodeIsAsLongAsTheProcessorReadsIt) {
    for (unsigned op = 0; op < 256; ++op) {
        // The operand bytes make the zero-page address 0x00 or the absolute address 0x1200, both
        // clear of the window at 0x0800.
        const Bytes code = {static_cast<std::uint8_t>(op), 0x00, 0x12};
        const disassembly::Instruction got =
            c64::disassemble(disassembly::reader(code, WatchedRam::AT), WatchedRam::AT);
        // Opcodes without a mnemonic are checked by their listing alone and never run.
        if (c64::cpu::OPCODES[op].mnemonic == c64::cpu::Mnemonic::None) {
            EXPECT_EQ(got, (disassembly::Instruction{"JAM", 1}));
            continue;
        }
        WatchedRam ram;
        std::ranges::copy(code, ram.bytes.begin() + WatchedRam::AT);
        c64::cpu::Cpu6510 cpu;
        cpu.pc = WatchedRam::AT;
        cpu.sp = 0xFD;
        ASSERT_TRUE(c64::cpu::step(cpu, ram));
        // A read of the byte after the instruction would count as well, so this holds only while
        // step makes no such read.
        EXPECT_EQ(got.length, ram.last + 1) << got.text;
    }
}

TEST(C64Disassemble, Forms) {
    symbols::SymbolTable table;
    // 0xFB occurs below as a pointer's address, a branch displacement and an immediate value, and
    // only the first may take this name.
    symbols::add(table, "pointer", 0x00FB);
    symbols::add(table, "CHROUT", 0xFFD2);
    const Bytes code = {0xB1, 0xFB, 0x20, 0xD2, 0xFF, 0x10, 0xFB,
                        0xA9, 0xFB, 0xB5, 0x10, 0x6C, 0xD2, 0xFF};
    const auto read = disassembly::reader(code, 0x0810);
    EXPECT_EQ(c64::disassemble(read, 0x0810, &table),
              (disassembly::Instruction{"LDA (pointer),Y", 2}));
    EXPECT_EQ(c64::disassemble(read, 0x0812, &table), (disassembly::Instruction{"JSR CHROUT", 3}));
    // The branch at 0x0815 ends at 0x0817, and 0xFB is -5, which gives 0x0812.
    EXPECT_EQ(c64::disassemble(read, 0x0815, &table).text, "BPL $0812");  // backwards
    EXPECT_EQ(c64::disassemble(read, 0x0817, &table).text, "LDA #$FB");   // a number stays one
    EXPECT_EQ(c64::disassemble(read, 0x0819, &table).text, "LDA $10,X");
    EXPECT_EQ(c64::disassemble(read, 0x081B, &table).text, "JMP (CHROUT)");
}

}  // namespace
}  // namespace tovrel
