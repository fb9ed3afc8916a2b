// Damaged media through the session: every prefix of a valid TAP, TZX and
// SNA (48K and 128K), and copies with random bytes changed, either load or are
// refused with their error, and a refusal leaves the running machine, its tape
// and the typed command exactly as they were.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "core/session.hpp"
#include "core/spectrum/sna.hpp"
#include "core/tape_blocks.hpp"
#include "spectrum_keys.hpp"
#include "spectrum_screen.hpp"

namespace tovrel::session {
namespace {

using Bytes = std::vector<std::uint8_t>;

auto ay_state(const spectrum::ay::Ay& a) {
    return std::tie(a.regs, a.tone_counter, a.noise_counter, a.noise_shift, a.envelope_counter,
                    a.latch, a.envelope_step, a.tone_out, a.envelope_holding, a.envelope_rising,
                    a.shape_attack, a.shape_continue, a.shape_alternate, a.shape_hold);
}

auto ports_state(const spectrum::io::Ports& p) {
    return std::tuple_cat(std::tie(p.rows, p.fe_reads, p.border, p.speaker, p.joystick, p.has_128,
                                   p.paging_locked, p.ear_active, p.ear_level, p.mic),
                          ay_state(p.ay));
}

auto memory_state(const spectrum::memory::Memory& m) {
    return std::tie(m.ram48, m.ram128, m.rom, m.rom_select, m.bank, m.screen_bank, m.paged);
}

bool same_tape(const std::optional<spectrum::tape::Playback>& a,
               const std::optional<spectrum::tape::Playback>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return std::tie(a->edges, a->index, a->elapsed, a->paused) ==
           std::tie(b->edges, b->index, b->elapsed, b->paused);
}

// The first part of the session that differs, if any.
testing::AssertionResult unchanged(const Session& before, const Session& after) {
    const spectrum::machine::Machine& a = *before.spectrum();
    const spectrum::machine::Machine& b = *after.spectrum();
    const std::pair<const char*, bool> parts[] = {
        {"cpu", a.cpu == b.cpu},
        {"memory", memory_state(a.memory) == memory_state(b.memory)},
        {"ports", ports_state(a.ports) == ports_state(b.ports)},
        {"tape", same_tape(a.tape, b.tape)},
        {"deck", std::tie(a.tape_motor, a.stop_frames, a.has_rom, a.loading_sound) ==
                     std::tie(b.tape_motor, b.stop_frames, b.has_rom, b.loading_sound)},
        {"recorder", a.recorder.blocks == b.recorder.blocks && a.recorder.run == b.recorder.run},
        {"script", std::tie(before.script_cursor, before.scripts, before.held) ==
                       std::tie(after.script_cursor, after.scripts, after.held)},
        {"frames", std::tie(before.frame_number, before.ticks, before.latest) ==
                       std::tie(after.frame_number, after.ticks, after.latest)},
    };
    for (const auto& [name, same] : parts) {
        if (!same) {
            return testing::AssertionFailure() << name << " changed";
        }
    }
    return testing::AssertionSuccess();
}

// OpenSE mid-way through loading a tape. The 48K machine has typed LOAD "" and
// plays the tape; the 128K one has bank 3 and screen 7 paged and its typed
// command is holding ENTER.
Session running(bool model_128) {
    Session session = Session::create(false);
    EXPECT_TRUE(session.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), model_128));
    EXPECT_TRUE(testing_keys::run_frames(session, 150));
    EXPECT_TRUE(session.load_tape(spectrum::tape::samples::sample_tap().file));
    spectrum::machine::Machine& spectrum = *session.spectrum();
    if (model_128) {
        spectrum.ports.output(0x7FFD, 0x0B, spectrum.memory);
        EXPECT_TRUE(testing_keys::run_frames(session, 82));
        EXPECT_FALSE(session.held.empty());
    } else {
        session.script_cursor.reset();  // OpenSE takes LOAD letter by letter
        EXPECT_TRUE(testing_keys::type(session, "load \"\"\n"));
        EXPECT_TRUE(testing_keys::run_frames(session, 100));
        EXPECT_TRUE(spectrum.tape && spectrum.tape->index > 0);
    }
    return session;
}

