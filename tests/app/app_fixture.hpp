// A fake window system for App: a settable clock, recorded titles, sizes,
// menus and dialogs, and a surface that records what it was asked to draw.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/window.hpp"

namespace tovrel::testing_app {

namespace fs = std::filesystem;

// FakePlatform owns these counts and each FakeSurface only refers to them, so a test can read them
// after a surface has been handed out, and a second surface goes on counting where the first
// stopped.
struct Draws {
    int acquired = 0;
    int drawn = 0;
    int cleared = 0;
    // While this is set, each acquire fails with its text; the test has to reset it before an
    // acquire can succeed again.
    std::optional<std::string> fail_acquire;
    scale::Placement placement;
    std::uint8_t look = 0;
};

// Keeps a reference, so the Draws must outlive the surface.
class FakeSurface : public Surface {
  public:
    explicit FakeSurface(Draws& draws) : draws_(draws) {}
    std::expected<void, std::string> acquire() override {
        // Counted before the failure check, so refused acquires show in the count too.
        ++draws_.acquired;
        if (draws_.fail_acquire) {
            return std::unexpected(*draws_.fail_acquire);
        }
        return {};
    }
    std::expected<void, GpuError> draw(const frame::Frame&, std::uint8_t look,
                                       const scale::Placement& placement) override {
        ++draws_.drawn;
        // Only the look and placement of the latest draw are kept; the frame itself is not
        // recorded.
        draws_.look = look;
        draws_.placement = placement;
        return {};
    }
    std::expected<void, GpuError> clear() override {
        ++draws_.cleared;
        return {};
    }
    void present() override {}
    void release() override {}
    void configure(std::uint32_t, std::uint32_t) override {}

  private:
    Draws& draws_;
};

class FakePlatform : public Platform {
  public:
    std::int64_t clock = 1'000'000'000'000;
    std::int64_t step = 0;  // added to the clock on every reading
    std::vector<std::string> titles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::deque<std::optional<std::string>> answers;  // what the next dialogs return
    std::optional<std::size_t> filter_answer;        // the filter the user leaves them with
    // What the next files-or-folder dialogs give (before `answers`).
    std::deque<std::vector<std::string>> picks;
    std::vector<open_file::Dialog> dialogs;
    std::vector<open_file::Menu> menus;
    std::map<std::string, bool, std::less<>> marks;
    Draws draws;
    bool exited = false;
    std::vector<bool> full_screen;           // every set_full_screen call
    std::optional<GpuError> refuse_surface;  // create_surface fails with this
    std::function<void()> during_dialog;
    std::vector<std::string> notices;    // every show_notice text
    std::vector<std::string> statuses;   // every show_status text
    std::vector<std::string> status_lines;  // every show_status_line text
    std::vector<std::string> questions;  // every question asked
    std::deque<bool> replies;            // answers to them; none left: no
    // Every view sent to the tape browser, and whether it was raised.
    std::vector<std::pair<tape_browser::View, bool>> tape_views;
    scale::Size room{0, 0};          // what screen_room says; 0 × 0: unknown
    std::uint32_t window_width = 0;  // the size create_window was given
    std::uint32_t window_height = 0;
    // The keyboards of the last show_keyboard, and the one in front; every About text.
    std::vector<keyboard_layout::Layout> keyboards;
    std::size_t keyboard_shown = 0;
    std::vector<std::string> abouts;

