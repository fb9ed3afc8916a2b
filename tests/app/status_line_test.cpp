// The status line under the picture: its text from what it shows, the speed
// measured against the clock, and what the window hands the platform as the
// machine runs, pauses, loads a tape and goes full screen; and the messages
// the window gives for what cannot wait for the status line (no sound, a ROM
// that waits for the next restart).
#include "app/status_line.hpp"

#include "app_fixture.hpp"
#include "core/state.hpp"

namespace tovrel::testing_app {
namespace {

std::vector<std::uint8_t> test_rom(const std::string& name) {
    std::ifstream in(fs::path(TOVREL_FIXTURES) / (name + ".bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using status_line::Shown;
using status_line::Tape;

TEST(StatusLine, TextOfWhatIsShown) {
    const struct {
        Shown shown;
        const char* text;
    } cases[] = {
        {{.machine = "Spectrum 48K"}, "Spectrum 48K"},
        {{.machine = "Spectrum 128K", .file = "game.tzx"}, "Spectrum 128K \u00B7 game.tzx"},
        // Within SPEED_TOLERANCE of 100 % it reads as full speed: no figure.
        {{.machine = "Spectrum 48K", .speed = 100}, "Spectrum 48K"},
        {{.machine = "Spectrum 48K", .speed = 98}, "Spectrum 48K"},
        {{.machine = "Spectrum 48K", .speed = 102}, "Spectrum 48K"},
        {{.machine = "Spectrum 48K", .speed = 97}, "Spectrum 48K \u00B7 Speed 97%"},
        {{.machine = "Spectrum 48K", .speed = 103}, "Spectrum 48K \u00B7 Speed 103%"},
        {{.machine = "Spectrum 48K", .speed = 0}, "Spectrum 48K \u00B7 Speed 0%"},
        {{.machine = "Spectrum 48K", .file = "game.tap", .speed = 1250, .tape = Tape{3, 12, 83}},
         "Spectrum 48K \u00B7 game.tap \u00B7 Speed 1250% \u00B7 Tape block 3/12 1:23"},
        {{.machine = "Spectrum 48K", .tape = Tape{1, 1, 5}},
         "Spectrum 48K \u00B7 Tape block 1/1 0:05"},
        {{.machine = "Commodore 64", .file = "disk.d64", .drive_busy = true},
         "Commodore 64 \u00B7 disk.d64 \u00B7 Drive 8 loading"},
        {{.machine = "Commodore 64", .paused = true}, "Commodore 64 \u00B7 Paused"},
        {{.machine = "Commodore 64", .speed = 800, .warp = true},
         "Commodore 64 \u00B7 Speed 800% \u00B7 Warp"},
        // Paused wins over a held warp key: nothing runs.
        {{.machine = "Commodore 64", .paused = true, .warp = true}, "Commodore 64 \u00B7 Paused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_line::text(c.shown), c.text);
    }
}

TEST(StatusLine, SpeedIsEmulatedOverWallTimeOfTheLastSecond) {
    status_line::SpeedMeter meter;
    EXPECT_EQ(meter.percent(), std::nullopt);
    const std::int64_t ms = 1'000'000;
    // Half speed for 400 ms: too short to say.
    for (std::int64_t t = 0; t <= 400; t += 100) {
        meter.add(t * ms, t * ms / 2);
    }
    EXPECT_EQ(meter.percent(), std::nullopt);
    meter.add(500 * ms, 250 * ms);
    EXPECT_EQ(meter.percent(), 50u);
    // Then full speed: after a second only the new readings count.
    for (std::int64_t t = 600; t <= 1600; t += 100) {
        meter.add(t * ms, 250 * ms + (t - 500) * ms);
    }
    EXPECT_EQ(meter.percent(), 100u);
    // A burst of fast loading: 1400 ms of the machine since the oldest reading
    // kept (700 ms, the first within a second of the newest but one).
    meter.add(1700 * ms, 1850 * ms);
    EXPECT_EQ(meter.percent(), 140u);
    meter.clear();
    EXPECT_EQ(meter.percent(), std::nullopt);
}

// The counter summed on from the last reading reads as one summed afresh:
// forward, within an edge, back, and on another tape at the same place.
TEST(StatusLine, TheTapeClockSumsOnFromItsLastReading) {
    spectrum::tape::Playback tape;
    tape.edges.assign(10, spectrum::tape::Edge{3'500'000, 0});  // a second each
    tape.fingerprint = 1;
    spectrum::tape::Playback other = tape;
    other.edges.assign(10, spectrum::tape::Edge{7'000'000, 0});
    other.fingerprint = 2;
    const struct {
        spectrum::tape::Playback* tape;
        std::size_t index;
        std::uint32_t elapsed;
        std::uint64_t seconds;
    } readings[] = {
        {&tape, 0, 0, 0}, {&tape, 3, 0, 3},  {&tape, 3, 3'500'000, 4}, {&tape, 7, 1'750'000, 7},
        {&tape, 2, 0, 2}, {&other, 2, 0, 4}, {&other, 12, 0, 20},      {&tape, 10, 0, 10},
    };
    status_line::TapeClock clock;
    for (const auto& r : readings) {
        r.tape->index = r.index;
        r.tape->elapsed = r.elapsed;
        status_line::TapeClock fresh;
        EXPECT_EQ(fresh.seconds(*r.tape), r.seconds) << r.index;
        EXPECT_EQ(clock.seconds(*r.tape), r.seconds) << r.index;
    }
}

TEST(StatusLine, DriveEightIsBusyForASecondAfterALoad) {
    auto session = session::Session::create(true);
    ASSERT_TRUE(
        session.load_c64_roms(test_rom("kernal"), test_rom("basic"), test_rom("chargen")));
    auto& c64 = *session.c64();
    status_line::TapeClock clock;
    EXPECT_EQ(status_line::of_machine(session, clock).machine, "Commodore 64");
    EXPECT_FALSE(status_line::of_machine(session, clock).drive_busy);
    c64.drive8_served_at = c64.cycles();
    EXPECT_TRUE(status_line::of_machine(session, clock).drive_busy);
    c64.drive8_served_at = c64.cycles() + 1;  // a state from later was loaded over it
    EXPECT_FALSE(status_line::of_machine(session, clock).drive_busy);
    ASSERT_TRUE(session.warm_c64(51));
    c64.drive8_served_at = c64.cycles() - status_line::DRIVE_BUSY_CYCLES;
    EXPECT_FALSE(status_line::of_machine(session, clock).drive_busy);
}

class StatusLineTest : public AppTest {
  protected:
    // One redraw `after` ns after the last.
    void redraw(App& a, std::int64_t after = window::FRAME_PERIOD) {
        platform.clock += after;
        a.redraw();
    }
};

TEST_F(StatusLineTest, TheWindowShowsTheMachineItsFileSpeedAndTape) {
    install_spectrum_roms();
    App& a = launch();
    redraw(a);
    EXPECT_EQ(platform.status_line(), "Spectrum 48K");

    // Redraws 100 ms apart run 4 ticks each and drop the rest: 67 % speed.
    for (int i = 0; i < 8; ++i) {
        redraw(a, 100'000'000);
    }
    EXPECT_EQ(platform.status_line(), "Spectrum 48K \u00B7 Speed 67%");
    // Back at full speed: the readings of the last second, shown within SPEED_REFRESH.
    for (int i = 0; i < 60 + 30; ++i) {
        redraw(a);
    }
    EXPECT_EQ(platform.status_line(), "Spectrum 48K");

    // A tape heard as it plays shows its block and counter while it moves.
    write("game.tap", header_tap());
    platform.answers.push_back((root / "game.tap").string());
    a.choose_file();
    a.config.loading_sound = true;
    std::string moving;
    for (int i = 0; i < 600 && moving.empty(); ++i) {
        redraw(a);
        if (platform.status_line().find("Tape") != std::string::npos) {
            moving = platform.status_line();
        }
    }
    EXPECT_EQ(moving, "Spectrum 48K \u00B7 game.tap \u00B7 Tape block 1/1 0:00");
    for (int i = 0; i < 150; ++i) {  // 125 frames: 2.5 s of tape
        redraw(a);
    }
    EXPECT_EQ(platform.status_line(), "Spectrum 48K \u00B7 game.tap \u00B7 Tape block 1/1 0:02");

    // Paused: no speed, no tape moving; full screen hides the line, leaving brings it back.
    a.user_event("pause");
    redraw(a);
    EXPECT_EQ(platform.status_line(), "Spectrum 48K \u00B7 game.tap \u00B7 Paused");
    a.user_event("full-screen");
    EXPECT_EQ(platform.status_line(), "");
    redraw(a);
    EXPECT_EQ(platform.status_line(), "");
    a.user_event("full-screen");
    EXPECT_EQ(platform.status_line(), "Spectrum 48K \u00B7 game.tap \u00B7 Paused");

    // Restarting runs the machine of the settings: no file.
    a.user_event("machine-start");
    redraw(a);
    EXPECT_EQ(platform.status_line(), "Spectrum 48K");
    a.user_event("machine-128");
    redraw(a);
    EXPECT_EQ(platform.status_line(), "Spectrum 128K");
}

TEST_F(StatusLineTest, WarpShowsItsSpeed) {
    install_spectrum_roms();
    App& a = launch();
    platform.step = 1'000'000;  // each reading of the clock 1 ms later: 12 ticks a warp redraw
    a.user_event("warp");
    for (int i = 0; i < 40; ++i) {
        redraw(a);
    }
    const std::string shown = platform.status_line();
    EXPECT_TRUE(shown.starts_with("Spectrum 48K \u00B7 Speed ")) << shown;
    EXPECT_TRUE(shown.ends_with("% \u00B7 Warp")) << shown;
}

TEST_F(StatusLineTest, NoMachineNoLine) {
    App& a = launch();  // no ROM anywhere
    ::testing::internal::CaptureStderr();
    redraw(a);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.started);
    EXPECT_TRUE(platform.status_lines.empty());
}

TEST_F(StatusLineTest, ARomChosenWhileAMachineRunsWaitsForTheRestart) {
    install_spectrum_roms();
    App& a = launch();
    redraw(a);
    const auto running = state::capture(a.session).bytes;
    write("my/kernal.rom", read(fs::path(TOVREL_FIXTURES) / "kernal.bin"));
    platform.answers.push_back((root / "my" / "kernal.rom").string());
    ::testing::internal::CaptureStderr();
    a.user_event("set-c64-roms");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(platform.notice(), window::ROM_AT_RESTART);
    EXPECT_EQ(state::capture(a.session).bytes, running);
    write("other.rom", opense());
    platform.answers.push_back((root / "other.rom").string());
    a.user_event("set-spectrum-rom");
    EXPECT_EQ(platform.notice(), window::ROM_AT_RESTART);
    a.user_event("machine-start");
    EXPECT_EQ(platform.notice(), "");
}

TEST_F(StatusLineTest, NoAudioDeviceIsToldInTheWindow) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Speaker speaker = Speaker::open();
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(speaker.has_stream());

    // Below the missing ROM's message, which the start had to say first.
    app = std::make_unique<App>(window::make_app(session::Session::create(true), AppConfig{},
                                                 std::move(speaker), MachineKind::Spectrum,
                                                 SpectrumModel::Model48, false, platform.clock));
    app->platform = &platform;
    ::testing::internal::CaptureStderr();
    app->resumed();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("tovrel: missing ROM spectrum-48.rom")) << said;
    EXPECT_TRUE(said.ends_with("\ntovrel: audio device unavailable\n")) << said;
    EXPECT_TRUE(platform.notice().starts_with("missing ROM spectrum-48.rom")) << platform.notice();
    EXPECT_TRUE(platform.notice().ends_with("\naudio device unavailable")) << platform.notice();
    EXPECT_EQ(app->speaker.take_trouble(), std::nullopt);  // told once
}

TEST(StatusLine, ACommandLineSessionNamesItsProgram) {
    const auto path = std::string(TOVREL_FIXTURES) + "/kernal.bin";
    const struct {
        Launch launch;
        const char* program;
    } cases[] = {
        {Launch{.rom = path}, ""},
        {Launch{.prg = path, .machine = MachineKind::C64}, "kernal.bin"},
        {Launch{.tap = path, .tzx = std::nullopt}, "kernal.bin"},
    };
    for (const auto& c : cases) {
        const auto files = launch::files_from_launch(c.launch);
        ASSERT_TRUE(files) << files.error();
        EXPECT_EQ(files->program, c.program);
    }
}

}  // namespace
}  // namespace tovrel::testing_app
