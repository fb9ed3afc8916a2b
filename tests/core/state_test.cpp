// State records are complete when a run restored from one goes on exactly as
// the run it was taken from: every frame and every sample block after the
// capture. Each scenario runs once with captures on the way; each record is
// then restored into a fresh session built the same way, which runs on to
// the end. The temporal planes are compared once the restarted history has
// seen two new frames.
#include "core/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "core/state_file.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/session_run.hpp"
#include "tests/core/spectrum_screen.hpp"
#include "tests/core/tape_blocks.hpp"

namespace tovrel::state {
namespace {

using session::Session;
using session::Ticking;
using session::TickDigest;
using testing_screen::read_file;

// OpenSE with border.tap played with its loading sound; the session types
// the load command letter by letter from frame 100 on.
Ticking tape_with_sound() {
    Ticking run{Session::create(false)};
    EXPECT_TRUE(run.session.load_rom(read_file(TOVREL_OPENSE_ROM), false));
    run.session.spectrum()->loading_sound = true;
    EXPECT_TRUE(run.session.load_tape(read_file(TOVREL_FIXTURES "/border.tap")));
    return run;
}

// No ROM: the start program in the flat layout.
Ticking start_program() {
    return Ticking{Session::create(false)};
}

Ticking music_on_128() {
    Ticking run{Session::create(true)};
    EXPECT_TRUE(run.session.load_rom(test::fixture("paging_music.bin"), true));
    return run;
}

Ticking c64_booted() {
    Ticking run{Session::create(true)};
    EXPECT_TRUE(run.session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                            test::fixture("chargen.bin")));
    run.ticks(30);
    return run;
}

Ticking c64_sprites_and_sid() {
    Ticking run = c64_booted();
    EXPECT_TRUE(run.session.load_prg(test::fixture("sprites_sound.bin")));
    return run;
}

// LOAD"*",8,1 and RUN typed into BASIC, more than its keyboard buffer holds.
Ticking c64_disk() {
    Ticking run = c64_booted();
    auto image = c64::disk::open_d64(test::fixture("disk.d64"));
    EXPECT_TRUE(image && run.session.insert_disk(std::move(*image)));
    return run;
}

struct Scenario {
    std::string name;
    std::function<Ticking()> build;
    int ticks;
    std::vector<int> captures;                   // after that many ticks
    std::function<bool(const Session&)> busy;  // what makes the first capture interesting
};

bool typing_the_load_command(const Session& p) {
    return p.script_cursor && *p.script_cursor > 0 && *p.script_cursor < p.scripts.size();
}

bool tape_moving(const Session& p) {
    const spectrum::machine::Machine& m = *p.spectrum();
    return m.tape_motor && m.tape && m.tape->index > 0 && spectrum::tape::playing(m.tape);
}

bool sound_playing(const Session& p) {
    return p.spectrum() != nullptr ? p.spectrum()->ports.ay.regs[8] != 0
                                   : p.c64()->map.voices[0].level != 0;
}

bool flat_layout(const Session& p) {
    return !p.spectrum()->memory.paged;
}

bool disk_typing(const Session& p) {
    return p.c64()->drive8 && !p.c64()->typing.empty();
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        // 108: the last frame holding L, whose keys the next frame releases.
        {"typing then tape", tape_with_sound, 600, {108, 300, 450}, typing_the_load_command},
        {"tape loading", tape_with_sound, 700, {350, 500}, tape_moving},
        {"start program", start_program, 60, {5, 6, 30}, flat_layout},
        {"AY music, 60 Hz", music_on_128, 300, {150, 151, 155}, sound_playing},
        {"C64 sprites and SID", c64_sprites_and_sid, 300, {150, 151, 155}, sound_playing},
        {"C64 disk being typed", c64_disk, 120, {0, 1, 60}, disk_typing},
    };
    return table;
}

struct Captured {
    int tick;                 // ticks run since the scenario was built
    std::uint64_t frame = 0;  // the session's frame number then
    Record record;
};

