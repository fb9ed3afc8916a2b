// Symbol files: those ld65 and pasmo write for the fixtures, hand-written ones
// in the VICE, sjasmplus and z88dk formats, and damaged ones.
#include "core/symbols.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/core/file_bytes.hpp"

namespace tovrel {
namespace {

using symbols::Format;

// What one file has to parse to. `symbols` lists names with their addresses, and `shared` is
// looked up only when `shown` is not empty, so cases without a shared address put 0 and an empty
// string there.
struct FileCase {
    std::string path;
    Format format;
    std::vector<std::pair<std::string, std::uint16_t>> symbols;  // all of them
    std::size_t skipped;
    std::uint16_t shared;  // an address with more than one name, or none
    std::string shown;     // the name it shows
};

// The two ld65 files name the same addresses differently: VICE labels are flat, so 0x202 is
// "done", while the debug file keeps the scopes and makes it "print::inner::done". Which of two
// names at 0x200 is shown depends on the file too, "chars" in one and "print" in the other.
TEST(Symbols, ReadsEachKindOfFile) {
    const std::string built = TOVREL_FIXTURES;
    const std::string written = TOVREL_FIXTURE_SOURCES;
    const FileCase cases[] = {
        {built + "/symbols_6502.lbl",
         Format::Vice,
         {{"chars", 0x200}, {"print", 0x200}, {"done", 0x202}, {"start", 0x203}, {"@loop", 0x205}},
         0,
         0x200,
         "chars"},
        {built + "/symbols_6502.dbg",
         Format::Ld65Debug,
         {{"print", 0x200},
          {"print::chars", 0x200},
          {"print::inner::done", 0x202},
          {"start", 0x203},
          {"@loop", 0x205}},
         1,
         0x200,
         "print"},
        {built + "/symbols_z80.sym",
         Format::Equates,
         {{"screen", 0x4000}, {"start", 0x8000}, {"print", 0x8006}},
         2,
         0,
         ""},
        {written + "/symbols_vice.lbl",
         Format::Vice,
         {{"start", 0x814}, {"loop", 0x812}, {"CHROUT", 0xFFD2}},
         1,
         0,
         ""},
        {written + "/symbols_sjasmplus.sym",
         Format::Equates,
         {{"start", 0x8000}, {"main.loop", 0x8003}, {"@global", 0x8010}, {"SCREEN", 0x4000}},
         1,
         0,
         ""},
        {written + "/symbols_z88dk.map",
         Format::Z88dkMap,
         {{"_main", 0x8000}, {"loop", 0x8005}, {"SCREEN", 0x4000}},
         1,
         0,
         ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = test::file_text(c.path);
        // Empty text would be refused as no symbol file, so this tells an empty fixture apart from
        // a parser that does not know the format.
        ASSERT_FALSE(text.empty());
        // parse is given no format below and has to find it by itself; its answer must agree with
        // that of detect.
        EXPECT_EQ(symbols::detect(text), c.format);
        const auto loaded = symbols::parse(text);
        ASSERT_TRUE(loaded) << symbols::to_string(loaded.error());
        EXPECT_EQ(loaded->format, c.format);
        EXPECT_EQ(loaded->skipped, c.skipped);
        // The loop below looks up expected names only, so a symbol too many would show nowhere but
        // in this count.
        EXPECT_EQ(symbols::size(loaded->table), c.symbols.size());
        for (const auto& [name, address] : c.symbols) {
            EXPECT_EQ(symbols::address_of(loaded->table, name), address) << name;
        }
        if (!c.shown.empty()) {
            // name_at returns a pointer, null where the address has no name, so it is checked
            // before the next line reads through it.
            ASSERT_NE(symbols::name_at(loaded->table, c.shared), nullptr);
            EXPECT_EQ(*symbols::name_at(loaded->table, c.shared), c.shown);
        }
    }
}

// A name has one address, but an address can have several names. Adding a known name again has to
// take it off its old address as well as put it on the new one.
TEST(Symbols, ANameGivenAgainMoves) {
    symbols::SymbolTable table;
    symbols::add(table, "start", 0x0810);
    symbols::add(table, "begin", 0x0810);
    symbols::add(table, "start", 0x0900);
    // "start" came first at 0x0810 and has since moved to 0x0900, so "begin" is the one name left
    // there.
    EXPECT_EQ(*symbols::name_at(table, 0x0810), "begin");
    EXPECT_EQ(*symbols::name_at(table, 0x0900), "start");
    symbols::add(table, "begin", 0x0900);
    // With "begin" gone as well, the address has no names left and must give null, not an empty or
    // stale name.
    EXPECT_EQ(symbols::name_at(table, 0x0810), nullptr);
    EXPECT_EQ(symbols::address_of(table, ".begin"), 0x0900);  // as VICE's monitor writes it
    // One leading dot is forgiven in a lookup, not two.
    EXPECT_EQ(symbols::address_of(table, "..begin"), std::nullopt);
    // Four calls to add, but two names: a move does not count as a new symbol.
    EXPECT_EQ(symbols::size(table), 2u);
}

// A carriage return left on a line would become part of the name, and looking up "end" would fail.
// The line that holds nothing but "\r\n" must pass as blank.
TEST(Symbols, LinesEndingInCarriageReturnsAndCommentsRead) {
    const auto vice = symbols::parse("al C:0810 .start\r\n\r\nal C:0820 .end\r\n");
    ASSERT_TRUE(vice);
    EXPECT_EQ(symbols::address_of(vice->table, "end"), 0x0820);
    // The comment comes first, so the format has to be recognised from the line after it.
    const auto map = symbols::parse("; made by z88dk\r\nmain = $8000\r\n");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->format, Format::Z88dkMap);
    EXPECT_EQ(symbols::address_of(map->table, "main"), 0x8000);
    // One file mixes the notations: decimal 32768 is 0x8000, while # and $ both mark hex. The
    // keyword may be in lower case, and the colon after "b" is not part of the name.
    const auto equates = symbols::parse("a EQU 32768 ; decimal\nb: equ #4000\nc EQU $10\n");
    ASSERT_TRUE(equates);
    EXPECT_EQ(symbols::address_of(equates->table, "a"), 0x8000);
    EXPECT_EQ(symbols::address_of(equates->table, "b"), 0x4000);
    EXPECT_EQ(symbols::address_of(equates->table, "c"), 0x10);
}

TEST(Symbols, DamagedFilesAreRefusedNamingTheLine) {
    // `line` counts from 1, and is 0 when the refusal is about the file as a whole.
    struct Case {
        std::string text;
        std::size_t line;
        std::string reason;
    };
    // 256 characters, one more than a name may have.
    const std::string name_too_long = "al C:0810 ." + std::string(256, 'x') + "\n";
    const Case cases[] = {
        {"", 0, "not a symbol file (VICE labels, ld65 debug, pasmo, sjasmplus or z88dk map)"},
        {"hello world\n", 0,
         "not a symbol file (VICE labels, ld65 debug, pasmo, sjasmplus or z88dk map)"},
        {"al C:08x0 .start\n", 1, "the address is not a hex number"},
        {"al C:0810 .start\nal Q:0810 .x\n", 2, "unknown memory space (C: or 8: to 11:)"},
        {"al C:0810 .start\nbreak 0810\n", 2, "expected \"al ADDRESS .NAME\""},
        {"al C:0810\n", 1, "expected \"al ADDRESS .NAME\""},
        {"al C:0810 .\n", 1, "a symbol has no name"},
        {name_too_long, 1, "a name is longer than 255 characters"},
        {"start EQU 08000H\n\nloop EQU zz\n", 3, "the value is not a number"},
        {"start EQU 1\nloop = 2\n", 2, "expected \"NAME EQU VALUE\""},
        {"start EQU 1 2\n", 1, "expected \"NAME EQU VALUE\""},
        {"a = $10\nb $20\n", 2, "expected \"NAME = VALUE\""},
        {"a = $1G\n", 1, "the value is not a number"},
        {"version\tmajor=3,minor=0\n", 1, "only version 2 debug files are read"},
        {"version\tmajor=2,minor=0\nsym\tid=0,name=\"x\n", 2, "a string has no closing quote"},
        {"version\tmajor=2,minor=0\nsym\tid=0,name=\"x\"y\n", 2,
         "a string is followed by more than a comma"},
        {"version\tmajor=2,minor=0\nsym\tid=0,type=lab,val=0x10\n", 2,
         "a label has no name or no value"},
        {"version\tmajor=2,minor=0\nsym\tid\n", 2, "a field has no \"=\""},
        {"version\tmajor=2,minor=0\nsym\tid=0,name=\"a\",scope=7,val=0x10,type=lab\n", 2,
         "a label's scope is not defined"},
        {"version\tmajor=2,minor=0\nscope\tid=1,name=\"a\",parent=2\nscope\tid=2,name=\"b\",parent="
         "1\n"
         "sym\tid=0,name=\"c\",scope=1,val=0x10,type=lab\n",
         4, "scopes nest more than 64 deep (or in a loop)"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters because the text with the overlong name would fill the trace.
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto loaded = symbols::parse(c.text);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), (symbols::ParseError{c.line, c.reason}));
    }
    EXPECT_EQ(symbols::to_string({3, "the value is not a number"}),
              "line 3: the value is not a number");
}

// The text is one byte over the limit and all newlines, so no line in it could be at fault. The
// format is passed in, and the message has no "line" prefix, unlike errors that belong to a line.
TEST(Symbols, AFileTooLargeIsRefusedBeforeItIsRead) {
    const std::string text(symbols::MAX_TEXT + 1, '\n');
    const auto loaded = symbols::parse(text, Format::Vice);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(symbols::to_string(loaded.error()), "the file is larger than 32 MiB");
}

}  // namespace
}  // namespace tovrel
