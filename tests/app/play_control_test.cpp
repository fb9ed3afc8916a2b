// Pause, warp, full screen and the gamepad, through the fake platform.
#include <SDL2/SDL.h>

#include "app/screenshot.hpp"
#include "app/window.hpp"
#include "app_fixture.hpp"

namespace tovrel::testing_app {
namespace {

using window::FRAME_PERIOD;

std::size_t queued(App& a) {
    std::lock_guard guard(a.speaker.pending->lock);
    return a.speaker.pending->pending.size();
}

TEST_F(AppTest, PauseHoldsThePictureAndTheSound) {
    install_spectrum_roms();
    App& a = launch();
    a.redraw();
    ASSERT_EQ(a.session.ticks, 1u);
    const std::size_t before = queued(a);

    a.user_event("pause");
    EXPECT_TRUE(platform.marks["pause"]);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp \u2014 Paused");
    const frame::Frame held = *a.last_frame;
    for (int i = 0; i < 5; ++i) {
        platform.clock += FRAME_PERIOD;
        a.redraw();
    }
    EXPECT_EQ(a.session.ticks, 1u);
    EXPECT_EQ(*a.last_frame, held);
    EXPECT_EQ(queued(a), before);

    // A reset works while paused and ends the pause; so does the menu item.
    a.user_event("pause");
    EXPECT_FALSE(a.paused);
    a.user_event("pause");
    a.key_event(keys::Code::F12, true, false);
    EXPECT_FALSE(a.paused);
    EXPECT_FALSE(platform.marks["pause"]);
    EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp");
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(a.session.ticks, 2u);
}

// Sound → Volume and Mute set the speaker's gain, keep their marks and are
// saved; a new window starts with them.
TEST_F(AppTest, VolumeAndMute) {
    install_spectrum_roms();
    App& a = launch();
    EXPECT_EQ(a.speaker.gain, 1.0f);
    a.user_event("volume-50");
    EXPECT_EQ(a.speaker.gain, 0.5f);
    EXPECT_TRUE(platform.marks["volume-50"]);
    EXPECT_FALSE(platform.marks["volume-100"]);
    a.user_event("mute");
    EXPECT_EQ(a.speaker.gain, 0.0f);
    EXPECT_TRUE(platform.marks["mute"]);
    a.user_event("volume-25");  // a step chosen while muted stays muted
    EXPECT_EQ(a.speaker.gain, 0.0f);
    const AppConfig saved = config::load_from(config::config_file());
    EXPECT_EQ(saved.volume, 25);
    EXPECT_TRUE(saved.mute);
    a.user_event("mute");
    EXPECT_EQ(a.speaker.gain, 0.25f);
    EXPECT_EQ(launch(config::load_from(config::config_file())).speaker.gain, 0.25f);
}

TEST_F(AppTest, WarpRunsMutedTicksForItsBudget) {
    install_spectrum_roms();
    App& a = launch();
    a.redraw();
    const std::size_t before = queued(a);
    platform.step = 1'000'000;  // each clock reading 1 ms later

    struct Case {
        const char* how;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"menu", [&](bool) { a.user_event("warp"); }},
        {"held Tab", [&](bool on) { a.key_event(keys::Code::Tab, on, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.set(true);
        EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp \u2014 Warp");
        const std::uint64_t start = a.session.ticks;
        platform.clock += FRAME_PERIOD;
        a.redraw();
        // 12 ms of budget at 1 ms a clock reading, and a tick reads the clock
        // at least once more: several ticks in one slot, but no more than 12.
        EXPECT_GE(a.session.ticks - start, 5u);
        EXPECT_LE(a.session.ticks - start, 12u);
        EXPECT_EQ(queued(a), before);
        c.set(false);
        EXPECT_EQ(platform.titles.back(), "Tovrel \u2014 Sharp");
        platform.clock += FRAME_PERIOD;
        const std::uint64_t normal = a.session.ticks;
        a.redraw();
        EXPECT_EQ(a.session.ticks - normal, 1u);
    }
    EXPECT_FALSE(platform.marks["warp"]);
}

// Held Backquote shows the frames before, two a display tick, silently; the
// machine carries on from the one shown when it is let go.
TEST_F(AppTest, HeldBackquoteRewindsAndReleaseCarriesOn) {
    install_spectrum_roms();
    App& a = launch();
    std::vector<std::uint64_t> frame_at(1, 0);  // the frame number after each tick
    const auto run = [&](int display_ticks) {
        for (int i = 0; i < display_ticks; ++i) {
            a.redraw();  // a fresh window's first redraw ticks at once
            if (!a.rewind_held) {
                frame_at.resize(a.session.ticks + 1);
                frame_at[a.session.ticks] = a.session.frame_number.value_or(0);
            }
            platform.clock += FRAME_PERIOD;
        }
    };
    run(100);
    ASSERT_EQ(a.session.ticks, 100u);
    EXPECT_EQ(a.rewind_frames.size(), 100u);
    const std::size_t before = queued(a);
    a.config.loading_sound = true;  // switched on after every record held

    a.key_event(keys::Code::Backquote, true, false);
    for (std::uint64_t held = 1; held <= 10; ++held) {
        run(1);
        EXPECT_EQ(a.session.ticks, 100 - 2 * held);
        EXPECT_EQ(a.session.frame_number.value_or(0), frame_at[100 - 2 * held]);
        EXPECT_EQ(a.last_frame, a.session.latest);
    }
    EXPECT_EQ(queued(a), before);
    EXPECT_TRUE(a.session.spectrum()->loading_sound);  // the user's choice stays
    a.key_event(keys::Code::Backquote, false, false);
    EXPECT_EQ(a.rewind_frames.size(), 80u);
    run(1);
    EXPECT_EQ(a.session.ticks, 81u);
    EXPECT_EQ(a.rewind_frames.size(), 81u);

    // The menu item steps back a second.
    a.user_event("rewind");
    EXPECT_EQ(a.session.ticks, 31u);
    EXPECT_EQ(a.rewind_frames.size(), 31u);

    // A reset starts the history again: the rewind stops at the first frame after it.
    a.key_event(keys::Code::F12, true, false);
    EXPECT_EQ(a.rewind_frames.size(), 0u);
    run(3);
    const std::uint64_t first = a.session.ticks - 2;
    a.key_event(keys::Code::Backquote, true, false);
    run(5);
    EXPECT_EQ(a.session.ticks, first);
    a.key_event(keys::Code::Backquote, false, false);
    EXPECT_EQ(a.rewind_frames.size(), 1u);

    // So does a restart.
    a.user_event("machine-start");
    EXPECT_EQ(a.rewind_frames.size(), 0u);
}

TEST_F(AppTest, FullScreenComesAndGoes) {
    install_spectrum_roms();
    App& a = launch();
    a.user_event("full-screen");
    EXPECT_TRUE(a.full_screen);
    EXPECT_TRUE(platform.marks["full-screen"]);
    a.key_event(keys::Code::Escape, true, false);
    EXPECT_FALSE(a.full_screen);
    a.user_event("full-screen");
    a.key_event(keys::Code::F10, true, false);  // the hidden menu bar's shortcut
    EXPECT_FALSE(a.full_screen);
    EXPECT_EQ(platform.full_screen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(platform.marks["full-screen"]);
}

TEST_F(AppTest, SaveScreenshotWritesThePictureShown) {
    install_spectrum_roms();
    App& a = launch();
    ::testing::internal::CaptureStderr();
    a.user_event("save-screenshot");  // before the first frame
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrel: no picture to save\n");
    EXPECT_TRUE(platform.dialogs.empty());
    a.redraw();
    platform.answers.push_back((root / "shot").string());
    a.modifiers_changed(Modifiers{true, true});
    a.key_event(keys::Code::KeyP, true, false);  // Command+Shift+P
    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(platform.dialogs[0].title, "Save Screenshot\u2026");
    EXPECT_EQ(platform.dialogs[0].default_name, "tovrel-1.png");
    const auto png = screenshot::png(*a.last_frame);
    ASSERT_TRUE(png);
    EXPECT_EQ(read(root / "shot.png"), *png);

    // The next one proposes a name not yet taken, in the folder the last went to.
    fs::create_directories(root / "shots");
    platform.answers.push_back((root / "shots" / "tovrel-1.png").string());
    a.user_event("save-screenshot");
    EXPECT_EQ(platform.dialogs.back().default_name, (root / "tovrel-1.png").string());
    a.user_event("save-screenshot");
    EXPECT_EQ(platform.dialogs.back().default_name, (root / "shots" / "tovrel-2.png").string());
}

// SDL's virtual controller holding one d-pad button.
struct VirtualPad {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    void hold(gamepad::Gamepad& pad, int button) {
        pad.poll();  // opens the controller
        SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        ASSERT_NE(stick, nullptr);
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            SDL_JoystickSetVirtualButton(stick, b, b == button);
        }
    }
    ~VirtualPad() { SDL_JoystickDetachVirtual(index); }
};

TEST_F(AppTest, TheGamepadIsTheJoystickOfEitherMachine) {
    install_spectrum_roms();
    install_c64_roms();
    App& a = launch();
    a.gamepad = gamepad::Gamepad::open();
    VirtualPad pad;
    ASSERT_GE(pad.index, 0) << SDL_GetError();
    a.config.spectrum_keyboard_joystick = true;  // with a gamepad it is off unless chosen

    // Spectrum: the pad's up and the arrow keys' left on the Kempston port together.
    pad.hold(a.gamepad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    a.key_event(keys::Code::ArrowLeft, true, false);
    a.redraw();
    EXPECT_EQ(a.session.spectrum()->ports.joystick, 0x08 | 0x02);
    a.key_event(keys::Code::ArrowLeft, false, false);
    EXPECT_EQ(a.session.spectrum()->ports.joystick, 0x08);

    // C64: control port 2. Up shares port A's line 0 with RETURN's column, so
    // RETURN reads as held with no column selected, as on the real machine.
    a.user_event("machine-c64");
    ASSERT_NE(a.session.c64(), nullptr);
    platform.clock += FRAME_PERIOD;
    a.redraw();
    auto& map = a.session.c64()->map;
    EXPECT_EQ(map.joystick2, 0x01);
    map.write(0xDC02, 0xFF);
    map.write(0xDC00, 0xFF);
    EXPECT_EQ(map.read(0xDC00) & 0x1F, 0x1E);
    EXPECT_EQ(map.read(0xDC01), 0xFF);
    a.key_event(keys::Code::Enter, true, false);
    EXPECT_EQ(map.read(0xDC01), 0xFD);
    pad.hold(a.gamepad, SDL_CONTROLLER_BUTTON_A);
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_EQ(map.joystick2, 0x10);
    map.write(0xDC00, 0xFF);            // the KERNAL's scan left a column selected
    EXPECT_EQ(map.read(0xDC01), 0xFF);  // RETURN's column is free again
}

// The Spectrum's keyboard joystick, not chosen, is off while a gamepad is
// connected: the arrows are then the cursor keys, and what they held is let go
// when the gamepad comes or goes.
TEST_F(AppTest, TheSpectrumsArrowsAreCursorKeysWhileAGamepadIsConnected) {
    install_spectrum_roms();
    App& a = launch();
    a.gamepad = gamepad::Gamepad::open();
    auto& ports = a.session.spectrum()->ports;
    a.key_event(keys::Code::ArrowUp, true, false);
    EXPECT_EQ(ports.joystick, 0x08);
    std::optional<VirtualPad> pad;
    pad.emplace();
    ASSERT_GE(pad->index, 0) << SDL_GetError();
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_TRUE(a.gamepad.attached());
    EXPECT_FALSE(platform.marks["keyboard-joystick"]);
    EXPECT_EQ(ports.joystick, 0);
    a.key_event(keys::Code::ArrowUp, false, false);
    a.key_event(keys::Code::ArrowUp, true, false);
    EXPECT_EQ(ports.rows[0], 0x01);  // CAPS SHIFT+7
    EXPECT_EQ(ports.rows[4], 0x08);
    pad.reset();  // unplugged
    platform.clock += FRAME_PERIOD;
    a.redraw();
    EXPECT_TRUE(platform.marks["keyboard-joystick"]);
    EXPECT_EQ(ports.rows, (std::array<std::uint8_t, 8>{}));
    a.key_event(keys::Code::ArrowUp, false, false);
}

}  // namespace
}  // namespace tovrel::testing_app
