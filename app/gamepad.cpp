/*
 * Holds one SDL controller handle and one hold on SDL's controller subsystem, taken by open() and
 * given back by the destructor. Each poll() refreshes SDL's state, drops a handle whose device has
 * gone, opens one if none is held, and turns its buttons and stick into directions.
 */
#include "app/gamepad.hpp"

#include <SDL2/SDL.h>

#include <utility>

namespace tovrel::gamepad {
namespace {

SDL_GameController* as_controller(void* controller) {
    return static_cast<SDL_GameController*>(controller);
}

bool button(SDL_GameController* controller, SDL_GameControllerButton which) {
    return SDL_GameControllerGetButton(controller, which) != 0;
}

int axis(SDL_GameController* controller, SDL_GameControllerAxis which) {
    return SDL_GameControllerGetAxis(controller, which);
}

}  // namespace

Gamepad Gamepad::open() {
    Gamepad pad;
    pad.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return pad;
}

// Emptying `other` keeps its destructor from closing the handle or quitting the subsystem a second
// time.
Gamepad::Gamepad(Gamepad&& other) noexcept
    : controller(std::exchange(other.controller, nullptr)),
      started(std::exchange(other.started, false)) {}

// The swap hands the old handle and subsystem hold to `other`, whose destructor releases them.
Gamepad& Gamepad::operator=(Gamepad&& other) noexcept {
    if (this != &other) {
        std::swap(controller, other.controller);
        std::swap(started, other.started);
    }
    return *this;
}

Gamepad::~Gamepad() {
    // The controller is closed first, while its subsystem still runs.
    if (controller != nullptr) {
        SDL_GameControllerClose(as_controller(controller));
    }
    if (started) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

Directions Gamepad::poll() {
    if (!started) {
        return {};
    }
    // Updating the joysticks also notices devices that came or went.
    SDL_GameControllerUpdate();
    if (controller != nullptr && !SDL_GameControllerGetAttached(as_controller(controller))) {
        SDL_GameControllerClose(as_controller(controller));
        // With the handle cleared, the loop below can open a replacement in the same poll.
        controller = nullptr;
    }
    // Ends at the first controller that opens; a failed open leaves null, so the next index is
    // tried.
    for (int i = 0; controller == nullptr && i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) {
            controller = SDL_GameControllerOpen(i);
        }
    }
    SDL_GameController* pad = as_controller(controller);
    if (pad == nullptr) {
        return {};
    }
    // Filled by position, so the order must match the members of Controls.
    return directions(Controls{
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP),
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
        axis(pad, SDL_CONTROLLER_AXIS_LEFTX),
        axis(pad, SDL_CONTROLLER_AXIS_LEFTY),
        button(pad, SDL_CONTROLLER_BUTTON_A),
        button(pad, SDL_CONTROLLER_BUTTON_B),
    });
}

}  // namespace tovrel::gamepad
