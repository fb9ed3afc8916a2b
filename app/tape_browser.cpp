/*
 * Copies the state of the tape deck and the recorder out of a session into plain values that can
 * be compared. A session without a recorder counts as having no deck, so its view holds no rows.
 */
#include "app/tape_browser.hpp"

#include <algorithm>

namespace tovrel::tape_browser {

namespace {

// The order of the tests decides: a held tape that has run out reads "At the end", and the motor
// matters only when nothing else stops the tape.
std::string state_of(const session::Session& session) {
    if (!session.tape()) {
        return "No tape";
    }
    const spectrum::tape::Playback& tape = *session.tape();
    if (tape.index >= tape.edges.size()) {
        return "At the end";
    }
    if (tape.held) {
        return "Stopped";
    }
    if (tape.paused) {
        return "Stopped at a stop marker";
    }
    return session.tape_motor() ? "Playing" : "Waiting for a loader";
}

}  // namespace

View view_of(const session::Session& session) {
    View view;
    const spectrum::tape::Recorder* recorder = session.recorder();
    if (recorder == nullptr) {
        view.state = "No tape";
        return view;
    }
    view.state = state_of(session);
    if (const auto& tape = session.tape()) {
        for (const auto& listed : tape->listing) {
            view.blocks.push_back({listed.kind, listed.name, listed.length, listed.choices});
        }
        view.current = spectrum::tape::current_block(*tape);
    }
    // Saved blocks are listed even with no tape inserted; their choices stay empty.
    for (const auto& block : recorder->blocks) {
        const auto listed = spectrum::tape::listed_data(block);
        view.recording.push_back({listed.kind, listed.name, listed.length});
    }
    return view;
}

bool offers_choices(const session::Session& session) {
    const auto& tape = session.tape();
    return tape && std::ranges::any_of(tape->listing,
                               [](const auto& listed) { return !listed.choices.empty(); });
}

}  // namespace tovrel::tape_browser
