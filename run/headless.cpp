/*
 * Turns command-line words into a Run, plays that out on an emulated machine and reports the
 * result as an Outcome, a line of text and an exit status. The order inside run matters: the media
 * are read first, because they decide the machine that typed text is compiled for; then the
 * session is booted and its stop conditions are set. A Player then advances the session one
 * display tick at a time, and output files are written only after the last tick. Errors travel as
 * message text in std::expected, and the first one ends the work, leaving files already written in
 * place.
 */
#include "run/headless.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "app/screenshot.hpp"
#include "app/boot.hpp"
#include "core/digest.hpp"
#include "core/session.hpp"
#include "core/media.hpp"
#include "core/state.hpp"
#include "run/inspect.hpp"
#include "run/output.hpp"
#include "core/debug.hpp"
#include "core/typing.hpp"

namespace tovrel::headless {
namespace {

// The runner's own options; those without a value are flags.
constexpr launch::Option RUNNER_OPTIONS[] = {
    {"--frames", "N",
     "frames to run, 50 a second from power-on (default 50, or no limit with an ending option)"},
    {"--limit-cycles", "N",
     "end after N CPU cycles (T-states) from power-on: \"cycle limit reached\", status 1"},
    {"--until-pc", "ADDRESS",
     "end, status 0, when the instruction at ADDRESS ($hex or 0xhex) is next; repeatable"},
    {"--break", "ADDRESS",
     "end, status 0, at the first execution of ADDRESS ($hex or 0xhex), showing the registers "
     "and the instructions around it; repeatable"},
    {"--debugcart", "",
     "a byte the program writes to $D7FF (C64) or OUTs to port 0xDBFF (Spectrum) ends the run, its "
     "value the status"},
    {"--type", "TEXT", "type TEXT once the machine has started (\\n is ENTER)"},
    {"--autostart", "FILE", "open FILE by its kind, as tovrel --open does"},
    {"--fast", "", "load tapes at full speed, silently"},
    {"--screenshot", "FILE", "save the frame the run ended in as PNG"},
    {"--audio", "FILE", "save the sound as a 48 kHz float WAV"},
    {"--save-tape", "FILE", "save what the machine saved to tape: TZX for .tzx, else TAP"},
    {"--save-snapshot", "FILE", "save the Spectrum as the run ends: .sna, .z80 or .szx"},
    {"--dump-memory", "START:LENGTH:FILE",
     "save LENGTH bytes from hex START as the CPU sees them at the end; repeatable"},
    {"--dump-state", "FILE", "save the registers and the cycles run as one line of text"},
    // Their values are listed from CHIPS.
    {"--cia", "MODEL", "the C64's CIAs"},
    {"--sid", "MODEL", "the C64's SID"},
    {"--vic", "MODEL", "the C64's VIC-II"},
    {"--rewind-check", "N",
     "run N frames, rewind to the middle one through a state record, compare the rerun"},
    {"--help", "", "list the options and end"},
    {"--version", "", "show the version and end"},
};

// The C64's chips by option: the values known, and those modelled today.
struct Chip {
    // Has to be spelled as in RUNNER_OPTIONS: take_value and usage find the chip by this text, and
    // a mismatch would let a value through unchecked.
    std::string_view option;
    std::string_view name;
    // Keep this a subset of `known`. chip() looks here first, so a model listed only here would be
    // accepted yet missing from the usage text.
    std::array<std::string_view, 5> modelled;  // the rest empty
    std::array<std::string_view, 5> known;
};
constexpr std::array<Chip, 3> CHIPS = {{
    {"--cia", "CIA", {"6526", "6526a"}, {"6526", "6526a"}},
    {"--sid", "SID", {"6581", "8580"}, {"6581", "8580"}},
    {"--vic", "VIC-II", {"6569"}, {"6569", "6569r1", "8565", "6567", "6567r56a"}},
}};

// The pointer refers into the static table and stays valid for the whole program. A null result is
// how parse_run tells that a word belongs to the shared options.
const launch::Option* runner_option(std::string_view name) {
    for (const auto& option : RUNNER_OPTIONS) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The whole text has to be one unsigned decimal number. "50x" leaves the x unread, "-1" has a sign
// that from_chars does not take for an unsigned type, and a value beyond 64 bits sets the error;
// all three are refused. 0 is accepted.
std::expected<std::uint64_t, std::string> count(const std::string& value, const char* what) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
        return std::unexpected(std::string("invalid ") + what + " " + value);
    }
    return n;
}

// The length of a hex prefix ("0x", "0X" or "$") at the start of `text`, or 0.
std::size_t hex_prefix(std::string_view text) {
    for (const std::string_view prefix : {"0x", "0X", "$"}) {
        if (text.starts_with(prefix)) {
            return prefix.size();
        }
    }
    return 0;
}

// A number in hex after a hex prefix (`hex_only`: also without one), else decimal.
std::optional<std::uint64_t> number(std::string_view text, bool hex_only) {
    const std::size_t prefix = hex_prefix(text);
    // "10" is 16 with `hex_only` and 10 without it, while "0x10" is 16 either way. A prefix with
    // no digits after it leaves empty text, which is refused below.
    const int base = hex_only || prefix > 0 ? 16 : 10;
    text.remove_prefix(prefix);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return n;
}

// The prefix is compulsory, so "1000" is refused rather than read in a guessed base. "$C000" gives
// 49152; "$10000" is one past the 16-bit range and is refused.
std::expected<std::uint16_t, std::string> address(const std::string& value) {
    const auto n = hex_prefix(value) > 0 ? number(value, true) : std::nullopt;
    if (!n || *n > 0xFFFF) {
        return std::unexpected("invalid address " + value + " (hex, as 0xC000 or $C000)");
    }
    return static_cast<std::uint16_t>(*n);
}

// Only the first two colons separate fields, so the file name may hold more of them:
// "C000:256:a:b" is 256 bytes from 0xC000 into "a:b". The start is hex even without a prefix; the
// length is decimal unless it has one.
std::expected<MemoryDump, std::string> memory_dump(const std::string& value) {
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    const auto refused = [&value] {
        return std::unexpected("invalid memory dump " + value + " (START:LENGTH:FILE)");
    };
    if (second == std::string::npos || second + 1 == value.size()) {
        return refused();
    }
    const auto start = number(std::string_view(value).substr(0, first), true);
    const auto length =
        number(std::string_view(value).substr(first + 1, second - first - 1), false);
    if (!start || !length || *start > 0xFFFF || *start + *length > 0x10000) {
        return refused();
    }
    return MemoryDump{static_cast<std::uint16_t>(*start), static_cast<std::uint32_t>(*length),
                      value.substr(second + 1)};
}

// Today's chip, or why not.
std::expected<void, std::string> chip(const Chip& chip, const std::string& value) {
    // The empty value is ruled out before both searches, because the unused slots of the arrays
    // are empty strings and would match it.
    if (!value.empty() && std::ranges::find(chip.modelled, value) != chip.modelled.end()) {
        return {};
    }
    if (value.empty() || std::ranges::find(chip.known, value) == chip.known.end()) {
        return std::unexpected("unknown " + std::string(chip.name) + " " + value);
    }
    // Reached by a real model that is only in `known`: "--vic 8565" ends here, while "--vic 9999"
    // is reported as unknown above.
    return std::unexpected("the " + std::string(chip.name) + " " + value + " is not modelled yet");
}

// Expects an option that runner_option found and that takes a value. --until-pc, --break and
// --dump-memory append to lists, so repeating them adds entries. An option that matches nothing
// below succeeds without effect, so a new one needs its own branch or table row.
std::expected<void, std::string> take_value(Run& run, std::string_view option,
                                            const std::string& value) {
    // Writes the field only when parsing succeeded, and otherwise passes the message on, so a
    // refused number never reaches the Run.
    const auto into = [](auto& field, auto parsed) -> std::expected<void, std::string> {
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        field = *parsed;
        return {};
    };
    if (option == "--frames") {
        return into(run.frames, count(value, "frame count"));
    }
    if (option == "--rewind-check") {
        return into(run.rewind_check, count(value, "frame count"));
    }
    if (option == "--limit-cycles") {
        return into(run.limit_cycles, count(value, "cycle count"));
    }
    // Both kinds of address stop the machine in the same way. They are kept in separate lists so
    // that run can tell afterwards whether the stop deserves a break report.
    if (option == "--until-pc" || option == "--break") {
        auto at = address(value);
        if (!at) {
            return std::unexpected(at.error());
        }
        (option == "--break" ? run.breaks : run.until_pc).push_back(*at);
        return {};
    }
    if (option == "--dump-memory") {
        auto dump = memory_dump(value);
        if (!dump) {
            return std::unexpected(dump.error());
        }
        run.dump_memory.push_back(std::move(*dump));
        return {};
    }
    // Checking the extension here lets run dereference snapshot_kind without a test of its own. A
    // good name carries on to the table below, where it is stored.
    if (option == "--save-snapshot" && !media::snapshot_kind(value)) {
        return std::unexpected("--save-snapshot: " + value + " does not end in .sna, .z80 or .szx");
    }
    if (option == "--cia" && value == "6526a") {
        run.cia = c64::cia::Model::Mos6526A;
    }
    if (option == "--sid" && value == "8580") {
        run.sid = c64::sid::MOS8580;
    }
    // A chip option ends here and never reaches the table of text fields. For --vic this check is
    // all that happens, as Run has no field for it.
    for (const Chip& known : CHIPS) {
        if (option == known.option) {
            return chip(known, value);
        }
    }
    // These values are stored as given; no file is opened while the line is parsed, so a bad path
    // shows up only in run.
    const std::pair<std::string_view, std::optional<std::string>*> files[] = {
        {"--type", &run.type},
        {"--screenshot", &run.screenshot},
        {"--save-tape", &run.save_tape},
        {"--save-snapshot", &run.save_snapshot},
        {"--audio", &run.audio},
        {"--dump-state", &run.dump_state},
        {"--autostart", &run.autostart}};
    for (const auto& [name, field] : files) {
        if (option == name) {
            *field = value;
        }
    }
    return {};
}

// The options whose run a rewind check cannot be: it ends at its own frame.
std::optional<std::string_view> besides_rewind_check(const Run& run) {
    // The checks follow a fixed order, not that of the command line: with --debugcart and --break
    // both given, --break is named. --frames is absent because run simply lets the rewind check's
    // own count take precedence over it.
    if (run.limit_cycles) {
        return "--limit-cycles";
    }
    if (!run.until_pc.empty()) {
        return "--until-pc";
    }
    if (!run.breaks.empty()) {
        return "--break";
    }
    if (run.debugcart) {
        return "--debugcart";
    }
    if (!run.dump_memory.empty()) {
        return "--dump-memory";
    }
    if (run.dump_state) {
        return "--dump-state";
    }
    return std::nullopt;
}

// --autostart: the file's own option, by its kind.
std::expected<void, std::string> autostart(Launch& launch, const std::string& path) {
    // The bytes are read only to recognize the kind. What goes into the launch is the path, which
    // takes the place of one given through that kind's own option.
    auto bytes = launch::read_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    const auto kind = media::kind_of(path, *bytes);
    if (!kind) {
        return std::unexpected(media::unknown_kind(path));
    }
    // A kind without a row here would leave the launch unchanged and still report success, so a
    // newly supported kind has to be added.
    const std::pair<media::Kind, std::optional<std::string>*> fields[] = {
        {media::Kind::Rom, &launch.rom}, {media::Kind::Sna, &launch.sna},
        {media::Kind::Z80, &launch.z80}, {media::Kind::Szx, &launch.szx},
        {media::Kind::Tape, &launch.tzx},
        {media::Kind::Prg, &launch.prg}, {media::Kind::T64, &launch.t64},
        {media::Kind::D64, &launch.d64}};
    for (const auto& [k, field] : fields) {
        if (k == *kind) {
            *field = path;
        }
    }
    launch::follow_media(launch);
    return {};
}

// Presses this frame's typed keys, releasing the previous frame's.
struct Typist {
    script::Script script;
    std::optional<std::size_t> next = 0;
    script::Step held;

