/*
 * Checks the command table against the lookups and menu items built from it. The first two tests
 * walk every row, so a new command is covered as soon as it has one; the last compares chosen
 * items with the state, key text and mark they should show. Config and marks are built in each
 * test, with no window behind them.
 */
#include "app/commands.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace tovrel {
namespace {

using commands::Command;

TEST(Commands, EveryRowHasItsCommandAnIdALabelAndAHandler) {
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < commands::rows().size(); ++i) {
        const commands::Row& row = commands::rows()[i];
        SCOPED_TRACE(row.id);
        // Row i must hold the command numbered i, so a value put in the middle of Command needs
        // its row at the same place.
        EXPECT_EQ(static_cast<std::size_t>(row.command), i) << "rows in the order of Command";
        EXPECT_FALSE(row.id.empty());
        EXPECT_FALSE(row.label.empty());
        EXPECT_NE(row.run, nullptr);
        EXPECT_TRUE(ids.insert(row.id).second) << "ids are unique";
        // Addresses are compared, not contents: both lookups must return the table's own row.
        EXPECT_EQ(commands::find(row.id), &row);
        EXPECT_EQ(&commands::row(row.command), &row);
        // A check item has a mark, any other none.
        EXPECT_EQ(row.kind == open_file::MenuItem::Kind::Check, row.checked != nullptr);
    }
    EXPECT_EQ(commands::find("no-such-item"), nullptr);
    EXPECT_EQ(commands::find(""), nullptr);
}

TEST(Commands, ShortcutsAreUniquePerMachineAndFoundByTheirKeys) {
    for (const MachineKind machine : {MachineKind::Spectrum, MachineKind::C64}) {
        AppConfig config;
        config.machine = machine;
        // Made anew for each machine, so one key combination may serve different commands on the
        // Spectrum and the C64.
        std::map<std::tuple<bool, bool, keys::Code>, std::string_view> taken;
        for (const commands::Row& row : commands::rows()) {
            const auto shortcut = commands::shortcut_of(row, machine);
            if (!shortcut) {
                continue;
            }
            SCOPED_TRACE(row.id);
            // emplace keeps an entry that is already there, so on a clash `at` names the row that
            // took the keys first.
            const auto [at, fresh] =
                taken.emplace(std::tuple(shortcut->command, shortcut->shift, shortcut->key), row.id);
            EXPECT_TRUE(fresh) << "shared with " << at->second;
            if (commands::available(row, config)) {
                // Nor is it one of View's sizes, looks or the state slots (a greyed
                // out item's keys may be: the C64's F11 is its quick state's).
                EXPECT_EQ(open_file::family_shortcut_id(config, 800, *shortcut), std::nullopt);
                EXPECT_EQ(commands::by_shortcut(config, *shortcut), &row);
            } else {
                // The keys of an unavailable row must find nothing at all, neither that row nor
                // another.
                EXPECT_EQ(commands::by_shortcut(config, *shortcut), nullptr);
            }
        }
    }
}

TEST(Commands, ItemsAndMarksByMachine) {
    struct Case {
        Command command;
        MachineKind machine;
        bool enabled;
        std::string keys;  // as the menu shows them
    } cases[] = {
        {Command::SaveSnapshot, MachineKind::Spectrum, true, ""},
        {Command::SaveSnapshot, MachineKind::C64, false, ""},
        {Command::InsertDisk, MachineKind::Spectrum, false, ""},
        {Command::LoadingSound, MachineKind::C64, true, ""},
        {Command::Rewind, MachineKind::Spectrum, true, "Hold `"},
        {Command::Rewind, MachineKind::C64, true, "Hold Alt+`"},
        {Command::Warp, MachineKind::C64, true, "Hold Tab"},
        {Command::Restore, MachineKind::Spectrum, false, "Hold Page Up"},
        {Command::Issue2Keyboard, MachineKind::Spectrum, true, ""},
        {Command::Issue2Keyboard, MachineKind::C64, false, ""},
    };
    for (const Case& c : cases) {
        AppConfig config;
        config.machine = c.machine;
        // Set explicitly because the expected "Hold Alt+`" contains the modifier's name.
        config.shortcut_modifier = ShortcutModifier::Alt;
        SCOPED_TRACE(commands::row(c.command).id);
        const auto item = commands::item(c.command, config, commands::Marks{config});
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_EQ(item.keys, c.keys);  // a shortcut's keys are filled in by the menu tree
    }
    AppConfig config;
    config.loading_sound = true;
    // Pause, Warp, FullScreen and FitSize take their marks from these flags, while LoadingSound
    // and the machine items follow the config, whose defaults are the Spectrum and 48K.
    const commands::Marks marks{config, true, false, true, false};
    EXPECT_TRUE(commands::item(Command::LoadingSound, config, marks).checked);
    EXPECT_TRUE(commands::item(Command::Pause, config, marks).checked);
    EXPECT_FALSE(commands::item(Command::Warp, config, marks).checked);
    EXPECT_TRUE(commands::item(Command::FullScreen, config, marks).checked);
    EXPECT_FALSE(commands::item(Command::FitSize, config, marks).checked);
    EXPECT_TRUE(commands::item(Command::Spectrum48, config, marks).checked);
    EXPECT_FALSE(commands::item(Command::C64, config, marks).checked);
}

}  // namespace
}  // namespace tovrel