// Built once: every test loads into copies of them.
const std::vector<Session>& both_models() {
    static const std::vector<Session> bases = [] {
        std::vector<Session> built;
        built.push_back(running(false));
        built.push_back(running(true));
        return built;
    }();
    return bases;
}

// Copies of file with 1 to 4 bytes replaced; half of them hit the first `head` bytes.
std::vector<Bytes> damaged(const Bytes& file, std::size_t head, int copies) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> anywhere(0, file.size() - 1);
    std::uniform_int_distribution<std::size_t> early(0, std::min(head, file.size()) - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    std::vector<Bytes> out;
    for (int copy = 0; copy < copies; ++copy) {
        Bytes changed = file;
        for (int n = 1 + copy % 4; n > 0; --n) {
            const std::size_t at = copy % 2 == 0 ? early(random) : anywhere(random);
            changed[at] ^= static_cast<std::uint8_t>(byte(random));
        }
        out.push_back(std::move(changed));
    }
    return out;
}

// ---- Tapes ----

using spectrum::tape::samples::tape_refusal;

// Loads one tape file into a copy of base and checks the outcome.
void check_tape(const Session& base, const Bytes& file, std::optional<bool> loads = {}) {
    Session session = base;
    const auto loaded = session.load_tape(file);
    if (loads) {
        EXPECT_EQ(loaded.has_value(), *loads);
    }
    if (!loaded) {
        ASSERT_TRUE(tape_refusal(loaded.error(), file.size())) << to_string(loaded.error());
        ASSERT_TRUE(unchanged(base, session));
        return;
    }
    const spectrum::machine::Machine& spectrum = *session.spectrum();
    const auto opened = spectrum::tape::open_tape(file, spectrum.ports.has_128);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(spectrum.tape);
    EXPECT_EQ(spectrum.tape->edges, opened->edges);
    EXPECT_EQ(std::tie(spectrum.tape->index, spectrum.tape->elapsed, spectrum.tape->paused),
              std::make_tuple(std::size_t{0}, std::uint32_t{0}, false));
    EXPECT_FALSE(spectrum.tape_motor);
    EXPECT_EQ(session.script_cursor, 0u);
    // A tape changes nothing in the running program.
    EXPECT_EQ(spectrum.cpu, base.spectrum()->cpu);
    EXPECT_TRUE(memory_state(spectrum.memory) == memory_state(base.spectrum()->memory));
}

TEST(SessionRobustness, TapePrefixesLoadOnlyWhenWhole) {
    for (const Session& base : both_models()) {
        for (const auto& sample :
             {spectrum::tape::samples::sample_tap(), spectrum::tape::samples::sample_tzx()}) {
            for (std::size_t length = 0; length <= sample.file.size(); ++length) {
                SCOPED_TRACE(length);
                const Bytes prefix(sample.file.begin(),
                                   sample.file.begin() + static_cast<std::ptrdiff_t>(length));
                check_tape(base, prefix, sample.boundaries.contains(length));
            }
        }
    }
}

TEST(SessionRobustness, DamagedTapesLoadOrAreRefused) {
    for (const Session& base : both_models()) {
        for (const auto& sample :
             {spectrum::tape::samples::sample_tap(), spectrum::tape::samples::sample_tzx()}) {
            for (const Bytes& file : damaged(sample.file, 32, 300)) {
                check_tape(base, file);
            }
        }
    }
}

// ---- Snapshots ----

// What saving a loaded snapshot gives back: the bits the format ignores cleared.
Bytes normalised(Bytes file) {
    file[19] &= 0x04;  // IFF2
    file[25] &= 0x03;  // interrupt mode
    file[26] &= 0x07;  // border
    if (file.size() == spectrum::sna::SIZE_128) {
        file[131101] &= 0x3F;  // paging byte
        file[131102] = 0;
    }
    return file;
}

