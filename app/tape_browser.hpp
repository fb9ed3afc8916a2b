// The tape browser: what the window shows of the Spectrum's tape deck and of
// the recorder, as a plain view the App compares from tick to tick, and the
// commands its buttons send back.
//
//   tape_browser::View view = tape_browser::view_of(session);
//   platform.show_tape_browser(view, true);        // File → Tape…
//   app.user_event("tape-block-3");               // a block chosen in the list
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.hpp"

namespace tovrel::tape_browser {

// Command ids: the deck's buttons, a block of the list, the recording's buttons.
inline constexpr std::string_view OPEN = "tape-browser";
inline constexpr std::string_view PLAY = "tape-play";
inline constexpr std::string_view STOP = "tape-stop";
inline constexpr std::string_view REWIND = "tape-rewind";
inline constexpr std::string_view EJECT = "tape-eject";
inline constexpr std::string_view BLOCK_PREFIX = "tape-block-";  // then the row, from 0
inline constexpr std::string_view CLEAR_RECORDING = "recording-clear";
// Saving the recording is File → Save Tape as TAP / TZX (commands::Command::SaveTap, SaveTzx).

struct Row {
    std::string kind;
    std::string name;
    std::size_t length = 0;  // bytes
    // A select block's choices, each leading to the row of its block
    // (BLOCK_PREFIX and that row goes there).
    std::vector<spectrum::tape::Choice> choices = {};

    friend bool operator==(const Row&, const Row&) = default;
};

struct View {
    std::vector<Row> blocks;  // the inserted tape's; empty without one
    std::size_t current = 0;  // the block being played
    // "No tape", "Playing", "Waiting for a loader", "Stopped",
    // "Stopped at a stop marker" or "At the end".
    std::string state;
    std::vector<Row> recording;  // blocks the machine saved

    friend bool operator==(const View&, const View&) = default;
};

// The running machine's deck and recorder; a C64 has neither.
View view_of(const session::Session& session);

// The tape in the deck offers a choice of parts (a TZX select block): opening
// it shows the tape browser, which lists them.
bool offers_choices(const session::Session& session);

}  // namespace tovrel::tape_browser
