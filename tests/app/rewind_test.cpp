// The rewind history gives back every record it holds byte for byte: within
// a group, across group boundaries, after the oldest groups went, across a
// change of size, after the newest were dropped; and it forgets on clear.

#include "app/rewind.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/core/c64_flat_ram.hpp"

namespace tovrel {
namespace {

using rewind::Frames;
using state::Record;

// Record `n` of a run: a few bytes change per frame, the length grows every
// 70 frames (as the recorder does) and shrinks at 777, each one has its tape.
Record record_of(std::uint32_t n) {
    const std::size_t size = n == 777 ? 3000 : 4000 + n / 70 * 3;
    Record record;
    record.kind = n % 2 == 0 ? state::Kind::Spectrum : state::Kind::C64;
    record.bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        record.bytes[i] = static_cast<std::uint8_t>(i * 7 + (i % 97 == n % 97 ? n : 0));
    }
    record.bytes[n % size] = static_cast<std::uint8_t>(n >> 3);
    static auto tape = std::make_shared<const spectrum::tape::Playback>();
    record.tape = n % 3 == 0 ? tape : nullptr;
    return record;
}

void expect_record(const Frames& history, std::size_t back, std::uint32_t n) {
    const auto got = history.at(back);
    ASSERT_TRUE(got) << "back " << back;
    const Record want = record_of(n);
    EXPECT_EQ(got->kind, want.kind) << "back " << back;
    EXPECT_EQ(got->bytes, want.bytes) << "back " << back;
    EXPECT_EQ(got->tape, want.tape) << "back " << back;
}

TEST(History, GivesBackEveryRecordItHolds) {
    Frames history;
    for (std::uint32_t n = 0; n < 20; ++n) {
        history.push(record_of(n));
    }
    EXPECT_EQ(history.size(), 20u);
    for (std::size_t back : {0u, 1u, 19u}) {
        expect_record(history, back, 19 - static_cast<std::uint32_t>(back));
    }
    EXPECT_FALSE(history.at(20));

    // 1620 records: the oldest group went (holding 1570 > 1500), the next
    // would leave fewer than 1500.
    for (std::uint32_t n = 20; n < 1620; ++n) {
        history.push(record_of(n));
    }
    EXPECT_EQ(history.size(), 1520u);
    // Group edges (every 50th from the first kept), the size changes near 777
    // and the oldest held.
    for (std::size_t back : {0u, 1u, 49u, 50u, 51u, 841u, 842u, 843u, 1000u, 1519u}) {
        expect_record(history, back, 1619 - static_cast<std::uint32_t>(back));
    }
    EXPECT_FALSE(history.at(1520));
    EXPECT_LT(history.bytes_held(), 1520u * 4000 / 4);  // compressed, not raw

    // A rewind released 60 frames back goes on from there.
    history.drop_newest(60);
    EXPECT_EQ(history.size(), 1460u);
    expect_record(history, 0, 1559);
    history.push(record_of(5000));
    history.push(record_of(5001));
    expect_record(history, 0, 5001);
    expect_record(history, 1, 5000);
    expect_record(history, 2, 1559);
    expect_record(history, 1461, 100);

    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_FALSE(history.at(0));
    history.push(record_of(9));
    expect_record(history, 0, 9);
    history.drop_newest(5);
    EXPECT_EQ(history.size(), 0u);
}

// Noise that would not compress, then the usual small changes: those are
// compressed as well as ever.
TEST(History, CompressesAgainAfterNoise) {
    Frames history;
    std::uint32_t noise = 12345;
    for (int n = 0; n < 60; ++n) {
        Record record;
        record.bytes.resize(4000);
        for (std::uint8_t& byte : record.bytes) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            byte = static_cast<std::uint8_t>(noise);
        }
        history.push(std::move(record));
    }
    for (std::uint32_t n = 0; n < 1520; ++n) {
        history.push(record_of(n));
    }
    expect_record(history, 0, 1519);
    EXPECT_LT(history.bytes_held(), 1520u * 4000 / 4);
}

// Records taken from a running 128K whose screen is noise for a while give
// back what captures of the same frames hold.
TEST(History, TakesWhatACaptureHolds) {
    session::Session session = session::Session::create(false);
    ASSERT_TRUE(session.load_rom(test::fixture("paging_music.bin"), true));
    Frames history;
    std::vector<Record> captured;
    std::uint32_t noise = 99;
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(session.on_display_tick());
        session.samples().clear();
        for (std::uint16_t at = 0x4000; frame < 60 && at < 0x4000 + 6912; ++at) {
            noise = noise * 1103515245 + 12345;
            session.spectrum()->memory.write(at, static_cast<std::uint8_t>(noise >> 16));
        }
        history.take(session);
        captured.push_back(state::capture(session));
    }
    for (std::size_t back : {0u, 1u, 19u, 20u, 21u, 70u, 119u}) {
        const auto got = history.at(back);
        ASSERT_TRUE(got) << "back " << back;
        const Record& want = captured[captured.size() - 1 - back];
        EXPECT_EQ(got->kind, want.kind) << "back " << back;
        EXPECT_EQ(got->bytes, want.bytes) << "back " << back;
    }
}

}  // namespace
}  // namespace tovrel