    std::int64_t now() override {
        clock += step;
        return clock;
    }
    bool create_window(const std::string& title, std::uint32_t width,
                       std::uint32_t height) override {
        titles.push_back(title);
        window_width = width;
        window_height = height;
        return true;
    }
    std::expected<std::unique_ptr<Surface>, GpuError> create_surface() override {
        if (refuse_surface) {
            return std::unexpected(*refuse_surface);
        }
        return std::make_unique<FakeSurface>(draws);
    }
    std::pair<std::uint32_t, std::uint32_t> inner_size() override { return {960, 720}; }
    void request_redraw(std::int64_t) override {}
    void set_title(const std::string& title) override { titles.push_back(title); }
    void request_inner_size(std::uint32_t width, std::uint32_t height) override {
        sizes.emplace_back(width, height);
    }
    void exit() override { exited = true; }
    std::optional<std::string> show_dialog(open_file::Dialog& dialog) override {
        dialogs.push_back(dialog);
        if (filter_answer) {
            dialog.filter = *filter_answer;
        }
        if (during_dialog) {
            during_dialog();
        }
        if (dialog.kind == open_file::Dialog::Kind::PickFilesOrFolder && !picks.empty()) {
            dialog.paths = picks.front();
            picks.pop_front();
            return dialog.paths.empty() ? std::nullopt : std::optional(dialog.paths.front());
        }
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool install_menu(const std::vector<open_file::Menu>& tree) override {
        menus = tree;
        const auto mark = [this](const auto& self,
                                 const std::vector<open_file::MenuItem>& items) -> void {
            for (const auto& item : items) {
                if (item.kind == open_file::MenuItem::Kind::Check) {
                    marks[item.id] = item.checked;
                }
                self(self, item.items);
            }
        };
        for (const auto& menu : tree) {
            mark(mark, menu.items);
        }
        return true;
    }
    void set_checked(std::string_view id, bool checked) override {
        marks[std::string(id)] = checked;
    }
    void set_full_screen(bool on) override { full_screen.push_back(on); }
    void show_notice(const std::string& text) override { notices.push_back(text); }
    void show_status(const std::string& text) override { statuses.push_back(text); }
    void show_status_line(const std::string& text) override { status_lines.push_back(text); }
    bool ask(const std::string& question) override {
        questions.push_back(question);
        if (replies.empty()) {
            return false;
        }
        const bool reply = replies.front();
        replies.pop_front();
        return reply;
    }
    void show_tape_browser(const tape_browser::View& view, bool raise) override {
        tape_views.emplace_back(view, raise);
    }
    scale::Size screen_room() override { return room; }
    void show_keyboard(const std::vector<keyboard_layout::Layout>& layouts,
                       std::size_t shown) override {
        keyboards = layouts;
        keyboard_shown = shown;
    }
    void show_about(const std::string& text) override { abouts.push_back(text); }
    std::string notice() const { return notices.empty() ? "" : notices.back(); }
    std::string status() const { return statuses.empty() ? "" : statuses.back(); }
    std::string status_line() const { return status_lines.empty() ? "" : status_lines.back(); }
    bool is_checked(std::string_view id) override {
        auto found = marks.find(id);
        return found != marks.end() && found->second;
    }
};

// Each test runs in an empty working folder with its own settings and
// documents folders (recordings and quick snapshots go to documents/Tovrel).
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_cwd = fs::current_path();
        root = fs::temp_directory_path() /
               ("tovrel-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        fs::current_path(root);
        ::setenv("TOVREL_CONFIG_DIR", (root / "settings").c_str(), 1);
        // No 48K ROM to fall back on, unless a test names one.
        ::setenv("TOVREL_FALLBACK_ROM", "", 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
    }
    void TearDown() override {
        fs::current_path(saved_cwd);
        fs::remove_all(root);
    }

    static std::vector<std::uint8_t> opense() {
        // A file that can't be opened gives an empty vector, not an error.
        std::ifstream in(TOVREL_OPENSE_ROM, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        // A bare file name has an empty parent path; "." stands in for it so that
        // create_directories gets a real folder.
        fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when write returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // roms/spectrum-48.rom (and a 32 KB spectrum-128.rom) in the working folder.
    static void install_spectrum_roms() {
        auto rom = opense();
        write("roms/spectrum-48.rom", rom);
        rom.insert(rom.end(), rom.begin(), rom.end());
        write("roms/spectrum-128.rom", rom);
    }

    // roms/c64-kernal.rom, c64-basic.rom and c64-chargen.rom: the test ROM set.
    static void install_c64_roms() {
        for (const char* name : {"kernal", "basic", "chargen"}) {
            // The fixtures are named kernal.bin and so on; the copies get the roms/c64-*.rom
            // names.
            write(std::string("roms/c64-") + name + ".rom",
                  read(fs::path(TOVREL_FIXTURES) / (std::string(name) + ".bin")));
        }
    }

    // A TAP of one block: a 19-byte program header named AAAAAAAAAA.
    static std::vector<std::uint8_t> header_tap() {
        // The length 19 comes first, low byte then high, and does not count itself: two zero
        // bytes, ten for the name, six zeros and the parity make 1 + 1 + 10 + 6 + 1 = 19, so the
        // vector ends with 21 bytes.
        std::vector<std::uint8_t> tap = {19, 0, 0x00, 0x00};
        tap.insert(tap.end(), 10, 'A');
        tap.insert(tap.end(), 6, 0);
        std::uint8_t parity = 0;
        // Starts at 2 because the parity leaves out the two length bytes. Ten equal letters cancel
        // out under XOR and the rest are zeros, so the parity is 0 here.
        for (std::size_t i = 2; i < tap.size(); ++i) {
            parity ^= tap[i];
        }
        tap.push_back(parity);
        return tap;
    }

    // An App as the launcher builds it, its window resumed on the fake platform.
    App& launch(AppConfig config = AppConfig{}) {
        app = std::make_unique<App>(window::make_app(session::Session::create(true), config,
                                                     Speaker::silent(), config.machine,
                                                     config.model, false, platform.clock));
        app->platform = &platform;
        app->resumed();
        return *app;
    }

    // Declared before app, since members are destroyed in reverse order: the App holds a pointer
    // to this platform and has to go first.
    FakePlatform platform;
    std::unique_ptr<App> app;
    fs::path saved_cwd;
    fs::path root;
};

}  // namespace tovrel::testing_app
