#include "app/tape_browser.hpp"

#include <algorithm>

namespace tovrel::tape_browser {

namespace {

std::string state_of(const spectrum::machine::Machine& spectrum) {
    if (!spectrum.tape) {
        return "No tape";
    }
    const spectrum::tape::Playback& tape = *spectrum.tape;
    if (tape.index >= tape.edges.size()) {
        return "At the end";
    }
    if (tape.held) {
        return "Stopped";
    }
    if (tape.paused) {
        return "Stopped at a stop marker";
    }
    return spectrum.tape_motor ? "Playing" : "Waiting for a loader";
}

}  // namespace

View view_of(const session::Session& session) {
    View view;
    const spectrum::machine::Machine* spectrum = session.spectrum();
    if (spectrum == nullptr) {
        view.state = "No tape";
        return view;
    }
    view.state = state_of(*spectrum);
    if (spectrum->tape) {
        for (const auto& listed : spectrum->tape->listing) {
            view.blocks.push_back({listed.kind, listed.name, listed.length, listed.choices});
        }
        view.current = spectrum::tape::current_block(*spectrum->tape);
    }
    for (const auto& block : spectrum->recorder.blocks) {
        const auto listed = spectrum::tape::listed_data(block);
        view.recording.push_back({listed.kind, listed.name, listed.length});
    }
    return view;
}

bool offers_choices(const session::Session& session) {
    const spectrum::machine::Machine* spectrum = session.spectrum();
    return spectrum != nullptr && spectrum->tape &&
           std::ranges::any_of(spectrum->tape->listing,
                               [](const auto& listed) { return !listed.choices.empty(); });
}

}  // namespace tovrel::tape_browser