// Loads one snapshot into a copy of base and checks the outcome; a loaded one
// saves back as it was and then runs a frame or reports why not.
void check_sna(const Session& base, const Bytes& file) {
    Session session = base;
    const auto loaded = session.load_sna(file);
    const bool whole =
        file.size() == spectrum::sna::SIZE_48 || file.size() == spectrum::sna::SIZE_128;
    if (!loaded) {
        const CoreError& error = loaded.error();
        if (whole) {
            // Only a 128K file with bank 2 or 5 paged at 0xC000 does not fit.
            ASSERT_EQ(file.size(), spectrum::sna::SIZE_128);
            const unsigned bank = file[131101] & 7u;
            ASSERT_TRUE(bank == 2 || bank == 5);
            ASSERT_EQ(error, CoreError::unsupported("snapshot", bank));
        } else {
            ASSERT_EQ(error, CoreError::unsupported_image("snapshot", file.size()));
        }
        ASSERT_TRUE(unchanged(base, session));
        return;
    }
    ASSERT_TRUE(whole);
    const spectrum::machine::Machine& spectrum = *session.spectrum();
    EXPECT_TRUE(same_tape(spectrum.tape, base.spectrum()->tape));
    EXPECT_FALSE(spectrum.tape_motor);
    EXPECT_EQ(session.script_cursor, 0u);
    const auto saved = session.snapshot();
    if (file.size() == spectrum::sna::SIZE_48 && !spectrum.ports.has_128) {
        // PC came off the stack; a stack in ROM cannot take it back.
        const unsigned sp = file[23] | file[24] << 8;
        if (sp < 0x4000 || sp == 0xFFFF) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().what, "stack");
        } else {
            ASSERT_TRUE(saved);
            EXPECT_TRUE(*saved == normalised(file));
        }
    } else if (file.size() == spectrum::sna::SIZE_128) {
        ASSERT_TRUE(saved);
        EXPECT_TRUE(*saved == normalised(file));
    }
    const auto ran = session.on_display_tick();
    if (!ran) {
        EXPECT_EQ(ran.error().kind, ErrorKind::UnimplementedOpcode) << to_string(ran.error());
    }
}

// Snapshots of the running machines: a 48K file and a 128K file.
std::vector<Bytes> snapshots() {
    std::vector<Bytes> files;
    for (const Session& base : both_models()) {
        auto saved = base.snapshot();
        EXPECT_TRUE(saved);
        files.push_back(saved ? *saved : Bytes{});
    }
    EXPECT_EQ(files[0].size(), spectrum::sna::SIZE_48);
    EXPECT_EQ(files[1].size(), spectrum::sna::SIZE_128);
    return files;
}

TEST(SessionRobustness, SnapshotPrefixesLoadOnlyAtAFileSize) {
    const auto& bases = both_models();
    for (const Bytes& file : snapshots()) {
        // Every 997th length and the lengths around the layout's boundaries.
        std::set<std::size_t> lengths = {
            0, 1, 26, 27, 28, spectrum::sna::SIZE_48 - 1, spectrum::sna::SIZE_48};
        for (std::size_t length = 0; length < file.size(); length += 997) {
            lengths.insert(length);
        }
        for (std::size_t back = 0; back <= 5; ++back) {
            lengths.insert(file.size() - back);
        }
        for (const Session& base : bases) {
            for (const std::size_t length : lengths) {
                SCOPED_TRACE(length);
                check_sna(base,
                          Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
            }
        }
    }
}

TEST(SessionRobustness, DamagedSnapshotsLoadOrAreRefused) {
    const auto& bases = both_models();
    for (const Bytes& file : snapshots()) {
        // The header, and for the 128K file also its PC and paging byte at the end.
        auto copies = damaged(file, spectrum::sna::HEADER_SIZE, 120);
        if (file.size() == spectrum::sna::SIZE_128) {
            for (int bank = 0; bank < 8; ++bank) {
                Bytes paged = file;
                paged[131101] = static_cast<std::uint8_t>((paged[131101] & ~7u) | bank);
                copies.push_back(paged);
            }
        }
        for (const Session& base : bases) {
            for (const Bytes& copy : copies) {
                check_sna(base, copy);
            }
        }
    }
}

}  // namespace
}  // namespace tovrel::session
