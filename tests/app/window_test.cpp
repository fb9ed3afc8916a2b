#include "app/window.hpp"

#include "app_fixture.hpp"
#include "core/tape_blocks.hpp"

namespace tovrel::testing_app {
namespace {

using window::FRAME_PERIOD;

TEST_F(AppTest, LauncherWithoutRomsClearsAndPrintsOnce) {
    ::testing::internal::CaptureStderr();
    App& started = launch();
    EXPECT_FALSE(started.started);
    EXPECT_EQ(platform.titles, std::vector<std::string>{"Tovrel"});
    started.redraw();
    started.redraw();
    EXPECT_EQ(platform.draws.cleared, 2);
    EXPECT_EQ(platform.draws.drawn, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: missing ROM spectrum-48.rom (set Settings \u2192 ROM Folder\u2026 or place "
              "files in roms/)\n");
}

// No 48K ROM anywhere: the 48K runs the installed free ROM and says so once
// a session, however often the machine starts again.
TEST_F(AppTest, The48KRunsTheFallbackRomAndSaysSoOnce) {
    write("free.rom", opense());
    const std::string fallback = (root / "free.rom").string();
    ::setenv("TOVREL_FALLBACK_ROM", fallback.c_str(), 1);
    ::testing::internal::CaptureStderr();
    App& a = launch();
    EXPECT_TRUE(a.started);
    EXPECT_EQ(a.session.spectrum()->memory.rom[0x3FFF], opense()[0x3FFF]);
    EXPECT_EQ(platform.notice(), config::fallback_message(fallback));
    a.user_event("machine-start");
    EXPECT_TRUE(a.started);
    a.dismiss_notice();
    a.user_event("machine-start");
    EXPECT_EQ(platform.notice(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: " + config::fallback_message(fallback) + "\n");
}

TEST_F(AppTest, TickPacing) {
    install_spectrum_roms();
    App& a = launch();
    ASSERT_TRUE(a.started);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp");
    const auto ticks = [&] { return a.session.ticks; };

    a.redraw();  // the first redraw runs one tick at once
    EXPECT_EQ(ticks(), 1u);
    EXPECT_TRUE(a.last_frame);
    EXPECT_EQ(platform.draws.drawn, 1);
    const std::int64_t slot = a.last_tick;

    platform.clock += 10'000'000;  // 10 ms: nothing due
    a.redraw();
    EXPECT_EQ(ticks(), 1u);
    EXPECT_EQ(platform.draws.drawn, 2);  // the last frame is drawn again

    platform.clock = slot + 3 * FRAME_PERIOD;  // exactly three periods: three ticks, no reset
    a.redraw();
    EXPECT_EQ(ticks(), 4u);
    EXPECT_EQ(a.last_tick, slot + 3 * FRAME_PERIOD);

    platform.clock += 1'000'000'000;  // a 1 s stall: four ticks, the backlog dropped
    a.redraw();
    EXPECT_EQ(ticks(), 8u);
    EXPECT_EQ(a.last_tick, platform.clock);
}

TEST_F(AppTest, StartMachineSuccessAndFailure) {
    install_spectrum_roms();
    App& a = launch();
    a.set_look(window::Look::TemporalColor);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Temporal color");
    a.redraw();
    ASSERT_TRUE(a.last_frame);

    a.start_machine();  // restart: look back to Sharp, frame cleared
    EXPECT_EQ(a.session.look, 0);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp");
    EXPECT_FALSE(a.last_frame);
    EXPECT_TRUE(platform.marks["machine-48"]);

    // No C64 ROMs: the Spectrum runs on as it was, the window says why and
    // what to do, and the settings and the menu still name the Spectrum.
    a.redraw();
    a.session.spectrum()->memory.ram48[0x4000] = 0x5A;
    ::testing::internal::CaptureStderr();
    a.user_event("machine-c64");
    const std::string missing =
        "missing ROM c64-kernal.rom (set Settings \u2192 ROM Folder\u2026 or place files in roms/)";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrel: " + missing + "\n");
    EXPECT_EQ(platform.notice(), missing + "\n" + config::missing_rom_help(missing));
    EXPECT_TRUE(a.started);
    EXPECT_TRUE(a.last_frame);
    ASSERT_NE(a.session.spectrum(), nullptr);
    EXPECT_EQ(a.session.spectrum()->memory.ram48[0x4000], 0x5A);
    EXPECT_EQ(a.machine, MachineKind::Spectrum);
    EXPECT_EQ(a.config.machine, MachineKind::Spectrum);
    EXPECT_EQ(AppConfig::load().machine, MachineKind::Spectrum);
    EXPECT_TRUE(platform.marks["machine-48"]);
    EXPECT_FALSE(platform.marks["machine-c64"]);

    // The ROMs in place, choosing one in the Settings menu starts the C64 and
    // the message goes.
    install_c64_roms();
    platform.answers.push_back((root / "roms" / "c64-kernal.rom").string());
    a.user_event("set-c64-roms");
    EXPECT_TRUE(a.started);
    EXPECT_NE(a.session.c64(), nullptr);
    EXPECT_EQ(AppConfig::load().machine, MachineKind::C64);
    EXPECT_EQ(platform.notice(), "");
}

TEST_F(AppTest, PictureModesAndResizeRule) {
    install_spectrum_roms();
    App& a = launch();
    a.apply_picture(PictureMode::Percent, 125);
    EXPECT_EQ(platform.sizes.back(), std::make_pair(360u, 280u));
    EXPECT_TRUE(a.resize_requested);
    a.resized(360, 280);  // the answer to our request keeps percent mode
    EXPECT_EQ(a.picture_mode, PictureMode::Percent);
    EXPECT_FALSE(a.resize_requested);
    a.redraw();
    EXPECT_EQ(platform.draws.placement, scale::place_percent(288, 224, 360, 280, 125));

    a.resized(800, 600);  // the user dragged: back to fit
    EXPECT_EQ(a.picture_mode, PictureMode::Fit);
    a.apply_picture(PictureMode::Fit, 0);
    EXPECT_EQ(platform.sizes.back(), std::make_pair(960u, 720u));
    EXPECT_EQ(a.surface->width, 800u);

    // A percentage is of the running machine's frame; changing machine asks anew.
    install_c64_roms();
    a.apply_picture(PictureMode::Percent, 200);
    EXPECT_EQ(platform.sizes.back(), std::make_pair(576u, 448u));
    a.user_event("machine-c64");
    EXPECT_EQ(platform.sizes.back(), std::make_pair(768u, 528u));
    const std::size_t asked = platform.sizes.size();
    a.start_machine();  // the same machine: nothing to ask
    EXPECT_EQ(platform.sizes.size(), asked);
    a.user_event("machine-48");
    EXPECT_EQ(platform.sizes.back(), std::make_pair(576u, 448u));
}

// The window opens at the largest whole multiple of the machine's frame that
// fits the screen, and View offers the sizes up to the largest that fits.
TEST_F(AppTest, TheWindowStartsAtTheLargestWholeMultipleThatFits) {
    install_spectrum_roms();
    install_c64_roms();
    const struct {
        scale::Size room;
        MachineKind machine;
        std::pair<std::uint32_t, std::uint32_t> window;
        const char* largest;
    } cases[] = {
        {{1264, 965}, MachineKind::Spectrum, {1152, 896}, "size-400"},
        {{1264, 965}, MachineKind::C64, {1152, 792}, "size-300"},
        {{1900, 1040}, MachineKind::Spectrum, {1152, 896}, "size-400"},
        {{700, 500}, MachineKind::Spectrum, {576, 448}, "size-200"},
        {{520, 420}, MachineKind::Spectrum, {288, 224}, "size-175"},
        {{200, 200}, MachineKind::C64, {384, 264}, "size-100"},
        {{0, 0}, MachineKind::Spectrum, {960, 720}, "size-400"},  // not known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.room.width) + "x" + std::to_string(c.room.height));
        platform.room = c.room;
        AppConfig config;
        config.machine = c.machine;
        App& a = launch(config);
        EXPECT_EQ(std::make_pair(platform.window_width, platform.window_height), c.window);
        std::vector<std::string> sizes;
        for (const auto& item : platform.menus[4].items) {
            if (item.id.starts_with("size-")) {
                sizes.push_back(item.id);
            }
        }
        EXPECT_EQ(sizes.back(), c.largest);
        EXPECT_EQ(a.picture_mode, PictureMode::Fit);
        a.apply_picture(PictureMode::Percent, 150);
        a.apply_picture(PictureMode::Fit, 0);  // Fit: back to the start size
        EXPECT_EQ(platform.sizes.back(), c.window);
    }
    // A size too big for the other machine's frame becomes the largest that fits it.
    platform.room = {1264, 965};
    App& a = launch();
    a.user_event("size-400");
    EXPECT_EQ(platform.sizes.back(), std::make_pair(1152u, 896u));
    a.user_event("machine-c64");
    EXPECT_EQ(platform.sizes.back(), std::make_pair(1152u, 792u));
    EXPECT_TRUE(platform.marks["size-300"]);
    EXPECT_FALSE(platform.marks["size-400"]);
}

TEST_F(AppTest, NoteMessagePrintsEachTextOnce) {
    install_spectrum_roms();
    App& a = launch();
    platform.draws.fail_acquire = "surface lost";
    ::testing::internal::CaptureStderr();
    a.redraw();
    platform.clock += FRAME_PERIOD;
    a.redraw();
    platform.draws.fail_acquire.reset();
    platform.clock += FRAME_PERIOD;
    a.redraw();  // success forgets the message
    platform.draws.fail_acquire = "surface lost";
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: surface lost\ntovrel: surface lost\n");
}

TEST_F(AppTest, SamplesReachTheSpeakerUnlessATapeLoadsSilently) {
    install_spectrum_roms();
    App& a = launch();
    a.redraw();
    const auto queued = [&] {
        std::lock_guard guard(a.speaker.pending->lock);
        return a.speaker.pending->pending.size();
    };
    EXPECT_EQ(queued(), 960u);
    EXPECT_TRUE(a.session.samples().empty());

    // A playing tape with the motor running and the loading sound off.
    spectrum::machine::Machine& spectrum = *a.session.spectrum();
    spectrum.tape = spectrum::tape::Playback{};
    spectrum.tape->edges.assign(100000, spectrum::tape::Edge{2000, 1, false});
    spectrum.tape_motor = true;
    platform.clock += FRAME_PERIOD;
    platform.step = 1'000'000;  // each clock reading 1 ms later: the rush stops at 48 ms
    a.redraw();
    EXPECT_EQ(queued(), 960u);
    EXPECT_GT(spectrum.tape->index, 0u);  // rush_cpu ran extra frames
}

TEST_F(AppTest, ARefusedSurfaceIsToldOnceAndTheMachineRunsOn) {
    install_spectrum_roms();
    platform.refuse_surface = GpuError{"OpenGL 3.3 core profile is not available"};
    ::testing::internal::CaptureStderr();
    App& a = launch();
    a.redraw();
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrel: OpenGL 3.3 core profile is not available\n");
    EXPECT_EQ(platform.notice(), "OpenGL 3.3 core profile is not available");
    EXPECT_FALSE(a.surface);
    EXPECT_EQ(a.session.ticks, 2u);
    EXPECT_TRUE(a.last_frame);
    EXPECT_EQ(platform.draws.acquired, 0);
}

// An opcode the processor lacks stops the machine: reported once, the picture
// held, no more ticks or sound, until a reset or a restart.
TEST_F(AppTest, AFailingMachineStopsUntilResetOrRestart) {
    install_c64_roms();
    AppConfig config;
    config.machine = MachineKind::C64;
    App& a = launch(config);
    ASSERT_NE(a.session.c64(), nullptr);
    a.redraw();
    const auto queued = [&] {
        std::lock_guard guard(a.speaker.pending->lock);
        return a.speaker.pending->pending.size();
    };
    const auto crash = [&] {
        c64::machine::Machine& c64 = *a.session.c64();
        c64.map.ram[0xC000] = 0x02;
        c64.cpu.pc = 0xC000;
        c64.cpu.p |= 0x04;  // no interrupt in between
    };
    const auto redraws = [&](int count) {
        for (int i = 0; i < count; ++i) {
            platform.clock += FRAME_PERIOD;
            a.redraw();
        }
    };
    for (int round = 0; round < 2; ++round) {
        crash();
        ::testing::internal::CaptureStderr();
        redraws(3);
        EXPECT_TRUE(a.halted);
        const std::uint64_t ticks = a.session.ticks;
        const std::size_t samples = queued();
        const int drawn = platform.draws.drawn;
        redraws(3);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrel: unimplemented opcode 0x02\n");
        EXPECT_EQ(a.session.ticks, ticks);
        EXPECT_EQ(a.session.c64()->cpu.pc, 0xC001);
        EXPECT_EQ(queued(), samples);
        EXPECT_EQ(platform.draws.drawn, drawn + 3);  // the last picture holds
        if (round == 0) {
            a.key_event(keys::Code::F12, true, false);  // reset: the same fault is told again
        }
    }
    a.start_machine();
    EXPECT_FALSE(a.halted);
    const std::uint64_t ticks = a.session.ticks;
    redraws(2);
    EXPECT_GT(a.session.ticks, ticks);
}

TEST_F(AppTest, TheTapeBrowserFollowsTheDeckAndTheRecording) {
    install_spectrum_roms();
    App& a = launch();
    a.redraw();
    ASSERT_TRUE(a.session.load_tape(header_tap()));
    const auto last = [&] { return platform.tape_views.back(); };

    a.user_event("tape-browser");
    ASSERT_EQ(platform.tape_views.size(), 1u);
    EXPECT_TRUE(last().second);  // opened and raised
    const tape_browser::Row header{"Header", "Program: AAAAAAAAAA", 19};
    EXPECT_EQ(last().first, (tape_browser::View{{header}, 0, "Waiting for a loader", {}}));

    // Each command sends the view it leads to, without raising the window.
    const struct {
        const char* id;
        const char* state;
        std::size_t blocks;
    } steps[] = {
        {"tape-play", "Playing", 1}, {"tape-stop", "Stopped", 1},  {"tape-rewind", "Stopped", 1},
        {"tape-play", "Playing", 1}, {"tape-eject", "No tape", 0},
    };
    for (const auto& step : steps) {
        a.user_event(step.id);
        EXPECT_FALSE(last().second) << step.id;
        EXPECT_EQ(last().first.state, step.state) << step.id;
        EXPECT_EQ(last().first.blocks.size(), step.blocks) << step.id;
    }

    // A tick that changes nothing sends nothing; a saved block is sent once.
    const std::size_t sent = platform.tape_views.size();
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(platform.tape_views.size(), sent);
    a.session.spectrum()->recorder.blocks.push_back({0xFF, 1, 2, 0xFC});
    platform.clock += FRAME_PERIOD;
    a.redraw();
    ASSERT_EQ(platform.tape_views.size(), sent + 1);
    EXPECT_EQ(last().first.recording, (std::vector<tape_browser::Row>{{"Data", "", 4}}));
    a.user_event("recording-clear");
    EXPECT_TRUE(last().first.recording.empty());

    // Closed, it hears nothing more.
    a.tape_browser_closed();
    ASSERT_TRUE(a.session.load_tape(header_tap()));
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(platform.tape_views.size(), sent + 2);
}

// A tape that offers a choice of parts opens the tape browser with its
// choices, each going to its block.
TEST_F(AppTest, ATapeWithASelectBlockOffersItsChoices) {
    install_spectrum_roms();
    App& a = launch();
    a.redraw();
    using spectrum::tape::samples::tzx;
    const std::vector<std::uint8_t> pulse = {0x12, 100, 0, 1, 0};
    write(root / "parts.tzx", tzx({{0x28, 13, 0, 2, 1, 0, 3, 'O', 'n', 'e', 3, 0, 3, 'T', 'w', 'o'},
                                   pulse,
                                   {0x20, 0, 0},
                                   pulse}));
    a.open_path((root / "parts.tzx").string());
    ASSERT_FALSE(platform.tape_views.empty());
    EXPECT_TRUE(platform.tape_views.back().second);  // opened and raised
    const auto& blocks = platform.tape_views.back().first.blocks;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].kind, "Select block");
    EXPECT_EQ(blocks[0].choices, (std::vector<spectrum::tape::Choice>{{"One", 1}, {"Two", 3}}));
    a.user_event("tape-block-3");
    const auto& tape = *a.session.spectrum()->tape;
    EXPECT_EQ(tape.index, tape.listing[3].start);
    EXPECT_EQ(platform.tape_views.back().first.current, 3u);

    // A tape without choices opens no browser.
    a.tape_browser_closed();
    const std::size_t shown = platform.tape_views.size();
    write(root / "plain.tzx", tzx({pulse}));
    a.open_path((root / "plain.tzx").string());
    EXPECT_EQ(platform.tape_views.size(), shown);
}

}  // namespace
}  // namespace tovrel::testing_app
