/*
 * Turns command-line arguments into a Run and plays it. parse_run sorts out the runner's own
 * options and leaves the rest to launch::parse_launch; run then boots a presenter and drives it
 * tick by tick through Player, which sets the typed keys before a tick and gathers digests or
 * samples only on request. A rewind check plays the frames once, restores a mark taken at the
 * middle and compares the second half digest by digest. Files are written after the frames have
 * been played, and summary turns the Outcome into one line.
 */
#include "run/headless.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/screenshot.hpp"
#include "app/session.hpp"
#include "core/digest.hpp"
#include "core/drive.hpp"
#include "core/media.hpp"
#include "core/state.hpp"
#include "run/output.hpp"
#include "run/typing.hpp"

namespace tovrel::headless {
namespace {

// Options that take the next argument as their value; parse_run looks here before it calls
// take_value. A name added here needs its own branch there too, since the last branch stores
// whatever is left as the audio path.
constexpr std::array<std::string_view, 6> VALUE_OPTIONS = {
    "--frames", "--type", "--screenshot", "--audio", "--rewind-check", "--save-tape"};

// Takes plain decimal digits, and the whole text must be used up: 50 passes, while an empty value,
// +5, -1, 50x or a number too big for 64 bits gives the error. Zero is allowed.
std::expected<std::uint64_t, std::string> frame_count(const std::string& value) {
    std::uint64_t frames = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
    if (error != std::errc{} || end != value.data() + value.size()) {
        return std::unexpected("invalid frame count " + value);
    }
    return frames;
}

std::expected<void, std::string> take_value(Run& run, std::string_view option,
                                            const std::string& value) {
    if (option == "--frames" || option == "--rewind-check") {
        auto frames = frame_count(value);
        if (!frames) {
            return std::unexpected(frames.error());
        }
        (option == "--frames" ? run.frames : run.rewind_check.emplace()) = *frames;
    } else if (option == "--type") {
        run.type = value;
    } else if (option == "--screenshot") {
        run.screenshot = value;
    } else if (option == "--save-tape") {
        run.save_tape = value;
    } else {
        run.audio = value;
    }
    return {};
}

// Presses this frame's typed keys, releasing the previous frame's.
struct Typist {
    script::Script script;
    std::size_t next = 0;
    script::Step held;

    // Releases before it presses, so a key that is in both the old and the new step ends up down.
    // Past the end of the script the step is empty: the last keys are let go and further calls
    // change nothing.
    void step(presenter::Presenter& presenter) {
        apply(presenter, held, false);
        held = next < script.size() ? script[next++] : script::Step{};
        apply(presenter, held, true);
    }

    static void apply(presenter::Presenter& presenter, const script::Step& keys, bool pressed) {
        if (auto* spectrum = presenter.spectrum()) {
            typing::hold(keys, spectrum->ports.rows, pressed);
        } else if (auto* c64 = presenter.c64()) {
            typing::hold(keys, c64->map.keys, pressed);
        }
    }
};

// What a frame shows and plays, for comparing runs: the planes the machine
// decides (the temporal history restarts after a rewind, so its planes are
// left out) and the samples as written.
void add_frame(digest::Xxh3& d, const frame::Frame& f) {
    for (const auto* plane : {&f.index, &f.luma, &f.sprite, &f.sprite_on, &f.sprite_luma}) {
        d.plane(*plane);
    }
    d.number(f.width);
    d.number(f.height);
    d.number(f.palette_id);
}

// The presenter with the runner's own input, frame by frame.
struct Player {
    presenter::Presenter presenter;
    Typist typist;
    bool typing = false;

    struct Mark {
        state::Record record;
        Typist typist;
        bool typing;
    };

    // The typist is copied with its place in the script and its held keys, because the record is
    // captured from the presenter alone.
    Mark mark() const { return {state::capture(presenter), typist, typing}; }

    std::expected<void, std::string> rewind(const Mark& to) {
        if (auto back = state::restore(presenter, to.record); !back) {
            return std::unexpected(to_string(back.error()));
        }
        typist = to.typist;
        typing = to.typing;
        return {};
    }

