// Files read whole and written whole: a failed write keeps the old file, a
// planted link is replaced rather than followed, devices and pipes are not
// read, and nothing larger than any medium is.
#include "app/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_size_limit.hpp"

namespace tovrel::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets a fresh fixture, and the process id in the folder name keeps parallel runs apart.
// SetUp still clears the folder, since an aborted run may have left one under the same id.
struct FilesTest : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("tovrel-files-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const char* name) const { return (root / name).string(); }
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected text
    // still fails.
    static std::string text_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts direct entries, links included, so a leftover temporary file shows up whatever its
    // name.
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(root), fs::directory_iterator{}));
    }
};

TEST_F(FilesTest, AWriteIsWholeOrLeavesTheOldFile) {
    const std::string target = at("game.sna");
    put(target, "old");
    const Bytes big(5000, 0xAB);
    {
        // The limit is far below the 5000 bytes, so the write fails partway. The inner scope
        // restores it before the same write is tried again and must succeed.
        const test::FileSizeLimit full_disk(1000);
        EXPECT_EQ(write(target, big), target + ": File too large (os error 27)");
    }
    EXPECT_EQ(text_of(target), "old");
    EXPECT_EQ(entries(), 1u);  // no half file beside it

    ASSERT_EQ(write(target, big), std::nullopt);
    EXPECT_EQ(fs::file_size(target), big.size());
    EXPECT_EQ(entries(), 1u);
    struct stat made {};
    ASSERT_EQ(::stat(target.c_str(), &made), 0);
    // The mask can only be read by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the expected mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);

    EXPECT_EQ(write(at("missing/shot.png"), big),
              at("missing/shot.png") + ": No such file or directory (os error 2)");
}

TEST_F(FilesTest, APlantedLinkIsReplacedNotFollowed) {
    const std::string victim = at("precious.txt");
    const std::string planted = at("tovrel.tap");
    put(victim, "keep me");
    fs::create_symlink(victim, planted);
    ASSERT_EQ(write(planted, Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(text_of(victim), "keep me");
    // The size check below follows links, so this line is what shows that the name itself is now a
    // regular file.
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(fs::file_size(planted), 3u);

    // A device is written straight, never replaced.
    ASSERT_EQ(write("/dev/null", Bytes{1, 2, 3}), std::nullopt);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A new file never replaces one, not even a link to nowhere; a failed one
// leaves nothing behind.
TEST_F(FilesTest, ANewFileTakesOnlyAFreeName) {
    const std::string taken = at("tovrel-1.tap");
    put(taken, "old");
    // The result has three outcomes: true for written, false for a name already taken, and an
    // error text for a failure. A taken name is therefore not an error.
    EXPECT_EQ(write_new(taken, Bytes{1, 2, 3}), false);
    EXPECT_EQ(text_of(taken), "old");
    const std::string dangling = at("tovrel-2.tap");
    // An existence check that follows links would call this name free, and a plain create would
    // then make the target. The checks below show that neither the target nor another entry
    // appeared.
    fs::create_symlink(at("nowhere"), dangling);
    EXPECT_EQ(write_new(dangling, Bytes{1, 2, 3}), false);
    EXPECT_FALSE(fs::exists(at("nowhere")));
    EXPECT_EQ(entries(), 2u);

    const std::string fresh = at("tovrel-3.tap");
    EXPECT_EQ(write_new(fresh, Bytes{1, 2, 3}), true);
    EXPECT_EQ(text_of(fresh), "\x01\x02\x03");
    EXPECT_EQ(entries(), 3u);
    {
        // Two of the three bytes fit, so the name is free and the failure comes while writing. The
        // count stays at 3 only if the partial file is removed.
        const test::FileSizeLimit full_disk(2);
        EXPECT_EQ(write_new(at("tovrel-4.tap"), Bytes{1, 2, 3}),
                  std::unexpected(at("tovrel-4.tap") + ": File too large (os error 27)"));
    }
    EXPECT_EQ(entries(), 3u);
}

TEST_F(FilesTest, OnlyRegularFilesOfAMediumsSizeAreRead) {
    const std::string file = at("game.tap");
    put(file, "tape");
    EXPECT_EQ(read(file), (Bytes{'t', 'a', 'p', 'e'}));

    const std::string pipe = at("pipe");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string big = at("big.tzx");
    put(big, "");
    // Resizing sets the length without writing the data out. This file is one byte over the limit
    // and the next is exactly on it, which pins the comparison: MAX_READ itself is still accepted.
    fs::resize_file(big, MAX_READ + 1);
    const std::string exact = at("exact.tzx");
    put(exact, "");
    fs::resize_file(exact, MAX_READ);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case refused[] = {
        {pipe, pipe + ": not a regular file"},  // and not waited on
        {"/dev/zero", "/dev/zero: not a regular file"},
        {big, big + ": larger than 16 MiB"},
        {root.string(), root.string() + ": Is a directory (os error 21)"},
        {at("none"), at("none") + ": No such file or directory (os error 2)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        const auto got = read(c.path);
        // Stops the test here if the read succeeded, because asking a successful result for its
        // error is undefined.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
    const auto whole = read(exact);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), MAX_READ);
}

}  // namespace
}  // namespace tovrel::files
