/*
 * Builds the presenter for one session, ROMs first and media after them, and turns the first
 * failure into message text. The machine kind picks the branch: the C64 one refuses to go on
 * without its three ROMs, the Spectrum one accepts none. Both end by moving the presenter through
 * the media loader, which hands it back or drops it with the error, so a caller gets no
 * half-loaded machine.
 */
#include "app/session.hpp"

#include <initializer_list>
#include <utility>

#include "core/media.hpp"

namespace tovrel::session {
namespace {

// Points into the caller's Session, which must outlive the call; an empty optional means the file
// was not named.
struct Named {
    const std::optional<Bytes>* file;
    media::Kind kind;
};

// The files the command line named, each opened as File → Open would, in order.
std::expected<presenter::Presenter, std::string> with_media(presenter::Presenter built,
                                                            std::initializer_list<Named> files) {
    for (const auto& [file, kind] : files) {
        if (!*file) {
            continue;
        }
        auto medium = media::open(kind, **file);
        if (!medium) {
            return std::unexpected(to_string(medium.error()));
        }
        // Loads land on one presenter in list order, so a later file acts on what earlier ones
        // left.
        if (auto loaded = media::load(built, std::move(*medium)); !loaded) {
            return std::unexpected(to_string(loaded.error()));
        }
    }
    return built;
}

}  // namespace

std::expected<presenter::Presenter, std::string> presenter_from(const Session& session) {
    presenter::Presenter built = presenter::Presenter::create(true);
    const auto refused = [](const CoreError& error) { return std::unexpected(to_string(error)); };
    if (session.machine == MachineKind::C64) {
        const std::pair<const char*, const std::optional<Bytes>*> roms[] = {
            {"kernal", &session.kernal}, {"basic", &session.basic}, {"chargen", &session.chargen}};
        // Checked before the dereferences below, which need all three. With basic and chargen both
        // absent, the message names basic, the earlier one.
        for (const auto& [word, rom] : roms) {
            if (!*rom) {
                return std::unexpected("missing C64 " + std::string(word) + " ROM");
            }
        }
        if (auto loaded = built.load_c64_roms(*session.kernal, *session.basic, *session.chargen);
            !loaded) {
            return refused(loaded.error());
        }
        return with_media(std::move(built), {{&session.prg, media::Kind::Prg},
                                             {&session.t64, media::Kind::T64},
                                             {&session.d64, media::Kind::D64}});
    }
    const bool model_128 = session.model == SpectrumModel::Model128;
    if (session.rom) {
        if (auto loaded = built.load_rom(*session.rom, model_128); !loaded) {
            return refused(loaded.error());
        }
    }
    return with_media(std::move(built), {{&session.tape, media::Kind::Tape},
                                         {&session.sna, media::Kind::Sna},
                                         {&session.z80, media::Kind::Z80}});
}

}  // namespace tovrel::session