// The original run with its records.
std::pair<Ticking, std::vector<Captured>> original(const Scenario& scenario) {
    Ticking run = scenario.build();
    run.log.clear();
    std::vector<Captured> records;
    for (int t = 0; t <= scenario.ticks && !testing::Test::HasFatalFailure(); ++t) {
        for (const int at : scenario.captures) {
            if (at == t) {
                const Record* previous = records.empty() ? nullptr : &records.back().record;
                records.push_back(
                    {t, run.session.frame_number.value_or(0), capture(run.session, previous)});
            }
        }
        if (t < scenario.ticks) {
            run.tick();
        }
    }
    return {std::move(run), std::move(records)};
}

// The ticks a fresh session, restored from `record`, shows from `from` on.
std::vector<TickDigest> resumed(const Scenario& scenario, const Record& record, int from) {
    Ticking run = scenario.build();
    run.log.clear();
    const auto restored = restore(run.session, record);
    EXPECT_TRUE(restored) << to_string(restored.error());
    run.ticks(scenario.ticks - from);
    return run.log;
}

// The first tick (counted from the start) at which the resumed run differs.
int first_difference(const std::vector<TickDigest>& expected, const std::vector<TickDigest>& got,
                     int from, std::uint64_t captured_frame) {
    for (std::size_t i = 0; i < got.size(); ++i) {
        const TickDigest& want = expected[static_cast<std::size_t>(from) + i];
        const bool history_refilled = want.frame >= captured_frame + 2;
        if (got[i].frame != want.frame || got[i].machine != want.machine ||
            (history_refilled && got[i].temporal != want.temporal)) {
            return from + static_cast<int>(i);
        }
    }
    return -1;
}

TEST(State, RestoredRunsGoOnAsTheOriginal) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        auto [run, records] = original(scenario);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_EQ(records.size(), scenario.captures.size());
        for (const Captured& at : records) {
            SCOPED_TRACE("captured after tick " + std::to_string(at.tick));
            const std::vector<TickDigest> got = resumed(scenario, at.record, at.tick);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(scenario.ticks - at.tick));
            EXPECT_EQ(first_difference(run.log, got, at.tick, at.frame), -1);
        }
    }
}

// The first capture of each scenario lands where the state is hard to get
// right: checked on a rerun stopped there.
TEST(State, CapturesLandMidAction) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        Ticking run = scenario.build();
        run.ticks(scenario.captures.front());
        EXPECT_TRUE(scenario.busy(run.session));
    }
}

// A record of another moment does not pass: the comparison can fail.
TEST(State, ARecordOfAnotherFrameGoesOnDifferently) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        auto [run, records] = original(scenario);
        ASSERT_GE(records.size(), 2u);
        const Captured& earlier = records[records.size() - 2];
        const Captured& later = records.back();
        const std::vector<TickDigest> got = resumed(scenario, earlier.record, later.tick);
        EXPECT_NE(first_difference(run.log, got, later.tick, later.frame), -1);
    }
}

// Both records hold the same medium, or neither holds one.
template <class Media>
bool same_media(const std::shared_ptr<const Media>& a, const std::shared_ptr<const Media>& b) {
    return (a == nullptr) == (b == nullptr) && (a == nullptr || a->fingerprint == b->fingerprint);
}

// `later` shares the medium `earlier` held when it is the same file.
template <class Media>
bool shares(const std::shared_ptr<const Media>& earlier,
            const std::shared_ptr<const Media>& later) {
    return earlier == nullptr || earlier->fingerprint == 0 || !same_media(earlier, later) ||
           earlier == later;
}

