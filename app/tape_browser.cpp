#include "app/tape_browser.hpp"

#include <algorithm>

namespace tovrel::tape_browser {

namespace {

std::string state_of(const machine::TapeDeck& deck) {
    if (!deck.tape()) {
        return "No tape";
    }
    const spectrum::tape::Playback& tape = *deck.tape();
    if (tape.index >= tape.edges.size()) {
        return "At the end";
    }
    if (tape.held) {
        return "Stopped";
    }
    if (tape.paused) {
        return "Stopped at a stop marker";
    }
    return deck.tape_motor() ? "Playing" : "Waiting for a loader";
}

}  // namespace

View view_of(const session::Session& session) {
    View view;
    const machine::TapeDeck* deck = session.machine().tape_deck();
    if (deck == nullptr) {
        view.state = "No tape";
        return view;
    }
    view.state = state_of(*deck);
    if (const auto& tape = deck->tape()) {
        for (const auto& listed : tape->listing) {
            view.blocks.push_back({listed.kind, listed.name, listed.length, listed.choices});
        }
        view.current = spectrum::tape::current_block(*tape);
    }
    for (const auto& block : deck->recorder().blocks) {
        const auto listed = spectrum::tape::listed_data(block);
        view.recording.push_back({listed.kind, listed.name, listed.length});
    }
    return view;
}

bool offers_choices(const session::Session& session) {
    const machine::TapeDeck* deck = session.machine().tape_deck();
    if (deck == nullptr) {
        return false;
    }
    const auto& tape = deck->tape();
    return tape && std::ranges::any_of(tape->listing,
                               [](const auto& listed) { return !listed.choices.empty(); });
}

}  // namespace tovrel::tape_browser
