// Save states: Machine → Save State ▸ and Load State ▸, four slots for each
// machine and, on the C64, the quick state F11 saves. Each item shows when
// its slot was saved, or that it is empty. Each is a state file
// (core/state_file) in the settings folder's "states" folder, named after
// the machine and the slot: spectrum-1.state … c64-4.state, c64-quick.state.
// A Spectrum's slots serve both models; a state brings its own.
//
// Each machine also has its resume state, resume.state in a folder of its own
// in the settings folder (spectrum/resume.state, c64/resume.state): the
// machine as it was when it was last quit, restarted, reset, replaced by
// another or had a file opened over it. Machine → Resume Last Session loads it.
//
//   open_file::MenuItem item = save_state::load_menu(MachineKind::C64);
//   if (auto slot = save_state::slot_of(id, save_state::LOAD_PREFIX)) app.load_state(*slot);
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/open_file.hpp"

namespace tovrel::save_state {

inline constexpr std::size_t SLOTS = 4;
inline constexpr std::size_t QUICK = 0;  // the slot number of the quick state
inline constexpr std::string_view SAVE_PREFIX = "save-state-";
inline constexpr std::string_view LOAD_PREFIX = "load-state-";

// The file of a machine's slot.
std::filesystem::path path_of(MachineKind machine, std::size_t slot);
// The file of a machine's resume state.
std::filesystem::path resume_path(MachineKind machine);

// A slot's item id ("load-state-2", "save-state-quick"), and the slot an id
// names after `prefix`.
std::string id_of(std::string_view prefix, std::size_t slot);
std::optional<std::size_t> slot_of(std::string_view id, std::string_view prefix);

// When the slot's state was saved (its file's time); none while the slot is empty.
std::optional<std::time_t> saved_at(MachineKind machine, std::size_t slot);
// A slot's menu label: "Slot 2 — 2027-01-04 14:05" (local time) or "Slot 2 — empty".
std::string slot_label(std::size_t slot, std::optional<std::time_t> saved);
// What the message bar says once a state is saved or loaded: "State saved to
// slot 2", "Quick state loaded".
std::string done_text(std::size_t slot, bool saved);

// Save State ▸: Slot 1–4 on Command+Shift+1–4, and on the C64 Quick State on F11.
open_file::MenuItem save_menu(MachineKind machine);
// Load State ▸: Slot 1–4 on Command+1–4, and on the C64 Quick State.
open_file::MenuItem load_menu(MachineKind machine);
// A slot's shortcut in Save State (`save`) or Load State: Command+Shift+1–4 and
// Command+1–4, F11 the quick state's save; and the item whose shortcut that is
// on the machine's menus.
std::optional<open_file::Shortcut> slot_shortcut(bool save, std::size_t slot);
std::optional<std::string> shortcut_id(MachineKind machine, const open_file::Shortcut& shortcut);

}  // namespace tovrel::save_state
