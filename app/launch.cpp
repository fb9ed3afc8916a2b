/*
 * Turns the command line into either a plain launcher start or a machine boot, and loads the files
 * a boot names. parse_mode makes the choice: one booting option anywhere hands the whole list to
 * parse_launch, which yields a Launch of paths. files_from_launch reads such paths into bytes;
 * files_from_command_line builds on it, adding the C64 ROMs the settings find or checking a
 * Spectrum ROM's length against the model. Failures travel back as message text in std::expected,
 * and the first one stops the work.
 */
#include "app/launch.hpp"

#include <algorithm>
#include <string_view>

#include "app/config.hpp"
#include "app/files.hpp"
#include "app/rom_kinds.hpp"

namespace tovrel::launch {
namespace {

// Every option but --model boots the machine it names.
constexpr Option OPTIONS[] = {
    {"--rom", "FILE", "Spectrum ROM: 16384 bytes for the 48K, 32768 for the 128K"},
    {"--sna", "FILE", "SNA snapshot to load"},
    {"--z80", "FILE", "Z80 snapshot to load"},
    {"--szx", "FILE", "SZX snapshot to load"},
    {"--tap", "FILE", "TAP tape to insert; its load command is typed by itself"},
    {"--tzx", "FILE", "TZX tape to insert (wins over --tap)"},
    {"--prg", "FILE", "C64 program (.prg, .p00), loaded once BASIC is READY.; selects the C64"},
    {"--t64", "FILE", "C64 tape archive, its first program loaded as --prg; selects the C64"},
    {"--d64", "FILE",
     "C64 disk image in drive 8, its first program loaded and run; selects the C64"},
    {"--kernal", "FILE", "C64 KERNAL ROM (else c64-kernal.rom as the settings find it)"},
    {"--basic", "FILE", "C64 BASIC ROM (else c64-basic.rom as the settings find it)"},
    {"--chargen", "FILE", "C64 character ROM (else c64-chargen.rom as the settings find it)"},
    {"--machine", "spectrum|c64", "the machine to boot"},
    {"--model", "48|128", "the Spectrum model"},
};

// The whole argument must equal a name in OPTIONS, so "--rom=x" does not count. A new row in the
// table boots without a change here, but parse_launch refuses it until path_field knows it too.
bool boots(std::string_view option) {
    return option != "--model" && std::ranges::any_of(OPTIONS, [option](const Option& known) {
               return known.name == option;
           });
}

// Shared by both parsers, so a bad model gets the same message with or without a boot. The match
// is exact: "48K" is refused.
std::expected<SpectrumModel, std::string> parse_model(const std::string& value) {
    if (value == "48") {
        return SpectrumModel::Model48;
    }
    if (value == "128") {
        return SpectrumModel::Model128;
    }
    return std::unexpected("unknown model " + value);
}

std::expected<MachineKind, std::string> parse_machine(const std::string& value) {
    if (value == "spectrum") {
        return MachineKind::Spectrum;
    }
    if (value == "c64") {
        return MachineKind::C64;
    }
    return std::unexpected("unknown machine " + value);
}

// The path field an option stores into, or nullptr for --machine/--model/unknown.
std::optional<std::string>* path_field(Launch& launch, const std::string& option) {
    // The pointer leads into the caller's Launch, so it is good only while that object stays in
    // place.
    if (option == "--rom")
        return &launch.rom;
    if (option == "--sna")
        return &launch.sna;
    if (option == "--z80")
        return &launch.z80;
    if (option == "--szx")
        return &launch.szx;
    if (option == "--tap")
        return &launch.tap;
    if (option == "--tzx")
        return &launch.tzx;
    if (option == "--prg")
        return &launch.prg;
    if (option == "--t64")
        return &launch.t64;
    if (option == "--d64")
        return &launch.d64;
    if (option == "--kernal")
        return &launch.kernal;
    if (option == "--basic")
        return &launch.basic;
    if (option == "--chargen")
        return &launch.chargen;
    // One nullptr stands for three cases, so parse_launch has to tell --machine and --model from
    // an unknown option itself.
    return nullptr;
}

constexpr std::string_view UNKNOWN_ARGUMENT = "unknown argument ";

// A file named where an option belongs was most likely meant to be opened:
// the message says how.
std::string with_open_hint(std::string message) {
    // Both parsers build their message from UNKNOWN_ARGUMENT, and this test and the cut below
    // depend on that prefix. "unknown argument game.tap" gains "(to open a file: tovrel --open
    // game.tap)", while "unknown argument --foo" and "missing value for --rom" come back
    // unchanged.
    if (!message.starts_with(UNKNOWN_ARGUMENT)) {
        return message;
    }
    const std::string argument = message.substr(UNKNOWN_ARGUMENT.size());
    if (argument.empty() || argument.starts_with('-')) {
        return message;
    }
    return message + " (to open a file: tovrel --open " + argument + ")";
}

}  // namespace

std::string system_error_text(int error_number) {
    return files::system_error_text(error_number);
}

// C64 media outrank an explicit choice: "--machine spectrum --prg a.prg" still ends as the C64.
// Without such media the machine is left as it was.
void follow_media(Launch& launch) {
    if (launch.prg || launch.t64 || launch.d64) {
        launch.machine = MachineKind::C64;
    }
}

// The span views a table of static storage, so callers may keep it.
std::span<const Option> options() {
    return OPTIONS;
}

// Values are looked at as well as options. With "--open a.tap --rom b.rom" the answer is true, and
// parse_launch then refuses --open as unknown.
bool wants_boot(const Arguments& arguments) {
    return std::ranges::any_of(arguments,
                               [](const std::string& argument) { return boots(argument); });
}

std::expected<Mode, std::string> parse_mode(const Arguments& arguments) {
    if (wants_boot(arguments)) {
        auto launch = parse_launch(arguments);
        if (!launch) {
            return std::unexpected(with_open_hint(launch.error()));
        }
        return Boot{std::move(*launch)};
    }
    // Launcher: --model is checked and then dropped (the settings decide);
    // --open names a file to open once the machine runs. A desktop launcher
    // with no file to pass leaves "--open" alone at the end: nothing to open.
    Launcher launcher;
    // Arguments go in pairs, option then value, hence the step of two. No arguments at all gives
    // an empty Launcher, and of several --open the last wins.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const bool open = arguments[i] == "--open";
        if (arguments[i] != "--model" && !open) {
            return std::unexpected(with_open_hint(std::string(UNKNOWN_ARGUMENT) + arguments[i]));
        }
        if (i + 1 >= arguments.size()) {
            if (open) {
                break;
            }
            return std::unexpected("missing value for --model");
        }
        if (open) {
            launcher.open = arguments[i + 1];
        } else if (auto model = parse_model(arguments[i + 1]); !model) {
            return std::unexpected(model.error());
        }
    }
    return launcher;
}