    // The script position and the held keys stay in this struct between frames, so copying a
    // Typist captures typing in the middle of a key press.
    void step(session::Session& session) {
        machine::type_step(script, next, held, session.machine());
    }
};

// What a frame shows and plays, for comparing runs: the planes the machine
// decides (the temporal history restarts after a rewind, so its planes are
// left out) and the samples as written.
void add_frame(digest::Xxh3& d, const frame::Frame& f) {
    // The digest depends on the order of what is fed to it, so both passes must go through this
    // one function. Size and palette are included because equal plane bytes can still make a
    // different picture.
    for (const auto* plane : {&f.index, &f.luma, &f.sprite, &f.sprite_on, &f.sprite_luma}) {
        d.plane(*plane);
    }
    d.number(f.width);
    d.number(f.height);
    d.number(f.palette_id);
}

// The session with the runner's own input, frame by frame.
struct Player {
    session::Session session;
    Typist typist;
    bool typing = false;

    // Everything needed to resume at a frame boundary. The typing state belongs to the runner and
    // not to the session, so it is saved beside the record; without it a rerun would press
    // different keys.
    struct Mark {
        state::Record record;
        Typist typist;
        bool typing;
    };

    Mark mark() const { return {state::capture(session), typist, typing}; }

    // The session is restored first, and a failure returns before the typing state is touched. The
    // mark itself is not changed.
    std::expected<void, std::string> rewind(const Mark& to) {
        if (auto back = state::restore(session, to.record); !back) {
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
        // Once on, typing stays on. If the session's own script ends at frame 90, typing starts at
        // 150; if it ends at frame 200, typing starts on the next call. `number` has to count from
        // power-on in a rerun too, or the keys would shift.
        typing = typing || (number >= TYPING_START && !session.script_cursor);
        if (typing) {
            // Comes before the tick, so that the keys are already down while this frame is
            // emulated.
            typist.step(session);
        }
        digest::Xxh3 d;
        auto ticked = session::display_tick(
            session, {},
            [&](const frame::Frame& shown, std::vector<float>& samples, bool silent) {
                if (!digesting && !keeping) {
                    return;
                }
                // Silent stretches are zeroed rather than dropped, so the sound keeps its length
                // and later samples stay at their proper time. It happens before the digest and
                // the copy, so both see the same silence.
                if (silent) {
                    std::fill(samples.begin(), samples.end(), 0.0f);
                }
                if (digesting) {
                    add_frame(d, shown);
                    d.samples(samples);
                }
                // Samples pile up in memory until the run ends: at 48 kHz and four bytes each,
                // about 192 KB per emulated second. That is why they are kept only on request.
                if (keeping) {
                    outcome.samples.insert(outcome.samples.end(), samples.begin(), samples.end());
                }
            });
        if (!ticked) {
            return std::unexpected(to_string(ticked.error()));
        }
        ++outcome.frames;
        outcome.rushed += ticked->rushed;
        // After fast loading, the picture the tick returned is added as well, so that the digest
        // also covers where the extra frames ended.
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
        // `shared` holds just the shared words that came before the error. If one of them is bad,
        // its message wins because it stands earlier on the line.
        if (auto launched = launch::parse_launch(shared); !launched) {
            return std::unexpected(launched.error());
        }
        return std::unexpected(std::move(message));
    };
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& option = arguments[i];
        const launch::Option* own = runner_option(option);
        // An empty value name in the table marks a flag. Below, any flag other than --help,
        // --version and --fast is taken for --debugcart, so a new flag needs a case of its own.
        if (own != nullptr && own->value.empty()) {
            if (option == "--help" || option == "--version") {
                (option == "--help" ? run.help : run.version) = true;
                // Returns before the shared words are parsed, so a mistake among them is not
                // reported and `launch` keeps its defaults. An error in an earlier runner option
                // has already been returned.
                return run;  // whatever else the line holds
            }
            (option == "--fast" ? run.fast : run.debugcart) = true;
            i += 1;
        } else if (own != nullptr) {
            if (i + 1 >= arguments.size()) {
                return failed("missing value for " + option);
            }
            // The next word is the value even if it looks like an option: "--frames --fast" fails
            // with an invalid frame count.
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
    // Tested after the loop because the two options may come in either order.
    if (const auto besides = besides_rewind_check(run); besides && run.rewind_check) {
        return std::unexpected("--rewind-check cannot be combined with " + std::string(*besides));
    }
    return run;
}

std::string usage() {
    std::string text = "usage: tovrel-run [option value] ... [--fast] [--debugcart]\n";
    const auto list = [&text](std::span<const launch::Option> options) {
        for (const auto& option : options) {
            std::string left = "  " + std::string(option.name);
            std::string value(option.value);
            // For a chip, the placeholder gives way to its known models, so --sid is shown with
            // "6581|8580". Empty slots are skipped to avoid stray bars.
            for (const Chip& chip : CHIPS) {
                if (chip.option == option.name) {
                    value.clear();
                    for (const std::string_view known : chip.known) {
                        if (!known.empty()) {
                            value += (value.empty() ? "" : "|") + std::string(known);
                        }
                    }
                }
            }
            if (!value.empty()) {
                left += " " + value;
            }
            // Help text starts at column 26, or two spaces after a longer left side. "  --frames
            // N" has 12 characters and is padded to 26; the --dump-memory entry has 33 and becomes
            // 35.
            left.resize(std::max<std::size_t>(left.size() + 2, 26), ' ');
            text += left + std::string(option.help) + "\n";
        }
    };
    list(launch::options());
    list(RUNNER_OPTIONS);
    text +=
        "exit status: 0 frames done, address reached or rewind identical; 1 error, cycle limit "
        "or rewind differing; N the program's --debugcart value\n";
    return text;
}

std::expected<Outcome, std::string> run(const Run& request) {
    // A copy, because --autostart fills in a path and the request is const. That has to happen
    // before files_from_command_line, which reads the files the launch names.
    Launch launch = request.launch;
    if (request.autostart) {
        if (auto opened = autostart(launch, *request.autostart); !opened) {
            return std::unexpected(opened.error());
        }
    }
    auto files = launch::files_from_command_line(std::move(launch));
    if (!files) {
        return std::unexpected(files.error());
    }
    script::Script typed;
    if (request.type) {
        auto script = typing::script_for(*request.type, files->machine);
        if (!script) {
            return std::unexpected(script.error());
        }
        typed = std::move(*script);
    }
    // Refused before booting, so that a long run is not spent on a file that cannot be written.
    if (request.save_snapshot && files->machine != MachineKind::Spectrum) {
        return std::unexpected("--save-snapshot: the C64 has no snapshot format");
    }
    auto built = boot::session_from(*files);
    if (!built) {
        return std::unexpected(built.error());
    }
    built->sixty_hertz = false;  // one tick, one emulated frame
    // Null for the Spectrum, where the chip choices have no effect. Each voice carries its own
    // model, so all of them are set to keep the SID uniform.
    if (auto* c64 = built->c64()) {
        c64->map.cia1.model = c64->map.cia2.model = request.cia;
        for (auto& voice : c64->map.voices) {
            voice.model = request.sid;
        }
    }
    built->machine().set_loading_sound(!request.fast);
    // An ending option without --frames lifts the frame limit, so a machine whose time stands
    // still would run on practically forever.
    if (request.ends_early() && !built->machine().has_rom()) {
        return std::unexpected("the ending options need a ROM: the start program keeps no time");
    }
    if (request.ends_early()) {
        stop::Stop& stop = built->stop.emplace();
        // NEVER stands for no cycle limit, so the other conditions work without one. The addresses
        // of both lists then go into the same stop set.
        stop.cycles = request.limit_cycles.value_or(stop::NEVER);
        stop.program = request.debugcart;
        for (const std::uint16_t at : request.until_pc) {
            stop.add(at);
        }
        for (const std::uint16_t at : request.breaks) {
            stop.add(at);
        }
    }

    Outcome outcome;
    Player player{std::move(*built), Typist{std::move(typed)}};
    // The rewind check's count comes first, then --frames; with neither it is NEVER beside an
    // ending option and 50 otherwise.
    const std::uint64_t frames = request.rewind_check.value_or(
        request.frames.value_or(request.ends_early() ? stop::NEVER : DEFAULT_FRAMES));
    // Rounds down: 101 frames give 50, and the rerun covers frames 50 to 100. One frame gives 0,
    // so it is played twice; with no frames the loop never runs, no mark is taken and no check is
    // made.
    const std::uint64_t halfway = frames / 2;
    std::vector<std::uint64_t> digests;
    std::optional<Player::Mark> mark;
    // Digests only to compare a rewound run, samples only to write them.
    const bool digesting = request.rewind_check.has_value();
    const bool keeping = request.audio.has_value();
    const auto started = std::chrono::steady_clock::now();
    // A reference to the live field, so the loop sees a stop as soon as a tick sets it. It must
    // refer to the player's session, as `built` has been moved from.
    const stop::Ended& ended = player.session.ended;
    for (std::uint64_t frame = 0; frame < frames && ended.reason == stop::Reason::None; ++frame) {
        // Marked before the frame is played, so that the rerun begins with this very frame.
        if (request.rewind_check && frame == halfway) {
            mark = player.mark();
        }
        auto played = player.frame(frame, outcome, digesting, keeping);
        if (!played) {
            return std::unexpected(played.error());
        }
        // The rerun looks digests up by frame number, so the first pass must push one for every
        // frame. parse_run upholds this by refusing the ending options, which could cut that pass
        // short.
        if (digesting) {
            digests.push_back(*played);
        }
    }
    // Copied before any rewind, since restoring and replaying work on the same session that
    // `ended` refers to.
    outcome.ended = ended;
    if (mark) {
        if (auto back = player.rewind(*mark); !back) {
            return std::unexpected(back.error());
        }
        Outcome again;  // the files keep the first pass
        // Setting outcome.rewind also ends the loop, so it names the first differing frame. With
        // 100 frames the first comparison is against digests[50].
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
    // Covers the frames and, in a rewind check, the restore and the rerun, but neither booting nor
    // writing the output files.
    outcome.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    session::Session& session = player.session;
    outcome.cycles = session.machine().cycles();
    outcome.clock = session.machine().clock();
    // The stop comes before the instruction runs, so PC still holds the address that matched. An
    // address given to both --until-pc and --break gets the report.
    if (ended.reason == stop::Reason::Address) {
        const auto pc = static_cast<std::uint16_t>(
            debug::register_value(session.machine(), "PC").value_or(0));
        if (std::ranges::find(request.breaks, pc) != request.breaks.end()) {
            outcome.break_report = inspect::break_report(session, outcome.cycles);
        }
    }
    // If the session holds no frame, one is painted now. The final picture is filled in even
    // without --screenshot, and failing to paint it fails the run.
    if (session.latest) {
        outcome.last = *session.latest;
    } else if (auto painted = session.paint_latest()) {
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
    for (const MemoryDump& dump : request.dump_memory) {
        const auto bytes = inspect::memory(session, dump.start, dump.length);
        if (auto written = output::write_file(dump.file, bytes); !written) {
            return std::unexpected(written.error());
        }
    }
    if (request.dump_state) {
        const std::string line = inspect::registers(session, outcome.cycles) + "\n";
        const std::span text(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        if (auto written = output::write_file(*request.dump_state, text); !written) {
            return std::unexpected(written.error());
        }
    }
    if (request.save_snapshot) {
        // Dereferenced untested because take_value accepts only names with a known extension; a
        // Run filled in by other code has to keep to that.
        auto snapshot = session.snapshot_as(*media::snapshot_kind(*request.save_snapshot));
        if (!snapshot) {
            return std::unexpected(to_string(snapshot.error()));
        }
        if (auto written = output::write_file(*request.save_snapshot, *snapshot); !written) {
            return std::unexpected(written.error());
        }
    }
    if (request.save_tape) {
        // What the machine saved, as a TZX or PZX when the name says so, else as a TAP.
        const auto extension = media::extension_of(*request.save_tape);
        const auto named = [&](std::string_view kind) {
            return extension && media::equal_ignoring_case(*extension, kind);
        };
        const bool tzx = named("tzx");
        const bool pzx = named("pzx");
        // Asked only for TAP, which stores a block's length in two bytes. A name without an
        // extension counts as TAP too.
        if (!tzx && !pzx && !session.tap_fits()) {
            return std::unexpected(std::string(spectrum::tape::TAP_BLOCK_TOO_LONG));
        }
        auto recorded = tzx   ? session.tzx_bytes()
                        : pzx ? session.pzx_bytes()
                              : session.tap_bytes();
        // An absent result is an error, so no empty tape file is written.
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
        // Tests whether a frame number is present, not its value, so a difference at frame 0 is
        // still reported.
        return outcome.rewind
                   ? "rewind check: frame " + std::to_string(*outcome.rewind) + " differs"
                   : "rewind check: identical";
    }
    // The machine's own clock where it has one: a run may end within a frame.
    const double emulated =
        outcome.clock != 0
            ? static_cast<double>(outcome.cycles) / outcome.clock
            : static_cast<double>(outcome.frames + outcome.rushed) / FRAMES_PER_SECOND;
    // Guards against dividing by zero when no time was measured. 50 frames without a clock are
    // 1.00 s; done in 0.1 s, that is 10.0x.
    const double speed = outcome.wall_seconds > 0 ? emulated / outcome.wall_seconds : 0.0;
    char line[160];
    // The temporary string behind c_str() lives until the end of this full expression, so the
    // pointer is good during the call but could not be kept in a variable first.
    std::snprintf(line, sizeof line, "%llu frames%s, %.2f s emulated, %.3f s wall, %.1fx real time",
                  static_cast<unsigned long long>(outcome.frames),
                  outcome.rushed > 0
                      ? (" (+" + std::to_string(outcome.rushed) + " fast-loaded)").c_str()
                      : "",
                  emulated, outcome.wall_seconds, speed);
    return line;
}

int exit_status(const Outcome& outcome) {
    switch (outcome.ended.reason) {
    // Returned as it is, so a program that writes 0 reports success.
    case stop::Reason::Program: return outcome.ended.value;
    case stop::Reason::Cycles: return 1;
    case stop::Reason::Address:
    case stop::Reason::None: break;
    }
    return outcome.rewind ? 1 : 0;
}

}  // namespace tovrel::headless
