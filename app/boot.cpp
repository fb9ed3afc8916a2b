/*
 * Builds a session for the machine a launch asks for: its ROMs go in first, then its media, one
 * after another. Every step passes its failure on as message text, and the first failure ends the
 * work and drops the half-built session. Files that belong to the other machine are not looked at.
 */
#include "app/boot.hpp"

#include <initializer_list>
#include <utility>

#include "core/media.hpp"

namespace tovrel::boot {
namespace {

// Points at the optional in LaunchFiles rather than holding its bytes, so listing the candidates
// copies no file. The LaunchFiles must outlive the list.
struct Named {
    const std::optional<Bytes>* file;
    media::Kind kind;
};

// The files the command line named, each opened as File → Open would, in order.
std::expected<session::Session, std::string> with_media(session::Session built,
                                                            std::initializer_list<Named> files) {
    // Files not given are skipped. Each medium is loaded into the same session, so a later one
    // acts on what the earlier ones left.
    for (const auto& [file, kind] : files) {
        if (!*file) {
            continue;
        }
        auto medium = media::open(kind, **file);
        if (!medium) {
            return std::unexpected(to_string(medium.error()));
        }
        if (auto loaded = media::load(built, std::move(*medium)); !loaded) {
            return std::unexpected(to_string(loaded.error()));
        }
    }
    return built;
}

}  // namespace

std::expected<session::Session, std::string> session_from(const LaunchFiles& files) {
    session::Session built = session::Session::create(true);
    const auto refused = [](const CoreError& error) { return std::unexpected(to_string(error)); };
    if (files.machine == MachineKind::C64) {
        // All three are checked before any is dereferenced below. The first absent one is named,
        // so with only basic given the message speaks of kernal.
        const std::pair<const char*, const std::optional<Bytes>*> roms[] = {
            {"kernal", &files.kernal}, {"basic", &files.basic}, {"chargen", &files.chargen}};
        for (const auto& [word, rom] : roms) {
            if (!*rom) {
                return std::unexpected("missing C64 " + std::string(word) + " ROM");
            }
        }
        if (auto loaded = built.load_c64_roms(*files.kernal, *files.basic, *files.chargen);
            !loaded) {
            return refused(loaded.error());
        }
        return with_media(std::move(built), {{&files.prg, media::Kind::Prg},
                                             {&files.t64, media::Kind::T64},
                                             {&files.d64, media::Kind::D64}});
    }
    const bool model_128 = files.model == SpectrumModel::Model128;
    // Without a ROM file this step is passed over and the media still go in.
    if (files.rom) {
        if (auto loaded = built.load_rom(*files.rom, model_128); !loaded) {
            return refused(loaded.error());
        }
    }
    return with_media(std::move(built), {{&files.tape, media::Kind::Tape},
                                         {&files.sna, media::Kind::Sna},
                                         {&files.z80, media::Kind::Z80},
                                         {&files.szx, media::Kind::Szx}});
}

}  // namespace tovrel::boot