std::expected<Launch, std::string> parse_launch(const Arguments& arguments) {
    Launch launch;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        auto* path = path_field(launch, option);
        // An unknown option is reported before a missing value, so a lone "game.tap" gets the
        // message that with_open_hint can extend.
        if (path == nullptr && option != "--machine" && option != "--model") {
            return std::unexpected(std::string(UNKNOWN_ARGUMENT) + option);
        }
        if (i + 1 >= arguments.size()) {
            return std::unexpected("missing value for " + option);
        }
        const std::string& value = arguments[i + 1];
        if (path != nullptr) {
            *path = value;
        } else if (option == "--machine") {
            auto machine = parse_machine(value);
            if (!machine) {
                return std::unexpected(machine.error());
            }
            launch.machine = *machine;
        } else {
            auto model = parse_model(value);
            if (!model) {
                return std::unexpected(model.error());
            }
            launch.model = *model;
        }
    }
    // Done after the loop, so that the order of --machine and the media options makes no
    // difference.
    follow_media(launch);
    return launch;
}

std::expected<Bytes, std::string> read_file(const std::string& path) {
    return files::read(path);
}

std::expected<std::optional<Bytes>, std::string> read_optional(
    const std::optional<std::string>& path) {
    // No path is a success holding an empty optional, which callers must keep apart from the error
    // of a file that could not be read.
    if (!path) {
        return std::optional<Bytes>{};
    }
    auto bytes = read_file(*path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return std::optional<Bytes>(std::move(*bytes));
}

std::expected<LaunchFiles, std::string> files_from_launch(Launch launch) {
    LaunchFiles files;
    files.machine = launch.machine;
    files.model = launch.model;
    // Each row pairs a path with the slot its bytes go to, and the row order decides which failure
    // is told first. With --tzx given, the --tap file is not read at all, so a bad one goes
    // unnoticed.
    const std::pair<const std::optional<std::string>*, std::optional<Bytes>*> reads[] = {
        {launch.tzx ? &launch.tzx : &launch.tap, &files.tape},
        {&launch.rom, &files.rom},
        {&launch.sna, &files.sna},
        {&launch.z80, &files.z80},
        {&launch.szx, &files.szx},
        {&launch.prg, &files.prg},
        {&launch.t64, &files.t64},
        {&launch.d64, &files.d64},
        {&launch.kernal, &files.kernal},
        {&launch.basic, &files.basic},
        {&launch.chargen, &files.chargen},
    };
    for (const auto& [path, into] : reads) {
        auto bytes = read_optional(*path);
        // The slot's address picks out the ROM row. For it the result of rom_kinds::read replaces
        // the plain read, success or failure, and alone decides.
        if (into == &files.rom && *path) {
            // A 128K ROM may come as its two halves.
            auto rom = rom_kinds::read(**path);
            bytes = rom ? decltype(bytes)(std::move(*rom)) : std::unexpected(rom.error());
        }
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        *into = std::move(*bytes);
    }
    // The first path set names the program, snapshots before tapes before C64 media: "--tap b.tap
    // --sna a.sna" gives the name from a.sna. ROM paths are not considered, so a boot with ROMs
    // alone sets no name here.
    for (const auto* path : {&launch.sna, &launch.z80, &launch.szx, launch.tzx ? &launch.tzx : &launch.tap,
                             &launch.prg, &launch.t64, &launch.d64}) {
        if (*path) {
            files.program = std::string(media::file_name(**path));
            break;
        }
    }
    return files;
}

std::expected<LaunchFiles, std::string> files_from_command_line(Launch launch) {
    // What the command line names is read first, so that a missing program is
    // told before a missing ROM.
    auto files = files_from_launch(launch);
    // files_from_launch worked on its own copy, so launch still has its paths for the ROM search
    // below.
    if (!files) {
        return files;
    }
    if (launch.machine == MachineKind::C64) {
        // The C64 ROMs not named are found as the window finds them.
        if (auto found = config::find_c64_roms(AppConfig::load(), launch); !found) {
            return std::unexpected(found.error());
        }
        const std::pair<const std::optional<std::string>*, std::optional<Bytes>*> roms[] = {
            {&launch.kernal, &files->kernal},
            {&launch.basic, &files->basic},
            {&launch.chargen, &files->chargen}};
        for (const auto& [path, into] : roms) {
            // A ROM named on the command line already has its bytes and is not read again. A path
            // still unset leaves its slot empty without an error.
            if (!*into) {
                auto bytes = read_optional(*path);
                if (!bytes) {
                    return std::unexpected(bytes.error());
                }
                *into = std::move(*bytes);
            }
        }
        return files;
    }
    // A ROM that does not suit the model asked for: say what to change now,
    // rather than fail or run the wrong machine later.
    if (files->rom) {
        // The length is that of the bytes rom_kinds::read gave. 32768 without --model 128 is
        // refused, and so is 16384 with it; other lengths pass this check unjudged.
        const std::size_t size = files->rom->size();
        const bool model_128 = files->model == SpectrumModel::Model128;
        if (size == media::ROM_128_SIZE && !model_128) {
            return std::unexpected("rom length 32768 is a 128K ROM: add --model 128");
        }
        if (size == media::ROM_128_SIZE / 2 && model_128) {
            return std::unexpected(
                "rom length 16384 is a 48K ROM: name a 128K ROM with --rom, or leave out "
                "--model 128");
        }
    }
    return files;
}

}  // namespace tovrel::launch
