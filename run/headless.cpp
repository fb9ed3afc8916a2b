#include "run/headless.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/screenshot.hpp"
#include "app/session.hpp"
#include "run/output.hpp"
#include "run/typing.hpp"

namespace tovrel::headless {
namespace {

constexpr std::array<std::string_view, 4> VALUE_OPTIONS = {"--frames", "--type", "--screenshot",
                                                           "--audio"};

std::expected<void, std::string> take_value(Run& run, std::string_view option,
                                            const std::string& value) {
    if (option == "--frames") {
        std::uint64_t frames = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), frames);
        if (error != std::errc{} || end != value.data() + value.size()) {
            return std::unexpected("invalid frame count " + value);
        }
        run.frames = frames;
    } else if (option == "--type") {
        run.type = value;
    } else if (option == "--screenshot") {
        run.screenshot = value;
    } else {
        run.audio = value;
    }
    return {};
}

// Presses this frame's typed keys, releasing the previous frame's.
struct Typist {
    tape::Script script;
    std::size_t next = 0;
    tape::Step held;

    void step(presenter::Presenter& presenter) {
        apply(presenter, held, false);
        held = next < script.size() ? script[next++] : tape::Step{};
        apply(presenter, held, true);
    }

    static void apply(presenter::Presenter& presenter, const tape::Step& keys, bool pressed) {
        if (auto* spectrum = presenter.spectrum()) {
            typing::hold(keys, spectrum->ports.rows, pressed);
        } else if (auto* c64 = presenter.c64()) {
            typing::hold(keys, c64->map.keys, pressed);
        }
    }
};

bool loading_silently(const presenter::Presenter& presenter) {
    const machine::Machine* spectrum = presenter.spectrum();
    return spectrum != nullptr && !spectrum->loading_sound && spectrum->tape_motor &&
           tape::playing(spectrum->tape);
}

}  // namespace

std::expected<Run, std::string> parse_run(const launch::Arguments& arguments) {
    Run run;
    launch::Arguments shared;
    // An error of the runner's own options waits until the shared ones before it are checked.
    const auto failed = [&shared](std::string message) -> std::expected<Run, std::string> {
        if (auto launched = launch::parse_launch(shared); !launched) {
            return std::unexpected(launched.error());
        }
        return std::unexpected(std::move(message));
    };
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& option = arguments[i];
        if (option == "--fast") {
            run.fast = true;
            i += 1;
        } else if (std::ranges::find(VALUE_OPTIONS, option) != VALUE_OPTIONS.end()) {
            if (i + 1 >= arguments.size()) {
                return failed("missing value for " + option);
            }
            if (auto taken = take_value(run, option, arguments[i + 1]); !taken) {
                return failed(taken.error());
            }
            i += 2;
        } else {
            // A shared option and its value, whatever the value looks like.
            const std::size_t end = std::min(i + 2, arguments.size());
            shared.insert(shared.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i),
                          arguments.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    auto launched = launch::parse_launch(shared);
    if (!launched) {
        return std::unexpected(launched.error());
    }
    run.launch = std::move(*launched);
    return run;
}

std::expected<Outcome, std::string> run(const Run& request) {
    auto session = launch::session_from_launch(request.launch);
    if (!session) {
        return std::unexpected(session.error());
    }
    tape::Script typed;
    if (request.type) {
        auto script = typing::script_for(*request.type, session->machine);
        if (!script) {
            return std::unexpected(script.error());
        }
        typed = std::move(*script);
    }
    auto built = session::presenter_from(*session);
    if (!built) {
        return std::unexpected(built.error());
    }
    presenter::Presenter presenter = std::move(*built);
    presenter.sixty_hertz = false;  // one tick, one emulated frame
    if (auto* spectrum = presenter.spectrum()) {
        spectrum->loading_sound = !request.fast;
    }

    Outcome outcome;
    Typist typist{std::move(typed)};
    bool typing = false;
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 0; frame < request.frames; ++frame) {
        typing = typing || (frame >= TYPING_START && !presenter.script_cursor);
        if (typing) {
            typist.step(presenter);
        }
        auto produced = presenter.on_display_tick();
        if (!produced) {
            return std::unexpected(to_string(produced.error()));
        }
        std::vector<float>& samples = presenter.samples();
        if (loading_silently(presenter)) {
            std::fill(samples.begin(), samples.end(), 0.0f);
        }
        outcome.samples.insert(outcome.samples.end(), samples.begin(), samples.end());
        samples.clear();
        ++outcome.frames;
        bool rushed_any = false;
        for (;;) {
            auto rushed = presenter.rush_cpu();
            if (!rushed) {
                return std::unexpected(to_string(rushed.error()));
            }
            if (!*rushed) {
                break;
            }
            rushed_any = true;
            ++outcome.rushed;
        }
        if (rushed_any) {
            if (auto painted = presenter.paint_latest(); !painted) {
                return std::unexpected(to_string(painted.error()));
            }
        }
    }
    outcome.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (presenter.latest) {
        outcome.last = *presenter.latest;
    } else if (auto painted = presenter.paint_latest()) {
        outcome.last = std::move(*painted);
    } else {
        return std::unexpected(to_string(painted.error()));
    }

    if (request.screenshot) {
        auto png = screenshot::png(outcome.last);
        if (!png) {
            return std::unexpected(png.error());
        }
        if (auto written = output::write_file(*request.screenshot, *png); !written) {
            return std::unexpected(written.error());
        }
    }
    if (request.audio) {
        if (auto written = output::write_file(*request.audio, output::wav(outcome.samples));
            !written) {
            return std::unexpected(written.error());
        }
    }
    return outcome;
}

std::string summary(const Outcome& outcome) {
    const double emulated =
        static_cast<double>(outcome.frames + outcome.rushed) / FRAMES_PER_SECOND;
    const double speed = outcome.wall_seconds > 0 ? emulated / outcome.wall_seconds : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "%llu frames%s, %.2f s emulated, %.3f s wall, %.1fx real time",
                  static_cast<unsigned long long>(outcome.frames),
                  outcome.rushed > 0
                      ? (" (+" + std::to_string(outcome.rushed) + " fast-loaded)").c_str()
                      : "",
                  emulated, outcome.wall_seconds, speed);
    return line;
}

}  // namespace tovrel::headless
