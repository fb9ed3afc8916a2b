// Machine → Save State and Load State: the slots' files, what a load brings
// back, and the refusals that leave the running machine as it was.
#include "app/save_state.hpp"

#include "app_fixture.hpp"
#include "file_size_limit.hpp"
#include "core/state.hpp"

namespace tovrel::testing_app {
namespace {

class SaveStateTest : public AppTest {
  protected:
    App& spectrum(SpectrumModel model = SpectrumModel::Model48) {
        install_spectrum_roms();
        AppConfig config;
        config.model = model;
        App& a = launch(config);
        a.redraw();
        return a;
    }
    static std::uint8_t& byte_at(App& a, std::uint16_t address) {
        auto& memory = a.session.spectrum()->memory;
        return memory.paged ? memory.ram128[memory.ram_offset(address)]
                            : memory.ram48[address - 0x4000];
    }
    std::vector<std::uint8_t> state_of(const App& a) const {
        return state::capture(a.session).bytes;
    }
};

TEST_F(SaveStateTest, ASavedSlotLoadsBackAndTheSlotsAreTheMachines) {
    App& a = spectrum();
    byte_at(a, 0x8000) = 0x55;
    a.user_event("save-state-2");
    EXPECT_TRUE(fs::is_regular_file(root / "settings" / "states" / "spectrum-2.state"));
    const auto saved = state_of(a);
    byte_at(a, 0x8000) = 0xAA;
    a.user_event("pause");
    a.user_event("load-state-2");
    EXPECT_EQ(byte_at(a, 0x8000), 0x55);
    EXPECT_EQ(state_of(a), saved);
    EXPECT_FALSE(a.paused);  // it runs on from the state
    EXPECT_EQ(platform.notice(), "State loaded from slot 2");

    // The C64's slots are its own; F11 there saves its quick state.
    install_c64_roms();
    a.user_event("machine-c64");
    ASSERT_NE(a.session.c64(), nullptr);
    a.user_event("load-state-2");
    EXPECT_EQ(platform.notice(), "no state saved in slot 2");
    a.session.c64()->map.ram[0x0400] = 0x11;
    a.modifiers_changed({});
    a.key_event(keys::Code::F11, true, false);
    a.key_event(keys::Code::F11, false, false);
    a.session.c64()->map.ram[0x0400] = 0x99;
    a.user_event("load-state-quick");
    EXPECT_EQ(a.session.c64()->map.ram[0x0400], 0x11);
    EXPECT_TRUE(fs::is_regular_file(root / "settings" / "states" / "c64-quick.state"));
}

// A Spectrum state brings its model, as a snapshot does, and the setting follows.
TEST_F(SaveStateTest, AStateBringsItsModel) {
    App& a = spectrum(SpectrumModel::Model128);
    a.user_event("save-state-1");
    a.user_event("machine-48");
    ASSERT_FALSE(a.session.spectrum()->ports.has_128);
    a.user_event("load-state-1");
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);
    EXPECT_EQ(a.model, SpectrumModel::Model128);
    EXPECT_EQ(AppConfig::load().model, SpectrumModel::Model128);
    EXPECT_TRUE(platform.marks["machine-128"]);
    EXPECT_FALSE(platform.marks["machine-48"]);

    // A settings file that cannot take the model is told in the bar, after the
    // machine has started afresh.
    a.user_event("machine-48");
    const fs::path settings = config::config_file();
    fs::remove(settings);
    fs::create_directories(settings);  // a folder where the file goes
    ::testing::internal::CaptureStderr();
    a.user_event("load-state-1");
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.session.spectrum()->ports.has_128);
    EXPECT_EQ(platform.notice().rfind(settings.string() + ": ", 0), 0u) << platform.notice();
    fs::remove_all(settings);
}

TEST_F(SaveStateTest, RefusedStatesChangeNothing) {
    App& a = spectrum();
    a.user_event("save-state-1");
    const fs::path slot = save_state::path_of(MachineKind::Spectrum, 1);
    const auto good = read(slot);
    auto damaged = good;
    damaged[damaged.size() / 2] ^= 1;
    auto other_version = good;
    // A changed byte spoils the file here too, yet the message expected is the version's and not
    // "damaged": the version has to be judged first.
    other_version[8] ^= 1;

    const struct {
        std::vector<std::uint8_t> file;
        const char* said;
    } cases[] = {
        {damaged, "state file: damaged"},
        {other_version, "state file: saved by another version of Tovrel"},
        {{'S', 'N', 'A'}, "state file: not a Tovrel state"},
    };
    // Set after the save, so the running machine differs from the slot and a load that went
    // through by mistake would show.
    byte_at(a, 0x8000) = 0x77;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        write(slot, c.file);
        const auto before = state_of(a);
        a.user_event("load-state-1");
        EXPECT_EQ(platform.notice(), c.said);
        EXPECT_EQ(state_of(a), before);
    }
    a.user_event("load-state-3");
    EXPECT_EQ(platform.notice(), "no state saved in slot 3");
    EXPECT_EQ(byte_at(a, 0x8000), 0x77);
}

