/*
 * Checks how held directions become each machine's joystick bits, then drives a Gamepad through
 * SDL's virtual controller. The first test is pure conversion. The second sets raw buttons and
 * axes on the SDL side and looks only at what Gamepad::poll() returns, so a change shows up no
 * earlier than the next poll.
 */
#include "app/gamepad.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/c64/c64.hpp"

namespace tovrel::gamepad {
namespace {

TEST(Gamepad, DirectionBitsForBothMachines) {
    struct Case {
        Directions held;
        std::uint8_t kempston;
        std::uint8_t control_port;
    };
    // Kempston counts right, left, down, up, fire from bit 0, the control port up, down, left,
    // right, fire. The last case holds up, left and fire: 0x08 + 0x02 + 0x10 = 0x1A against 0x01 +
    // 0x04 + 0x10 = 0x15.
    for (const Case c : {Case{{}, 0x00, 0x00}, Case{{true, false, false, false, false}, 0x08, 0x01},
                         Case{{false, true, false, false, false}, 0x04, 0x02},
                         Case{{false, false, true, false, false}, 0x02, 0x04},
                         Case{{false, false, false, true, false}, 0x01, 0x08},
                         Case{{false, false, false, false, true}, 0x10, 0x10},
                         Case{{true, false, true, false, true}, 0x1A, 0x15}}) {
        EXPECT_EQ(kempston_bits(c.held), c.kempston);
        EXPECT_EQ(c64::control_port_bits(kempston_bits(c.held)), c.control_port);
        EXPECT_EQ(from_kempston(c.kempston), c.held);
    }
}

// SDL's virtual controller: the pad reads its d-pad, stick and buttons, lets
// go when it is unplugged and finds it again when it comes back.
TEST(Gamepad, VirtualControllerPluggedInAndOut) {
    Gamepad pad = Gamepad::open();
    EXPECT_EQ(pad.poll(), Directions{});
    const auto attach = [] {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    };
    int index = attach();
    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_EQ(pad.poll(), Directions{});
    // The poll above has to come first: SDL finds a joystick by its instance ID only once it is
    // open.
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(stick, nullptr);

    struct Case {
        int button;  // -1: none
        int axis;
        int value;
        Directions held;
    };
    // An axis at 20000 either way counts as a direction, one at 5000 as centred.
    for (const Case c :
         {Case{SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, {true, false, false, false, false}},
          Case{SDL_CONTROLLER_BUTTON_B, -1, 0, {false, false, false, false, true}},
          Case{SDL_CONTROLLER_BUTTON_A,
               SDL_CONTROLLER_AXIS_LEFTX,
               -20000,
               {false, false, true, false, true}},
          Case{-1, SDL_CONTROLLER_AXIS_LEFTY, 20000, {false, true, false, false, false}},
          Case{-1, SDL_CONTROLLER_AXIS_LEFTX, 5000, {}}}) {
        // Every button and axis is written for each case, so nothing stays held from the one
        // before.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            SDL_JoystickSetVirtualButton(stick, b, b == c.button);
        }
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
            SDL_JoystickSetVirtualAxis(stick, a, static_cast<Sint16>(a == c.axis ? c.value : 0));
        }
        EXPECT_EQ(pad.poll(), c.held) << c.button << " " << c.axis;
    }

    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickDetachVirtual(index);
    EXPECT_EQ(pad.poll(), Directions{});
    index = attach();
    pad.poll();  // opens the new controller
    // The old handle ended with the unplugged device, so it is fetched again after the poll.
    stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(stick, nullptr);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    EXPECT_EQ(pad.poll(), (Directions{false, false, false, true, false}));
    SDL_JoystickDetachVirtual(index);
}

}  // namespace
}  // namespace tovrel::gamepad
