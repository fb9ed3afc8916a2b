// Gamepad: the first game controller as the emulated joystick.
//
// SDL's game-controller layer names the buttons by position, so any pad it
// knows reads the same: the d-pad or the left stick give the directions
// (the stick past a third of its travel), the south and east buttons fire.
// Controllers plugged in or out are picked up at the next poll; with none,
// or without SDL's controller support, every poll reads nothing held.
//
//   gamepad::Gamepad pad = gamepad::Gamepad::open();
//   const gamepad::Directions held = pad.poll();        // once a display tick
//   spectrum.ports.joystick = keys | gamepad::kempston_bits(held);
//
// Left out: a second controller, the right stick, triggers and rumble.
#pragma once

#include <cstdint>

namespace tovrel::gamepad {

inline constexpr int STICK_THRESHOLD = 11000;  // of 32767

struct Directions {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool fire = false;
    friend bool operator==(const Directions&, const Directions&) = default;
};

// What a controller holds, read by position: the d-pad, the left stick in
// SDL's range (-32767 left or up … 32767) and the south and east buttons.
struct Controls {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    int x = 0;
    int y = 0;
    bool south = false;
    bool east = false;
};
// The directions they give: the d-pad or the stick past STICK_THRESHOLD,
// fire from either button.
Directions directions(const Controls& held);

// Kempston interface: right, left, down, up, fire in bits 0-4.
std::uint8_t kempston_bits(const Directions& held);
// The directions Kempston bits hold (the keyboard joystick's, say).
Directions from_kempston(std::uint8_t bits);

class Gamepad {
  public:
    // Starts SDL's game-controller subsystem; a failure leaves a pad that
    // never reads anything, silently.
    static Gamepad open();
    Gamepad() = default;
    Gamepad(Gamepad&& other) noexcept;
    Gamepad& operator=(Gamepad&& other) noexcept;
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;
    ~Gamepad();

    // What the first attached controller holds now.
    Directions poll();
    // Whether the last poll found a controller.
    bool attached() const { return controller != nullptr; }

  private:
    void* controller = nullptr;  // SDL_GameController
    bool started = false;
};

}  // namespace tovrel::gamepad
