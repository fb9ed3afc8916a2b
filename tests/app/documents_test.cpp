// The documents folder: the setting, else $XDG_DOCUMENTS_DIR/Tovrel, else
// ~/Documents/Tovrel; and the first free tovrel-N name in it, made there
// with its folder.
#include "app/documents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tovrel::documents {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Sets an environment variable for the scope, or unsets it; restores it after.
class Environment {
  public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv that follows.
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // A null value removes the variable, which is not the same as setting it to an empty
        // string; the 1 lets setenv overwrite an existing value.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty old_ means the variable was unset before, so it is unset again. Only the pointer to
    // the name is kept, so the name must outlive this object, as the literals below do.
    ~Environment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DocumentsTest, TheFolderIsTheSettingElseTheDesktopsDocuments) {
    // A home whose desktop names its documents folder in user-dirs.dirs.
    const fs::path named =
        fs::temp_directory_path() / ("tovrel-home-" + std::to_string(::getpid()));
    fs::create_directories(named / ".config");
    std::ofstream(named / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    const std::string home_named = named.string();
    const struct {
        const char* setting;
        const char* xdg;
        const char* home;
        fs::path folder;
    } cases[] = {
        {"/data/mine", "/home/u/Docs", "/home/u", "/data/mine"},
        {nullptr, "/home/u/Docs", "/home/u", "/home/u/Docs/Tovrel"},
        {nullptr, "Docs", "/home/u", "/home/u/Documents/Tovrel"},  // relative: ignored
        {nullptr, nullptr, "/home/u", "/home/u/Documents/Tovrel"},
        {nullptr, nullptr, home_named.c_str(), named / "Dokumente" / "Tovrel"},
        {nullptr, "/home/u/Docs", home_named.c_str(), "/home/u/Docs/Tovrel"},
        {nullptr, nullptr, nullptr, "Tovrel"},
    };
    // Unset so that a value from the developer's own session cannot steer the lookup away from the
    // .config folder written under the home above.
    const Environment config_home("XDG_CONFIG_HOME", nullptr);
    for (const auto& c : cases) {
        // Both variables are set afresh for each row and restored at the end of the pass, so no
        // row sees the values of the one before.
        const Environment xdg("XDG_DOCUMENTS_DIR", c.xdg);
        const Environment home("HOME", c.home);
        AppConfig config;
        // A null setting leaves the config at its default; assigning a null pointer to a string
        // would be undefined.
        if (c.setting) {
            config.documents_folder = c.setting;
        }
        EXPECT_EQ(folder(config), c.folder) << c.folder;
    }
    fs::remove_all(named);
}

TEST(DocumentsTest, TheFirstFreeNumberAndNothingReplaced) {
    const fs::path root =
        fs::temp_directory_path() / ("tovrel-documents-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "Documents" / "Tovrel";
    // Neither Documents nor Tovrel exists yet, so this first call has to make both.
    EXPECT_EQ(write_numbered(folder, "tap", Bytes{1}), (folder / "tovrel-1.tap").string());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call. With 1 and 3 taken the next name is 2, and after that 4. The sna file gets 1, as
    // numbers are counted per extension.
    std::ofstream(folder / "tovrel-3.tap") << "mine";
    EXPECT_EQ(write_numbered(folder, "tap", Bytes{2}), (folder / "tovrel-2.tap").string());
    EXPECT_EQ(write_numbered(folder, "tap", Bytes{3}), (folder / "tovrel-4.tap").string());
    EXPECT_EQ(write_numbered(folder, "sna", Bytes{4}), (folder / "tovrel-1.sna").string());
    std::ifstream mine(folder / "tovrel-3.tap");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    EXPECT_EQ(fs::file_size(folder / "tovrel-1.tap"), 1u);

    // A regular file stands where a parent folder is needed, so making the folder fails even for
    // root, which a permission test would not.
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(
        write_numbered(root / "file" / "Tovrel", "tap", Bytes{1}),
        std::unexpected((root / "file" / "Tovrel").string() + ": Not a directory (os error 20)"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace tovrel::documents
