// Launch: the command line, before and after its files are read.
//
// Without boot options the launcher runs (machine and model from the settings);
// with any of them the named files are read into LaunchFiles first.
//
//   auto mode = launch::parse_mode(args);             // Launcher or Boot(Launch)
//   auto files = launch::files_from_command_line(std::move(launch));
//   window::run(std::move(*files));
//
// Errors are plain message texts, printed by main after "tovrel: ".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/media.hpp"

namespace tovrel {

using Bytes = std::vector<std::uint8_t>;

struct Launch {
    std::optional<std::string> rom;
    std::optional<std::string> sna;
    std::optional<std::string> z80;  // .z80 snapshot
    std::optional<std::string> szx;  // .szx snapshot
    std::optional<std::string> tap;
    std::optional<std::string> tzx;
    std::optional<std::string> prg;
    std::optional<std::string> t64;  // C64 tape archive
    std::optional<std::string> d64;  // C64 disk image, put in drive 8
    std::optional<std::string> kernal;
    std::optional<std::string> basic;
    std::optional<std::string> chargen;
    MachineKind machine = MachineKind::Spectrum;
    SpectrumModel model = SpectrumModel::Model48;

    friend bool operator==(const Launch&, const Launch&) = default;
};

// A Launch whose files have been read. `tape` holds the TZX file when one was
// named, otherwise the TAP file.
struct LaunchFiles {
    std::optional<Bytes> rom;
    std::optional<Bytes> sna;
    std::optional<Bytes> z80;
    std::optional<Bytes> szx;
    std::optional<Bytes> tape;
    std::optional<Bytes> prg;
    std::optional<Bytes> t64;
    std::optional<Bytes> d64;
    std::optional<Bytes> kernal;
    std::optional<Bytes> basic;
    std::optional<Bytes> chargen;
    MachineKind machine = MachineKind::Spectrum;
    SpectrumModel model = SpectrumModel::Model48;
    std::string program;  // the file name of the snapshot, tape, program or disk; empty: none
};

struct Launcher {
    std::optional<std::string> open;  // --open: a file to open as File → Open does
    friend bool operator==(const Launcher&, const Launcher&) = default;
};
struct Boot {
    Launch launch;
    friend bool operator==(const Boot&, const Boot&) = default;
};
using Mode = std::variant<Launcher, Boot>;

namespace launch {

using Arguments = std::vector<std::string>;

// A command-line option as --help lists it: its name, what its value is
// (empty for none) and one line on what it does.
struct Option {
    std::string_view name;
    std::string_view value;
    std::string_view help;
};
// The media and machine options tovrel and tovrel-run share.
std::span<const Option> options();

std::expected<Mode, std::string> parse_mode(const Arguments& arguments);
bool wants_boot(const Arguments& arguments);
std::expected<Launch, std::string> parse_launch(const Arguments& arguments);
// A C64 program, tape archive or disk selects the C64, whatever --machine said.
void follow_media(Launch& launch);
std::expected<std::optional<Bytes>, std::string> read_optional(
    const std::optional<std::string>& path);
std::expected<LaunchFiles, std::string> files_from_launch(Launch launch);
// What the command line asked for: the files read as files_from_launch reads
// them; then a C64's ROMs not named are found as the settings find them (the
// ROM folder, then the roms folders), and a Spectrum ROM must suit the model.
std::expected<LaunchFiles, std::string> files_from_command_line(Launch launch);

// The whole file, as files::read reads it: "<path>: <why>" when it cannot be.
std::expected<Bytes, std::string> read_file(const std::string& path);
// "<description> (os error <number>)" for an errno value.
std::string system_error_text(int error_number);

}  // namespace launch
}  // namespace tovrel
