#include "app/save_state.hpp"

#include <chrono>
#include <system_error>

#include "app/files.hpp"
#include "app/launch.hpp"
#include "app/window.hpp"
#include "core/state_file.hpp"

namespace tovrel {
namespace save_state {
namespace {

// Indexed by slot - 1, so slot 1 has Digit1. The quick state has no entry, and the menus test for
// it before looking here.
constexpr keys::Code DIGITS[SLOTS] = {keys::Code::Digit1, keys::Code::Digit2, keys::Code::Digit3,
                                      keys::Code::Digit4};

std::string label_of(std::size_t slot) {
    return slot == QUICK ? "Quick State" : "Slot " + std::to_string(slot);
}

// The slots in menu order, the quick state last on the C64, each labelled
// with the time its state was saved.
template <class Item>
open_file::MenuItem menu(std::string id, std::string label, MachineKind machine, Item item) {
    open_file::MenuItem submenu{open_file::MenuItem::Kind::Submenu, std::move(id),
                                std::move(label)};
    const auto labelled = [&](std::size_t slot) {
        open_file::MenuItem made = item(slot);
        made.label = slot_label(slot, saved_at(machine, slot));
        return made;
    };
    for (std::size_t slot = 1; slot <= SLOTS; ++slot) {
        submenu.items.push_back(labelled(slot));
    }
    if (machine == MachineKind::C64) {
        submenu.items.push_back(labelled(QUICK));
    }
    return submenu;
}

}  // namespace

std::filesystem::path path_of(MachineKind machine, std::size_t slot) {
    // Slot 2 of the C64 is "c64-2.state", its quick state "c64-quick.state".
    const std::string name = machine == MachineKind::C64 ? "c64-" : "spectrum-";
    return config::config_dir() / "states" /
           (name + (slot == QUICK ? "quick" : std::to_string(slot)) + ".state");
}

std::filesystem::path resume_path(MachineKind machine) {
    return config::config_dir() / (machine == MachineKind::C64 ? "c64" : "spectrum") /
           "resume.state";
}

std::optional<std::time_t> saved_at(MachineKind machine, std::size_t slot) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path_of(machine, slot), error);
    if (error) {
        return std::nullopt;
    }
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

std::string slot_label(std::size_t slot, std::optional<std::time_t> saved) {
    std::string when = "empty";
    std::tm local{};
    if (saved && ::localtime_r(&*saved, &local) != nullptr) {
        char text[32];
        when.assign(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
    }
    return label_of(slot) + " \u2014 " + when;
}

std::string done_text(std::size_t slot, bool saved) {
    if (slot == QUICK) {
        return saved ? "Quick state saved" : "Quick state loaded";
    }
    return (saved ? "State saved to slot " : "State loaded from slot ") + std::to_string(slot);
}

std::string id_of(std::string_view prefix, std::size_t slot) {
    return std::string(prefix) + (slot == QUICK ? "quick" : std::to_string(slot));
}

std::optional<std::size_t> slot_of(std::string_view id, std::string_view prefix) {
    // Compares with the ids id_of() makes instead of reading a number, so the two cannot drift
    // apart: "02" or a number above SLOTS matches nothing.
    for (std::size_t slot = 0; slot <= SLOTS; ++slot) {
        if (id == id_of(prefix, slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<open_file::Shortcut> slot_shortcut(bool save, std::size_t slot) {
    if (slot == QUICK) {
        return save ? std::optional(open_file::Shortcut{false, false, keys::Code::F11})
                    : std::nullopt;
    }
    return open_file::Shortcut{true, save, DIGITS[(slot - 1) % SLOTS]};
}

std::optional<std::string> shortcut_id(MachineKind machine, const open_file::Shortcut& shortcut) {
    // The quick state is on the C64's menus only (the Spectrum's F11 is Quick Snapshot).
    for (std::size_t slot = machine == MachineKind::C64 ? QUICK : 1; slot <= SLOTS; ++slot) {
        for (const bool save : {true, false}) {
            if (slot_shortcut(save, slot) == shortcut) {
                return id_of(save ? SAVE_PREFIX : LOAD_PREFIX, slot);
            }
        }
    }
    return std::nullopt;
}

open_file::MenuItem save_menu(MachineKind machine) {
    return menu("save-state", "Save State", machine, [](std::size_t slot) {
        return open_file::MenuItem{open_file::MenuItem::Kind::Normal, id_of(SAVE_PREFIX, slot),
                                   label_of(slot), slot_shortcut(true, slot)};
    });
}

open_file::MenuItem load_menu(MachineKind machine) {
    return menu("load-state", "Load State", machine, [](std::size_t slot) {
        return open_file::MenuItem{open_file::MenuItem::Kind::Normal, id_of(LOAD_PREFIX, slot),
                                   label_of(slot), slot_shortcut(false, slot)};
    });
}

}  // namespace save_state

namespace {

MachineKind running(const session::Session& session) {
    return session.machine().kind();
}

// The running machine's state to `path`, its folder made first; the failure's text.
std::optional<std::string> write_state(const session::Session& session,
                                       const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return path.parent_path().string() + ": " + error.message();
    }
    // Written beside under a name of its own, synced and then renamed: a
    // failed write leaves the old state, and two windows saving at once each
    // leave a whole one.
    return files::write(path.string(), state::to_file(session));
}

}  // namespace

void App::save_state(std::size_t slot) {
    if (!started) {
        return;
    }
    if (auto failed = write_state(session, save_state::path_of(running(session), slot))) {
        tell(*failed);
        return;
    }
    inform(save_state::done_text(slot, true));
    reinstall_menu();  // the slot's item shows its new time
}

bool App::keep_session(bool ask) {
    // A halted machine would only halt again; its last good state stays.
    if (!started || halted || !used) {
        return true;
    }
    auto failed = write_state(session, save_state::resume_path(running(session)));
    if (!failed) {
        return true;
    }
    const std::string text = "the running machine could not be kept: " + *failed;
    tell(text);
    if (!ask) {
        return false;
    }
    release_keys();
    return platform->ask(text + "\nEnd it anyway?");
}

void App::resume_session() {
    if (started && load_state_file(save_state::resume_path(running(session)),
                                   "no last session kept", "Last session resumed")) {
        // Kept again as it is: resumed over a used machine, the file now
        // holds that one.
        used = true;
    }
}

void App::offer_session(bool may_resume) {
    if (!started) {
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(save_state::resume_path(running(session)), error)) {
        return;
    }
    if (may_resume && config.resume) {
        resume_session();
    } else {
        tell("the last session was kept: Machine \u2192 Resume Last Session brings it back");
    }
}

void App::load_state(std::size_t slot) {
    if (!started) {
        return;
    }
    // The slot's file stays: what it loads is not worth keeping until used.
    load_state_file(save_state::path_of(running(session), slot),
                    slot == save_state::QUICK ? "no quick state saved"
                                              : "no state saved in slot " + std::to_string(slot),
                    save_state::done_text(slot, false));
}

bool App::load_state_file(const std::filesystem::path& path, const std::string& none,
                          const std::string& done) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        tell(none);
        return false;
    }
    auto bytes = launch::read_file(path.string());
    if (!bytes) {
        tell(bytes.error());
        return false;
    }
    // What it replaces is kept first: a state loaded over work ends it. The
    // file is read already, so the last session resumed over a used machine
    // trades places with it.
    if (!keep_session()) {
        return false;
    }
    if (auto loaded = state::load_file(session, *bytes); !loaded) {
        tell(to_string(loaded.error()));
        return false;
    }
    // Running afresh clears the message bar: the load is told after it, and a
    // settings file that cannot be written after that.
    run_afresh();
    used = false;  // the file loads again as it did
    inform(done);
    running_file = path.filename().string();
    if (const media::Needs running = session.machine().model();
        running.machine == MachineKind::Spectrum) {
        const SpectrumModel brought = running.model;
        if (brought != model) {
            // The state brings its model, as a snapshot does.
            model = config.model = brought;
            save_settings(config);
            set_machine_marks();
        }
    }
    return true;
}

}  // namespace tovrel
