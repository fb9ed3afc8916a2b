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

std::uint8_t kempston_bits(const Directions& held) {
    return static_cast<std::uint8_t>((held.right ? 0x01 : 0) | (held.left ? 0x02 : 0) |
                                     (held.down ? 0x04 : 0) | (held.up ? 0x08 : 0) |
                                     (held.fire ? 0x10 : 0));
}

Directions from_kempston(std::uint8_t bits) {
    return {(bits & 0x08) != 0, (bits & 0x04) != 0, (bits & 0x02) != 0, (bits & 0x01) != 0,
            (bits & 0x10) != 0};
}

Gamepad Gamepad::open() {
    Gamepad pad;
    pad.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return pad;
}

Gamepad::Gamepad(Gamepad&& other) noexcept
    : controller(std::exchange(other.controller, nullptr)),
      started(std::exchange(other.started, false)) {}

Gamepad& Gamepad::operator=(Gamepad&& other) noexcept {
    if (this != &other) {
        std::swap(controller, other.controller);
        std::swap(started, other.started);
    }
    return *this;
}

Gamepad::~Gamepad() {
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
        controller = nullptr;
    }
    for (int i = 0; controller == nullptr && i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) {
            controller = SDL_GameControllerOpen(i);
        }
    }
    SDL_GameController* pad = as_controller(controller);
    if (pad == nullptr) {
        return {};
    }
    const int x = axis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    return Directions{
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP) || y < -STICK_THRESHOLD,
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y > STICK_THRESHOLD,
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -STICK_THRESHOLD,
        button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > STICK_THRESHOLD,
        button(pad, SDL_CONTROLLER_BUTTON_A) || button(pad, SDL_CONTROLLER_BUTTON_B),
    };
}

}  // namespace tovrel::gamepad