// A record brought up to date every frame holds what a capture would, and
// the changes it reports, laid over the record before, give the new one.
TEST(State, UpdatedRecordsAreCapturesAndReportEveryChange) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        Ticking run = scenario.build();
        Record record;
        for (int t = 0; t <= scenario.ticks && !testing::Test::HasFatalFailure(); ++t) {
            const Record before = record;
            std::vector<std::uint8_t> rebuilt = before.bytes;
            bool spans_fit = true;
            update(run.session, record,
                   [&](std::size_t offset, std::span<const std::uint8_t> was,
                       std::span<const std::uint8_t> now) {
                       std::vector<std::uint8_t> old(now.size(), 0);
                       for (std::size_t i = 0; i < old.size() && offset + i < before.bytes.size();
                            ++i) {
                           old[i] = before.bytes[offset + i];
                       }
                       spans_fit = spans_fit && was.size() == now.size() &&
                                   now.size() <= UPDATE_SPAN && std::ranges::equal(was, old) &&
                                   !std::ranges::equal(was, now);
                       rebuilt.resize(std::max(rebuilt.size(), offset + now.size()));
                       std::ranges::copy(now,
                                         rebuilt.begin() + static_cast<std::ptrdiff_t>(offset));
                   });
            rebuilt.resize(record.bytes.size());
            const Record captured = capture(run.session, &before);
            ASSERT_EQ(record.bytes, captured.bytes) << "tick " << t;
            EXPECT_EQ(record.kind, captured.kind);
            EXPECT_TRUE(same_media(record.tape, captured.tape)) << "tick " << t;
            EXPECT_TRUE(same_media(record.disk, captured.disk)) << "tick " << t;
            EXPECT_TRUE(shares(before.tape, record.tape)) << "tick " << t;
            EXPECT_TRUE(shares(before.disk, record.disk)) << "tick " << t;
            EXPECT_TRUE(spans_fit) << "tick " << t;
            ASSERT_EQ(rebuilt, record.bytes) << "tick " << t;
            if (t < scenario.ticks) {
                run.tick();
            }
        }
    }
}

TEST(State, RefusedRecordsChangeNothing) {
    Ticking spectrum = music_on_128();
    spectrum.ticks(10);
    Ticking c64 = c64_booted();
    const Record of_c64 = capture(c64.session);
    Record cut = capture(spectrum.session);
    cut.bytes.pop_back();
    Record long_list = capture(spectrum.session);
    // The frame number (present), the cursor (absent), then the script's length.
    std::fill(long_list.bytes.begin() + 10, long_list.bytes.begin() + 18, 0xFF);

    struct Case {
        const Record* record;
        std::uint8_t code;
    };
    for (const Case& c : {Case{&of_c64, 0x00}, Case{&cut, 0x01}, Case{&long_list, 0x01}}) {
        const Record before = capture(spectrum.session);
        const auto refused = restore(spectrum.session, *c.record);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), CoreError::unsupported("state", c.code));
        EXPECT_EQ(capture(spectrum.session).bytes, before.bytes);
    }
}