    // One display tick and the fast-loading frames after it; the frame's
    // digest when `digesting` (0 otherwise), its samples kept in the outcome
    // when `keeping`.
    std::expected<std::uint64_t, std::string> frame(std::uint64_t number, Outcome& outcome,
                                                    bool digesting, bool keeping) {
        // Once true, this stays true until a rewind. Frame numbers start at 0, so 150 frames pass
        // before the first typed key, and more if the presenter's own script is still running
        // then.
        typing = typing || (number >= TYPING_START && !presenter.script_cursor);
        if (typing) {
            typist.step(presenter);
        }
        digest::Xxh3 d;
        auto ticked = drive::display_tick(
            presenter, {},
            [&](const frame::Frame& shown, std::vector<float>& samples, bool silent) {
                if (!digesting && !keeping) {
                    return;
                }
                // Zeroed ahead of both uses, so the digest and the kept audio agree, and the
                // silent stretch still takes up its time in the samples.
                if (silent) {
                    std::fill(samples.begin(), samples.end(), 0.0f);
                }
                if (digesting) {
                    add_frame(d, shown);
                    d.samples(samples);
                }
                if (keeping) {
                    outcome.samples.insert(outcome.samples.end(), samples.begin(), samples.end());
                }
            });
        if (!ticked) {
            return std::unexpected(to_string(ticked.error()));
        }
        ++outcome.frames;
        outcome.rushed += ticked->rushed;
        if (ticked->rushed > 0 && digesting) {
            add_frame(d, *ticked->shown);
        }
        return d.value();
    }
};

}  // namespace

std::expected<Run, std::string> parse_run(const launch::Arguments& arguments) {
    Run run;
    launch::Arguments shared;
    // An error of the runner's own options waits until the shared ones before it are checked.
    const auto failed = [&shared](std::string message) -> std::expected<Run, std::string> {
        // Parses only the shared options collected so far. If parse_launch rejects one that stands
        // before --frames abc, its message is returned; if that option stands after, the frame
        // count is reported instead.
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
            // The end is clamped, so a shared option standing last is passed on alone and
            // parse_launch decides about its missing value.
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
    auto session = launch::session_from_command_line(request.launch);
    if (!session) {
        return std::unexpected(session.error());
    }
    script::Script typed;
    if (request.type) {
        // The keys depend on the machine, so this needs the session; text that cannot be typed
        // ends the run before anything is booted.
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
    built->sixty_hertz = false;  // one tick, one emulated frame
    if (auto* spectrum = built->spectrum()) {
        spectrum->loading_sound = !request.fast;
    }

    Outcome outcome;
    Player player{std::move(*built), Typist{std::move(typed)}};
    // A rewind check overrides --frames. For 5 frames halfway is 2, so frames 2, 3 and 4 are
    // played twice; for 0 the loop does not run, no mark is taken and rewind_checked stays false.
    const std::uint64_t frames = request.rewind_check.value_or(request.frames);
    const std::uint64_t halfway = frames / 2;
    std::vector<std::uint64_t> digests;
    std::optional<Player::Mark> mark;
    // Digests only to compare a rewound run, samples only to write them.
    const bool digesting = request.rewind_check.has_value();
    const bool keeping = request.audio.has_value();
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        // Marked before the frame is played, so the rerun begins with this same frame.
        if (request.rewind_check && frame == halfway) {
            mark = player.mark();
        }
        auto played = player.frame(frame, outcome, digesting, keeping);
        if (!played) {
            return std::unexpected(played.error());
        }
        if (digesting) {
            digests.push_back(*played);
        }
    }
    if (mark) {
        if (auto back = player.rewind(*mark); !back) {
            return std::unexpected(back.error());
        }
        Outcome again;  // the files keep the first pass
        // The rerun uses the same absolute numbers, since Player::frame compares them with
        // TYPING_START and digests is indexed by them. It stops at the first difference.
        for (std::uint64_t frame = halfway; frame < frames && !outcome.rewind; ++frame) {
            auto played = player.frame(frame, again, true, false);
            if (!played) {
                return std::unexpected(played.error());
            }
            if (*played != digests[frame]) {
                outcome.rewind = frame;
            }
        }
        outcome.rewind_checked = true;
    }
    outcome.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    presenter::Presenter& presenter = player.presenter;
    // The player ends with this function, so the picture is copied out of it. If the presenter
    // holds none, as may be the case when zero frames were asked for, one is painted now.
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
    if (request.save_tape) {
        // What the machine saved, as a TZX when the name says so, else as a TAP.
        const auto extension = media::extension_of(*request.save_tape);
        // Case does not matter, and a name without an extension gets a TAP. The bytes are fetched
        // before write_file opens the path, so having no recording leaves an existing file there
        // untouched.
        const bool tzx = extension && media::equal_ignoring_case(*extension, "tzx");
        auto recorded = tzx ? presenter.tzx_bytes() : presenter.tap_bytes();
        if (!recorded) {
            return std::unexpected("no recording to save");
        }
        if (auto written = output::write_file(*request.save_tape, *recorded); !written) {
            return std::unexpected(written.error());
        }
    }
    return outcome;
}

std::string summary(const Outcome& outcome) {
    if (outcome.rewind_checked) {
        return outcome.rewind
                   ? "rewind check: frame " + std::to_string(*outcome.rewind) + " differs"
                   : "rewind check: identical";
    }
    // Fast-loaded frames count as emulated time: 100 display frames and 50 rushed ones make 150 /
    // 50 = 3.00 s, and with 0.5 s of wall time that is 6.0x. A wall time of zero gives a speed of
    // 0 rather than a division by zero.
    const double emulated =
        static_cast<double>(outcome.frames + outcome.rushed) / FRAMES_PER_SECOND;
    const double speed = outcome.wall_seconds > 0 ? emulated / outcome.wall_seconds : 0.0;
    char line[160];
    // The temporary string behind c_str() lives until the whole call has finished, so the pointer
    // is valid here; moved to a variable of its own, the pointer would dangle.
    std::snprintf(line, sizeof line, "%llu frames%s, %.2f s emulated, %.3f s wall, %.1fx real time",
                  static_cast<unsigned long long>(outcome.frames),
                  outcome.rushed > 0
                      ? (" (+" + std::to_string(outcome.rushed) + " fast-loaded)").c_str()
                      : "",
                  emulated, outcome.wall_seconds, speed);
    return line;
}

}  // namespace tovrel::headless