// A save that cannot be written keeps the slot's older state.
TEST_F(SaveStateTest, AFailedSaveKeepsTheOldState) {
    App& a = spectrum();
    a.user_event("save-state-1");
    const fs::path slot = save_state::path_of(MachineKind::Spectrum, 1);
    const auto old = read(slot);
    byte_at(a, 0x8000) = 0x12;
    ::testing::internal::CaptureStderr();
    {
        const test::FileSizeLimit full_disk(1000);  // the new state does not fit
        a.user_event("save-state-1");
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("spectrum-1.state: File too large"), std::string::npos) << said;
    EXPECT_EQ(read(slot), old);
    // Nothing half written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(slot.parent_path()), fs::directory_iterator{}),
              1);
    // Another window's save in progress writes a file of its own: it is not in
    // the way, and this save is whole.
    fs::create_directories(slot.string() + ".new");
    a.user_event("save-state-1");
    EXPECT_NE(read(slot), old);
    a.user_event("load-state-1");
    EXPECT_EQ(byte_at(a, 0x8000), 0x12);
}

TEST(SaveStateLabels, EachSlotShowsWhenItWasSavedOrEmpty) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const struct {
        std::size_t slot;
        std::optional<std::time_t> saved;
        const char* label;
    } cases[] = {
        {1, std::nullopt, "Slot 1 \u2014 empty"},
        {4, 1767225600, "Slot 4 \u2014 2026-01-01 00:00"},
        {2, 1767225600 + 13 * 3600 + 7 * 60 + 59, "Slot 2 \u2014 2026-01-01 13:07"},
        {save_state::QUICK, std::nullopt, "Quick State \u2014 empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_state::slot_label(c.slot, c.saved), c.label);
    }
    ::unsetenv("TZ");
    ::tzset();
}

// The items of a Machine submenu as the platform was last given them.
std::vector<std::string> slot_labels(const FakePlatform& platform, std::string_view submenu) {
    std::vector<std::string> labels;
    for (const auto& menu : platform.menus) {
        for (const auto& item : menu.items) {
            if (item.id == submenu) {
                for (const auto& slot : item.items) {
                    labels.push_back(slot.label);
                }
            }
        }
    }
    return labels;
}

// A save is told in the message bar and shows its time in both menus at once.
TEST_F(SaveStateTest, ASaveIsToldAndItsSlotShowsItsTime) {
    App& a = spectrum();
    const std::vector<std::string> empty = {"Slot 1 \u2014 empty", "Slot 2 \u2014 empty",
                                            "Slot 3 \u2014 empty", "Slot 4 \u2014 empty"};
    EXPECT_EQ(slot_labels(platform, "save-state"), empty);
    EXPECT_EQ(slot_labels(platform, "load-state"), empty);
    a.user_event("save-state-3");
    EXPECT_EQ(platform.notice(), "State saved to slot 3");
    const auto saved = save_state::saved_at(MachineKind::Spectrum, 3);
    ASSERT_TRUE(saved);
    EXPECT_LE(std::abs(std::difftime(*saved, std::time(nullptr))), 60.0);
    std::vector<std::string> now = empty;
    now[2] = save_state::slot_label(3, saved);
    EXPECT_EQ(slot_labels(platform, "save-state"), now);
    EXPECT_EQ(slot_labels(platform, "load-state"), now);
    a.user_event("load-state-3");
    EXPECT_EQ(platform.notice(), "State loaded from slot 3");
    // The C64's quick state, F11's, is told by its name.
    install_c64_roms();
    a.user_event("machine-c64");
    a.user_event("save-state-quick");
    EXPECT_EQ(platform.notice(), "Quick state saved");
    EXPECT_EQ(slot_labels(platform, "load-state").back(),
              save_state::slot_label(save_state::QUICK,
                                     save_state::saved_at(MachineKind::C64, save_state::QUICK)));
    a.user_event("load-state-quick");
    EXPECT_EQ(platform.notice(), "Quick state loaded");
}

}  // namespace
}  // namespace tovrel::testing_app
