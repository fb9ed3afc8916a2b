// The running machine is not lost without a word: Quit keeps it as its
// resume state and the next start offers it back (or resumes it, with
// resume=on); Restart, Reset, another machine and a file opened over it keep
// it too; a machine that cannot start leaves the old one running; recordings
// and quick snapshots go to the documents folder under names that never
// replace a file.
#include "app/save_state.hpp"
#include "app_fixture.hpp"
#include "core/state.hpp"

namespace tovrel::testing_app {
namespace {

using window::FRAME_PERIOD;

const std::string OFFER =
    "the last session was kept: Machine \u2192 Resume Last Session brings it back";

class ResumeTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        install_spectrum_roms();
        ::testing::internal::CaptureStderr();  // the offers and refusals told below
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        AppTest::TearDown();
    }
    // A Spectrum of the settings file, run a frame and used: a key typed and
    // a byte of its memory set.
    App& used_spectrum() {
        App& a = launch(AppConfig::load());
        tick(a);
        a.key_event(keys::Code::KeyA, true, false);
        a.key_event(keys::Code::KeyA, false, false);
        a.session.spectrum()->memory.ram48[0x4000] = 0x5A;
        return a;
    }
    void tick(App& a) {
        platform.clock += FRAME_PERIOD;
        a.redraw();
    }
    std::vector<std::uint8_t> state_of(const App& a) const {
        return state::capture(a.session).bytes;
    }
    fs::path spectrum_resume() const { return root / "settings" / "spectrum" / "resume.state"; }
    fs::path documents() const { return root / "documents" / "Tovrel"; }
};

TEST_F(ResumeTest, QuitKeepsTheMachineAndTheNextStartOffersItBack) {
    App& first = used_spectrum();
    const auto kept = state_of(first);
    EXPECT_EQ(save_state::resume_path(MachineKind::Spectrum), spectrum_resume());
    first.close_requested();
    EXPECT_TRUE(platform.exited);
    platform.exited = false;
    ASSERT_TRUE(fs::is_regular_file(spectrum_resume()));

    // Offered once, in the message bar; the machine starts afresh.
    platform.notices.clear();
    App& second = launch(AppConfig::load());
    EXPECT_EQ(platform.notices, std::vector<std::string>{OFFER});
    EXPECT_NE(second.session.spectrum()->memory.ram48[0x4000], 0x5A);
    second.user_event(commands::row(commands::Command::ResumeSession).id);
    EXPECT_EQ(state_of(second), kept);
    EXPECT_EQ(platform.notice(), "Last session resumed");

    // A machine nothing was done to is not kept: the last session stays. The
    // Command key held for the shortcut is no key of the machine.
    const auto file = read(spectrum_resume());
    App& idle = launch(AppConfig::load());
    tick(idle);
    idle.key_event(keys::Code::MetaLeft, true, false);
    idle.modifiers_changed({true, false});
    idle.key_event(keys::Code::KeyQ, true, false);
    EXPECT_TRUE(platform.exited);
    EXPECT_EQ(read(spectrum_resume()), file);

    // The C64 has its own; without one, Resume says so.
    install_c64_roms();
    AppConfig c64;
    c64.machine = MachineKind::C64;
    platform.notices.clear();
    App& other = launch(c64);
    EXPECT_TRUE(platform.notices.empty());
    other.user_event(commands::row(commands::Command::ResumeSession).id);
    EXPECT_EQ(platform.notice(), "no last session kept");
}

TEST_F(ResumeTest, ResumeOnBringsItBackByItself) {
    used_spectrum();
    const auto kept = state_of(*app);
    app->close_requested();
    AppConfig settings = AppConfig::load();
    settings.resume = true;
    ASSERT_EQ(settings.save(), std::nullopt);
    EXPECT_EQ(AppConfig::load().resume, true);
    platform.notices.clear();
    App& a = launch(AppConfig::load());
    EXPECT_EQ(state_of(a), kept);
    EXPECT_EQ(platform.notice(), "Last session resumed");

    // A file to open at the start is what is asked for: the last session is only offered.
    write("game.tap", header_tap());
    app = std::make_unique<App>(
        window::make_app(session::Session::create(true), AppConfig::load(), Speaker::silent(),
                         MachineKind::Spectrum, SpectrumModel::Model48, false, platform.clock));
    app->platform = &platform;
    app->open_at_start = (root / "game.tap").string();
    app->resumed();
    EXPECT_NE(state_of(*app), kept);
    EXPECT_TRUE(app->session.spectrum()->tape);
}

// Each way a used machine ends keeps it, and Resume Last Session brings it back.
TEST_F(ResumeTest, EveryEndKeepsTheMachine) {
    install_c64_roms();
    write("game.tap", header_tap());
    const struct {
        const char* what;
        std::function<void(App&)> end;
    } ends[] = {
        {"Restart", [](App& a) { a.user_event("machine-start"); }},
        {"Reset",
         [](App& a) {
             a.key_event(keys::Code::F12, true, false);
             a.key_event(keys::Code::F12, false, false);
         }},
        {"128K", [](App& a) { a.user_event("machine-128"); }},
        {"C64", [](App& a) { a.user_event("machine-c64"); }},
        {"Open", [this](App& a) { a.open_path((root / "game.tap").string()); }},
        {"Load State", [](App& a) { a.user_event("load-state-1"); }},
    };
    for (const auto& end : ends) {
        fs::remove_all(root / "settings");
        App& a = used_spectrum();
        a.user_event("save-state-1");
        tick(a);
        const auto kept = state_of(a);
        end.end(a);
        EXPECT_TRUE(fs::is_regular_file(spectrum_resume())) << end.what;
        a.user_event("machine-48");  // a fresh machine: not kept over the other
        a.user_event(commands::row(commands::Command::ResumeSession).id);
        EXPECT_EQ(state_of(a), kept) << end.what;
    }
}

