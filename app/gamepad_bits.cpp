// The directions a gamepad holds and the joystick ports' bits for them: apart
// from the controller itself, so that the web page maps its gamepad as the window does.
#include "app/gamepad.hpp"

namespace tovrel::gamepad {

Directions directions(const Controls& held) {
    return Directions{
        held.up || held.y < -STICK_THRESHOLD,
        held.down || held.y > STICK_THRESHOLD,
        held.left || held.x < -STICK_THRESHOLD,
        held.right || held.x > STICK_THRESHOLD,
        held.south || held.east,
    };
}

std::uint8_t kempston_bits(const Directions& held) {
    return static_cast<std::uint8_t>((held.right ? 0x01 : 0) | (held.left ? 0x02 : 0) |
                                     (held.down ? 0x04 : 0) | (held.up ? 0x08 : 0) |
                                     (held.fire ? 0x10 : 0));
}

Directions from_kempston(std::uint8_t bits) {
    return {(bits & 0x08) != 0, (bits & 0x04) != 0, (bits & 0x02) != 0, (bits & 0x01) != 0,
            (bits & 0x10) != 0};
}

}  // namespace tovrel::gamepad
