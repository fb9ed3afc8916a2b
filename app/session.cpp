#include "app/session.hpp"

#include <utility>

namespace tovrel::session {

std::expected<presenter::Presenter, std::string> presenter_from(const Session& session) {
    presenter::Presenter built = presenter::Presenter::create(true);
    const auto refused = [](const CoreError& error) { return std::unexpected(to_string(error)); };
    if (session.machine == MachineKind::C64) {
        const std::pair<const char*, const std::optional<Bytes>*> roms[] = {
            {"kernal", &session.kernal}, {"basic", &session.basic}, {"chargen", &session.chargen}};
        for (const auto& [word, rom] : roms) {
            if (!*rom) {
                return std::unexpected("missing C64 " + std::string(word) + " ROM");
            }
        }
        if (auto loaded = built.load_c64_roms(*session.kernal, *session.basic, *session.chargen);
            !loaded) {
            return refused(loaded.error());
        }
        using Loader =
            std::expected<void, CoreError> (presenter::Presenter::*)(std::span<const std::uint8_t>);
        const std::pair<const std::optional<Bytes>*, Loader> media[] = {
            {&session.prg, &presenter::Presenter::load_prg},
            {&session.t64, &presenter::Presenter::load_t64},
            {&session.d64, &presenter::Presenter::load_d64}};
        // BASIC is at READY. before a program goes in.
        if (session.prg || session.t64 || session.d64) {
            if (auto warmed = built.warm_c64(C64_WARM_FRAMES); !warmed) {
                return refused(warmed.error());
            }
        }
        for (const auto& [file, load] : media) {
            if (*file) {
                if (auto loaded = (built.*load)(**file); !loaded) {
                    return refused(loaded.error());
                }
            }
        }
        return built;
    }
    const bool model_128 = session.model == SpectrumModel::Model128;
    if (session.rom) {
        if (auto loaded = built.load_rom(*session.rom, model_128); !loaded) {
            return refused(loaded.error());
        }
    }
    if (session.tape) {
        if (auto loaded = built.load_tape(*session.tape); !loaded) {
            return refused(loaded.error());
        }
    }
    if (session.sna) {
        if (auto loaded = built.load_sna(*session.sna); !loaded) {
            return refused(loaded.error());
        }
    }
    if (session.z80) {
        if (auto loaded = built.load_z80(*session.z80); !loaded) {
            return refused(loaded.error());
        }
    }
    return built;
}

}  // namespace tovrel::session
