// Types text into a running Spectrum through the session, one key stroke per
// character, the way a person would: each key held for 3 frames, then released
// for 6 so that the ROM's keyboard routine frees the key before a repeat of it.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/session.hpp"
#include "core/spectrum/load_command.hpp"

namespace tovrel::testing_keys {

inline constexpr script::KeyHold CAPS_SHIFT{0, 0x01};

// The keys of one character: lower-case letters and digits plain, upper-case
// letters with CAPS SHIFT, '\n' as ENTER, a few symbols with SYMBOL SHIFT.
// Empty for a character the keyboard does not have.
inline std::vector<script::KeyHold> keys_for(char c) {
    // Half-rows 0-7, key bit 0 first; '^' stands for a shift key.
    static constexpr std::string_view rows[8] = {"^zxcv", "asdfg", "qwert",  "12345",
                                                 "09876", "poiuy", "\nlkjh", " ^mnb"};
    static constexpr std::string_view symbols = "\"p=l+k:z*b-j;o<r>t,n.m/v(8)9";
    const auto plain = [&](char key) -> std::vector<script::KeyHold> {
        for (std::uint8_t row = 0; row < 8; ++row) {
            if (const auto bit = rows[row].find(key); key != '^' && bit != std::string_view::npos) {
                return {script::KeyHold{row, static_cast<std::uint8_t>(1u << bit)}};
            }
        }
        return {};
    };
    if (c >= 'A' && c <= 'Z') {
        auto keys = plain(static_cast<char>(c - 'A' + 'a'));
        keys.push_back(CAPS_SHIFT);
        return keys;
    }
    for (std::size_t i = 0; i + 1 < symbols.size(); i += 2) {
        if (symbols[i] == c) {
            auto keys = plain(symbols[i + 1]);
            keys.push_back(spectrum::tape::KEY_SYMBOL_SHIFT);
            return keys;
        }
    }
    return plain(c);
}

// Runs display ticks (one frame each on a session made without sixty_hertz).
inline std::expected<void, CoreError> run_frames(session::Session& session, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (auto produced = session.on_display_tick(); !produced) {
            return std::unexpected(produced.error());
        }
    }
    return {};
}

inline std::expected<void, CoreError> type(session::Session& session, std::string_view text) {
    for (const char c : text) {
        const auto keys = keys_for(c);
        auto& rows = session.spectrum()->ports.rows;
        for (const auto& key : keys) {
            rows[key.row] |= key.mask;
        }
        if (auto held = run_frames(session, 3); !held) {
            return held;
        }
        for (const auto& key : keys) {
            rows[key.row] &= static_cast<std::uint8_t>(~key.mask);
        }
        if (auto released = run_frames(session, 6); !released) {
            return released;
        }
    }
    return {};
}

}  // namespace tovrel::testing_keys
