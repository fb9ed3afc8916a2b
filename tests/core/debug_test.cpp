/*
 * Checks the debugger's condition parser, then its breakpoints and stepping on a Spectrum and a
 * C64. Two table-driven tests compare parsed conditions and exact refusal messages. The others run
 * the same scenario on both machines through a table of small counting programs, whose matching
 * addresses let one test body serve two processors. The last two compare a debugged machine with a
 * twin run plainly, frame by frame in picture and sound and at the end in registers, so the twin
 * and the debugged machine must have run the same number of frames by then.
 */
#include "core/debug.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/c64/c64.hpp"
#include "core/spectrum/spectrum.hpp"
#include "tests/core/c64_rom_set.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel {
namespace {

using debug::Compare;
using debug::Condition;

// The expected values show the normal form: register names in capitals, spaces dropped, and either
// a name with address 0 or an empty name with an address. Thus " hl >= $8000 " gives HL, 0,
// GreaterEqual, 0x8000. The two-character operators have to be recognised whole, or "<=15" would
// be read as Less with the value "=15".
TEST(DebugCondition, ParsesRegistersAndBytes) {
    const struct {
        const char* text;
        Condition expected;
    } cases[] = {
        {"A==0x10", {"A", 0, Compare::Equal, 0x10}},
        {"(0x5C3A)!=0", {"", 0x5C3A, Compare::NotEqual, 0}},
        {" hl >= $8000 ", {"HL", 0, Compare::GreaterEqual, 0x8000}},
        {"SP<10", {"SP", 0, Compare::Less, 10}},
        {"( $D020 )<=15", {"", 0xD020, Compare::LessEqual, 15}},
        {"X>0", {"X", 0, Compare::Greater, 0}},
    };
    for (const auto& c : cases) {
        const auto parsed = debug::parse_condition(c.text);
        // The assertion must come before the dereference below; the error text is only read when
        // parsing failed.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// The range of the value depends on the left side: a memory operand is a byte, so (1)==300 is
// refused, while a register is allowed up to 0xFFFF, even A. Messages are compared whole, with the
// condition quoted as typed.
TEST(DebugCondition, RefusesWithTheReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"A=1", "condition A=1: no comparison (==, !=, <, <=, >, >=)"},
        {"==3", "condition ==3: a register or (address) before =="},
        {"(0x5C3A!=0", "condition (0x5C3A!=0: ) missing"},
        {"(0x10000)==1", "condition (0x10000)==1: invalid address (0x10000) (0 to 0xFFFF)"},
        {"(1)==300", "condition (1)==300: invalid value 300 (a byte, 0 to 0xFF)"},
        {"A==0x1FFFF", "condition A==0x1FFFF: invalid value 0x1FFFF (0 to 0xFFFF)"},
        {"A==ten", "condition A==ten: invalid value ten (0 to 0xFFFF)"},
    };
    for (const auto& c : cases) {
        const auto parsed = debug::parse_condition(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// A counting loop calling a delay routine, on each processor: where the
// call is, the instruction after it (which writes the count to the border),
// the routine and the loop inside it.
struct Program {
    const char* name;
    // Builds a new machine on each call, so tests share no state and two calls give twins to
    // compare.
    std::function<std::unique_ptr<machine::Machine>()> make;
    // The first four are instruction starts inside the program; `never` lies outside its code.
    std::uint16_t call, after, routine, inner, never;
};

std::unique_ptr<machine::Machine> spectrum_program() {
    // 8000 LD A,0 / 8002 INC A / 8003 CALL 8010 / 8006 OUT (FE),A / 8008 JR 8002
    // 8010 LD B,5 / 8012 DJNZ 8012 / 8014 RET
    std::vector<std::uint8_t> bytes(0x15, 0);
    // The last byte, 0xF8, is -8 from 0x800A and so jumps to 0x8002, past the LD, which keeps the
    // count from being reset on each pass.
    const std::uint8_t loop[] = {0x3E, 0x00, 0x3C, 0xCD, 0x10, 0x80, 0xD3, 0xFE, 0x18, 0xF8};
    const std::uint8_t delay[] = {0x06, 0x05, 0x10, 0xFE, 0xC9};
    std::copy(std::begin(loop), std::end(loop), bytes.begin());
    std::copy(std::begin(delay), std::end(delay), bytes.begin() + 0x10);
    auto spectrum = std::make_unique<spectrum::Spectrum>();
    spectrum->hardware = test::clocked_with(bytes);
    return spectrum;
}

// SEI keeps maskable interrupts from breaking into the loop and moving PC and SP. CLC is needed in
// each pass because ADC adds the carry: after 0xFF + 1 it would be set, and the next pass would
// count by two.
std::unique_ptr<machine::Machine> c64_program() {
    // C000 SEI / C001 LDA #0 / C003 CLC / C004 ADC #1 / C006 JSR C010 /
    // C009 STA $D020 / C00C JMP C003;  C010 LDX #5 / C012 DEX / C013 BNE C012 / C015 RTS
    const std::uint8_t loop[] = {0x78, 0xA9, 0x00, 0x18, 0x69, 0x01, 0x20, 0x10,
                                 0xC0, 0x8D, 0x20, 0xD0, 0x4C, 0x03, 0xC0};
    // 0xFD is -3 from 0xC015, back to the DEX at 0xC012, so X runs from 5 down to 0.
    const std::uint8_t delay[] = {0xA2, 0x05, 0xCA, 0xD0, 0xFD, 0x60};
    auto c64 = std::make_unique<c64::C64>();
    auto booted = test::boot(2);
    c64->hardware = std::move(*booted);
    for (std::size_t i = 0; i < sizeof loop; ++i) {
        c64->write(static_cast<std::uint16_t>(0xC000 + i), loop[i]);
    }
    for (std::size_t i = 0; i < sizeof delay; ++i) {
        c64->write(static_cast<std::uint16_t>(0xC010 + i), delay[i]);
    }
    // Set last, once the code is in place: the booted machine would otherwise go on from wherever
    // the boot left it.
    c64->set_register("PC", 0xC000);
    return c64;
}

// CALL and JSR both take three bytes, so `after` is `call` + 3 on either machine: 0x8003 gives
// 0x8006, 0xC006 gives 0xC009.
const Program PROGRAMS[] = {
    {"Spectrum", spectrum_program, 0x8003, 0x8006, 0x8010, 0x8012, 0x9000},
    {"C64", c64_program, 0xC006, 0xC009, 0xC010, 0xC012, 0xC100},
};

std::uint32_t reg(const machine::Machine& m, const char* name) {
    return debug::register_value(m, name).value();
}

TEST(Debug, BreaksBeforeTheInstructionWhenTheConditionHolds) {
    for (const auto& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        auto m = p.make();
        debug::Breakpoints breaks;
        breaks.add(p.after, *debug::parse_condition("A==3"));
        auto hit = debug::resume(*m, breaks, 10);
        ASSERT_TRUE(hit);
        ASSERT_EQ(hit->reason, debug::Reason::Break);
        // The hit points at the entry in the list itself, not at a copy, so the list has to
        // outlive it.
        EXPECT_EQ(hit->breakpoint, &breaks.list[0]);
        EXPECT_EQ(reg(*m, "PC"), p.after);
        EXPECT_EQ(reg(*m, "A"), 3u);
        // Resumed, it moves off the breakpoint and meets it again.
        breaks.list[0].condition.reset();
        hit = debug::resume(*m, breaks, 10);
        ASSERT_TRUE(hit);
        ASSERT_EQ(hit->reason, debug::Reason::Break);
        EXPECT_EQ(reg(*m, "PC"), p.after);
        // One more pass gives 4; a stop without moving would still show 3.
        EXPECT_EQ(reg(*m, "A"), 4u);
        // A memory condition: the count is not in memory there, so it never holds.
        breaks.list[0].condition = *debug::parse_condition("(0x0000)==0x55");
        hit = debug::resume(*m, breaks, 2);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->reason, debug::Reason::Frames);
        EXPECT_EQ(hit->frames, 2u);
    }
}

TEST(Debug, StepsOverIntoAndOutOfACall) {
    for (const auto& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        auto m = p.make();
        ASSERT_TRUE(debug::run_to(*m, p.call));
        ASSERT_EQ(reg(*m, "PC"), p.call);
        const std::uint32_t sp = reg(*m, "SP");

        // The whole delay routine runs within this one step; the unchanged SP shows that its
        // return address was pushed and popped again.
        ASSERT_TRUE(debug::step_over(*m));
        EXPECT_EQ(reg(*m, "PC"), p.after);
        EXPECT_EQ(reg(*m, "SP"), sp);

        ASSERT_TRUE(debug::run_to(*m, p.call));
        ASSERT_TRUE(debug::step(*m));  // into the routine
        EXPECT_EQ(reg(*m, "PC"), p.routine);
        // Both processors push a two-byte return address.
        EXPECT_EQ(reg(*m, "SP"), sp - 2);
        ASSERT_TRUE(debug::step(*m));
        EXPECT_EQ(reg(*m, "PC"), p.inner);
        ASSERT_TRUE(debug::step_over(*m));  // not a call: one instruction, still inside
        // PC is not checked, as it differs here: DJNZ jumps back to itself at 0x8012, while DEX
        // moves on to 0xC013.
        EXPECT_EQ(reg(*m, "SP"), sp - 2);

        // The delay counter is at 4 here, so the rest of the loop has to run before the return is
        // reached.
        auto out = debug::step_out(*m);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->reason, debug::Reason::Stepped);
        EXPECT_EQ(reg(*m, "PC"), p.after);
        EXPECT_EQ(reg(*m, "SP"), sp);
    }
}

// Frames with their samples, run plainly or through `run`.
struct Output {
    std::vector<frame::Frame> frames;
    std::vector<std::vector<float>> samples;
};

Output plain(machine::Machine& m, int count) {
    Output run;
    for (int i = 0; i < count; ++i) {
        // Cleared before each frame, so that each entry holds the sound of one frame only.
        m.samples().clear();
        frame::Frame out;
        stop::Ended ended;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(m.run_frame(out, nullptr, ended));
        run.frames.push_back(out);
        run.samples.push_back(m.samples());
    }
    return run;
}

// Each program made twice: one machine run plainly for `frames` frames, the
// other handed to `check` with what the plain run gave.
void against_plain(int frames,
                   const std::function<void(const Program&, machine::Machine& unbroken,
                                            machine::Machine& other, const Output&)>& check) {
    for (const auto& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        auto unbroken = p.make();
        auto other = p.make();
        const Output expected = plain(*unbroken, frames);
        // A fatal assertion inside `check` leaves only that call, so the next program is still
        // tested.
        check(p, *unbroken, *other, expected);
    }
}

TEST(Debug, ABreakpointNeverMetChangesNothing) {
    against_plain(3, [](const Program& p, machine::Machine& unbroken, machine::Machine& watched,
                        const Output& expected) {
        debug::Breakpoints breaks;
        breaks.add(p.never);
        for (int i = 0; i < 3; ++i) {
            watched.samples().clear();
            const auto hit = debug::resume(watched, breaks, 1);
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->reason, debug::Reason::Frames);
            EXPECT_EQ(watched.picture().value(), expected.frames[i]) << "frame " << i;
            EXPECT_EQ(watched.samples(), expected.samples[i]) << "frame " << i;
        }
        // Both machines have now run three frames, the count given to against_plain.
        EXPECT_EQ(watched.registers(), unbroken.registers());
    });
}

TEST(Debug, AFrameBrokenAndResumedIsTheUnbrokenFrame) {
    against_plain(2, [](const Program& p, machine::Machine& unbroken, machine::Machine& broken,
                        const Output& expected) {
        broken.samples().clear();
        debug::Breakpoints breaks;
        breaks.add(p.after, *debug::parse_condition("A==2"));
        auto hit = debug::resume(broken, breaks, 1);
        ASSERT_TRUE(hit);
        ASSERT_EQ(hit->reason, debug::Reason::Break);
        // Zero frames completed: the break came inside the first frame, which is still unfinished.
        ASSERT_EQ(hit->frames, 0u);
        ASSERT_TRUE(debug::step_over(broken));  // a step in between changes nothing
        // With no breakpoints left, a count of 1 runs to the end of the broken frame, not a full
        // frame further.
        hit = debug::resume(broken, debug::Breakpoints{}, 1);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->frames, 1u);
        EXPECT_EQ(broken.picture().value(), expected.frames[0]);
        // The samples were not cleared at the break, so those from before it, from the step and
        // from the resumed part must join into one frame's sound.
        EXPECT_EQ(broken.samples(), expected.samples[0]);
        broken.samples().clear();
        frame::Frame out;
        stop::Ended ended;
        // A second, plain frame shows that the break left nothing behind that would only appear
        // later.
        ASSERT_TRUE(broken.run_frame(out, nullptr, ended));
        EXPECT_EQ(out, expected.frames[1]);
        EXPECT_EQ(broken.samples(), expected.samples[1]);
        EXPECT_EQ(broken.registers(), unbroken.registers());
    });
}

}  // namespace
}  // namespace tovrel