// A resume state that cannot be written: Quit says so and quits; Restart asks,
// and a no leaves the machine running as it was.
TEST_F(ResumeTest, AStateThatCannotBeKeptIsToldAndAsked) {
    App& a = used_spectrum();
    fs::create_directories(root / "settings");
    write(root / "settings" / "spectrum", {1});  // a file where its folder goes
    const auto before = state_of(a);
    a.user_event("machine-start");
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_TRUE(platform.questions[0].starts_with("the running machine could not be kept: "))
        << platform.questions[0];
    EXPECT_TRUE(platform.questions[0].ends_with("\nEnd it anyway?"));
    EXPECT_EQ(state_of(a), before);
    platform.replies.push_back(true);
    a.user_event("machine-start");
    EXPECT_NE(a.session.spectrum()->memory.ram48[0x4000], 0x5A);

    App& b = used_spectrum();
    platform.notices.clear();
    b.user_event("quit");
    EXPECT_TRUE(platform.exited);
    EXPECT_EQ(platform.questions.size(), 2u);  // Quit asks nothing
    ASSERT_EQ(platform.notices.size(), 1u);
    EXPECT_TRUE(platform.notices[0].starts_with("the running machine could not be kept: " +
                                                (root / "settings").string()))
        << platform.notices[0];
}

// The 128K chosen without its ROM, or a C64 file without the C64's: the
// running machine runs on as it was, and the settings and menu still name it.
TEST_F(ResumeTest, AMachineThatCannotStartLeavesTheOldOneRunning) {
    fs::remove("roms/spectrum-128.rom");
    App& a = used_spectrum();
    const auto before = state_of(a);
    a.user_event("machine-128");
    const std::string missing = config::missing_rom("spectrum-128.rom");
    EXPECT_EQ(platform.notice(), missing + "\n" + config::missing_rom_help(missing));
    EXPECT_EQ(state_of(a), before);
    EXPECT_TRUE(a.started);
    EXPECT_EQ(a.config.model, SpectrumModel::Model48);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model48);
    EXPECT_TRUE(platform.marks["machine-48"]);
    EXPECT_FALSE(platform.marks["machine-128"]);
    tick(a);
    EXPECT_NE(state_of(a), before);  // it runs

    std::vector<std::uint8_t> prg = {0x01, 0x08, 0x00, 0x00, 0x00};
    write("game.prg", prg);
    const auto running = state_of(a);
    a.open_path((root / "game.prg").string());
    EXPECT_TRUE(platform.notice().starts_with(config::missing_rom("c64-kernal.rom")));
    EXPECT_EQ(state_of(a), running);
    EXPECT_EQ(AppConfig::load().machine, MachineKind::Spectrum);

    // Its ROM chosen, the 128K starts.
    auto rom = opense();
    rom.insert(rom.end(), rom.begin(), rom.end());
    write("other/128.rom", rom);
    a.user_event("machine-128");
    platform.answers.push_back((root / "other" / "128.rom").string());
    a.user_event("set-spectrum-128-rom");
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);
}

// Each finished recording and each quick snapshot is a new numbered file in
// the documents folder, named in the message bar; none replaces another.
TEST_F(ResumeTest, RecordingsAndQuickSnapshotsGetNumberedNames) {
    App& a = used_spectrum();
    write(documents() / "tovrel-1.tap", {7});  // a file of an earlier session
    auto& recorder = a.session.spectrum()->recorder;
    recorder.blocks.push_back({0xFF, 1, 2, 0xFC});
    recorder.finished = true;
    tick(a);
    EXPECT_EQ(read(documents() / "tovrel-1.tap"), std::vector<std::uint8_t>{7});
    ASSERT_TRUE(fs::is_regular_file(documents() / "tovrel-2.tap"));
    EXPECT_EQ(read(documents() / "tovrel-2.tap"), *a.session.tap_bytes());
    EXPECT_EQ(platform.notice(),
              "tape recording written to " + (documents() / "tovrel-2.tap").string());
    a.key_event(keys::Code::F11, true, false);
    a.key_event(keys::Code::F11, false, false);
    a.key_event(keys::Code::F11, true, false);
    a.key_event(keys::Code::F11, false, false);
    EXPECT_TRUE(fs::is_regular_file(documents() / "tovrel-1.sna"));
    EXPECT_EQ(platform.notice(),
              "quick snapshot written to " + (documents() / "tovrel-2.sna").string());

    // The folder is a setting; one that cannot be made is told.
    write("blocked", {1});
    a.config.documents_folder = (root / "blocked" / "Tovrel").string();
    a.key_event(keys::Code::F11, true, false);
    EXPECT_EQ(platform.notice(),
              (root / "blocked" / "Tovrel").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace tovrel::testing_app