// A state file holds the machine with its ROMs and media: a session of the
// same kind that has neither runs on from it as the original did.
TEST(StateFile, LoadedRunsGoOnAsTheOriginal) {
    struct Case {
        std::string scenario;
        std::function<Session()> blank;  // the machine kind, without ROMs or media
    };
    const Case cases[] = {
        {"tape loading", [] { return Session::create(false); }},
        {"AY music, 60 Hz", [] { return Session::create(true); }},
        {"C64 disk being typed", [] { return c64_booted().session; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Scenario& scenario = *std::ranges::find(scenarios(), c.scenario, &Scenario::name);
        const int at = scenario.captures.back();
        Ticking saved = scenario.build();
        saved.ticks(at);
        const std::vector<std::uint8_t> file = to_file(saved.session);
        const std::uint64_t frame = saved.session.frame_number.value_or(0);
        saved.log.clear();
        saved.ticks(scenario.ticks - at);

        Ticking loaded{c.blank()};
        const auto header = file_header(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, loaded.session.spectrum() ? Kind::Spectrum : Kind::C64);
        EXPECT_EQ(header->model_128, c.scenario == "AY music, 60 Hz");
        const auto done = load_file(loaded.session, file);
        ASSERT_TRUE(done) << to_string(done.error());
        loaded.log.clear();
        loaded.ticks(scenario.ticks - at);
        EXPECT_EQ(first_difference(saved.log, loaded.log, 0, frame), -1);
    }
}

// The tape's listing comes back whole, a select block's choices too.
TEST(StateFile, KeepsTheTapesListing) {
    Session saved = Session::create(false);
    const std::vector<std::uint8_t> pulse = {0x12, 100, 0, 1, 0};
    ASSERT_TRUE(saved.load_tape(spectrum::tape::samples::tzx(
        {{0x28, 6, 0, 1, 1, 0, 2, 'o', 'k'}, pulse, {0x30, 2, 'h', 'i'}})));
    Session loaded = Session::create(false);
    const auto done = load_file(loaded, to_file(saved));
    ASSERT_TRUE(done) << to_string(done.error());
    ASSERT_TRUE(loaded.spectrum()->tape);
    EXPECT_EQ(loaded.spectrum()->tape->listing, saved.spectrum()->tape->listing);
    EXPECT_EQ(loaded.spectrum()->tape->listing[0].choices,
              (std::vector<spectrum::tape::Choice>{{"ok", 1}}));
}

// Each refusal says why and leaves the running machine as it was.
// Records are stored field by field, each scalar at its own width, so every
// host stores them alike whatever its compiler's layout; a file's layout key
// is made from this. A change of what records hold changes it: raise
// FILE_VERSION with it (files of the old version are then refused), and put
// the new value here.
TEST(StateFile, RecordsKeepTheirStoredShape) {
    const std::uint64_t stored = digest::of(shape());
    EXPECT_EQ(stored, 0xd58a6fe5960e337fu) << std::hex << stored;
    EXPECT_EQ(FILE_VERSION, 4u);
}

TEST(StateFile, RefusedFilesChangeNothing) {
    Ticking spectrum = tape_with_sound();
    spectrum.ticks(400);
    const std::vector<std::uint8_t> good = to_file(spectrum.session);
    const auto edit = [&](auto change) {
        std::vector<std::uint8_t> file = good;
        change(file);
        return file;
    };
    Ticking mid_frame = tape_with_sound();
    mid_frame.session.spectrum()->tstate = 1'000'000;  // out of the frame, with a good digest
    // A Z80 whose HALT flag holds 2, with a good digest: the registers are
    // found by their values, the flag patched and the digest made anew.
    Ticking marked = tape_with_sound();
    marked.session.spectrum()->cpu.pc = 0xCAFE;
    marked.session.spectrum()->cpu.sp = 0xBEEF;
    std::vector<std::uint8_t> halt_of_two = to_file(marked.session);
    const std::uint8_t registers[] = {0xFE, 0xCA, 0xEF, 0xBE};
    const auto found = std::search(halt_of_two.begin(), halt_of_two.end(), std::begin(registers),
                                   std::end(registers));
    ASSERT_NE(found, halt_of_two.end());
    found[offsetof(z80::Z80, halted)] = 2;
    const std::uint64_t sum =
        digest::of(std::span(halt_of_two).first(halt_of_two.size() - sizeof sum));
    std::memcpy(halt_of_two.data() + halt_of_two.size() - sizeof sum, &sum, sizeof sum);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        std::string_view reason;
    };
    const Case cases[] = {
        {"empty", {}, "not a Tovrel state"},
        {"a snapshot", std::vector<std::uint8_t>(49179, 0), "not a Tovrel state"},
        {"another layout", edit([](auto& f) { f[8] ^= 1; }), "saved by another version of Tovrel"},
        {"a C64's", to_file(c64_booted().session), "it holds a Commodore 64, not a Spectrum"},
        {"a byte changed", edit([](auto& f) { f[f.size() / 2] ^= 0x40; }), "damaged"},
        {"a machine flag of 2", edit([](auto& f) { f[16] = 2; }), "damaged"},
        {"cut short", edit([](auto& f) { f.resize(f.size() - 100); }), "damaged"},
        {"a position outside the frame", to_file(mid_frame.session), "damaged"},
        {"a Z80 flag of 2", halt_of_two, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record before = capture(spectrum.session);
        const auto refused = load_file(spectrum.session, c.file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), CoreError::damaged("state file", c.reason));
        EXPECT_EQ(capture(spectrum.session).bytes, before.bytes);
        EXPECT_TRUE(spectrum.session.spectrum()->tape.has_value());
    }
    EXPECT_TRUE(load_file(spectrum.session, good));

    // A C64 whose SID owes four billion cycles would stall its first frame.
    Ticking c64 = c64_booted();
    const std::vector<std::uint8_t> c64_good = to_file(c64.session);
    Ticking owing = c64_booted();
    owing.session.c64()->map.sid_cycles = 4'000'000'000u;
    const auto refused = load_file(c64.session, to_file(owing.session));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::damaged("state file", "damaged"));
    EXPECT_TRUE(load_file(c64.session, c64_good));
}

}  // namespace
}  // namespace tovrel::state
