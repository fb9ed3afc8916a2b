/*
 * Searches a ROM image for its keyboard tables to tell how LOAD must be typed, then turns that
 * answer into the timed key presses that start a tape load.
 */
#include "core/spectrum/load_command.hpp"

#include <algorithm>
#include <string_view>

namespace tovrel::spectrum::tape {

Entry basic_entry(std::span<const std::uint8_t> rom) {
    static constexpr std::string_view plain_keys = "BHY65TGVNJU74RFCMKI83EDX\x0ELO92WSZ \rP01QA";
    static constexpr std::size_t extended_letters = 26;
    static constexpr std::uint8_t first_token = 0xA5;  // RND
    const auto table = std::search(
        rom.begin(), rom.end(), plain_keys.begin(), plain_keys.end(),
        [](std::uint8_t byte, char key) { return byte == static_cast<std::uint8_t>(key); });
    const auto after = static_cast<std::size_t>(table - rom.begin()) + plain_keys.size();
    // The end test must come first: after a failed search `after` exceeds the ROM size by 39, and
    // the unsigned subtraction would wrap to a huge count.
    if (table == rom.end() || rom.size() - after < extended_letters) {
        return Entry::Keywords;
    }
    const auto extended = rom.subspan(after, extended_letters);
    // A single entry below 0xA5, such as 0xA4, is enough to choose Letters.
    return std::ranges::all_of(extended, [](std::uint8_t b) { return b >= first_token; })
               ? Entry::Keywords
               : Entry::Letters;
}

script::Script load_prompt(bool is_128, Entry entry) {
    script::Script script(is_128 ? 80 : 100);
    // The menu needs only ENTER, so `entry` has no effect here.
    if (is_128) {
        script::press(script, {KEY_ENTER});
        return script;
    }
    if (entry == Entry::Letters) {
        for (const script::KeyHold& letter : {KEY_L, KEY_O, KEY_A, KEY_D}) {
            script::press(script, {letter});
        }
    } else {
        script::press(script, {KEY_J});
    }
    // One press per quote, both keys together in each.
    script::press(script, {KEY_SYMBOL_SHIFT, KEY_P});
    script::press(script, {KEY_SYMBOL_SHIFT, KEY_P});
    script::press(script, {KEY_ENTER});
    return script;
}

}  // namespace tovrel::spectrum::tape
