/*
 * Checks the key scripts that start a tape load, and the choice between the two ways of typing
 * LOAD. Expected scripts are built step by step by one helper and compared whole, so both the keys
 * and their timing are fixed. The choice is tested on ROM images whose keyboard tables are
 * synthetic, altered, cut short or read from a real ROM file.
 */
#include "core/spectrum/load_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/core/file_bytes.hpp"

namespace tovrel::spectrum::tape {
namespace {

using script::KeyHold;
using script::Script;
using script::Step;
using Bytes = std::vector<std::uint8_t>;

// After the idle steps each press takes 12 steps, 8 held and 4 released, so the length is idle +
// 12 * presses: four presses after 100 idle steps give 148.
Script expected_script(std::size_t idle, std::initializer_list<Step> presses) {
    Script script(idle);
    for (const Step& keys : presses) {
        for (int i = 0; i < 8; ++i) {
            script.push_back(keys);
        }
        for (int i = 0; i < 4; ++i) {
            script.push_back({});
        }
    }
    return script;
}

// Keys in one step are held together, which is how SYMBOL SHIFT and P make a quote. The released
// steps between the two quotes keep them separate presses.
TEST(LoadCommand, LoadPrompt48TypesLoadQuotesEnter) {
    const KeyHold j{6, 0x08}, symbol_shift{7, 0x02}, p{5, 0x01}, enter{6, 0x01};
    const Script script = load_prompt(false);
    EXPECT_EQ(script.size(), 148u);
    EXPECT_EQ(script, expected_script(100, {{j}, {symbol_shift, p}, {symbol_shift, p}, {enter}}));
}

TEST(LoadCommand, LoadPrompt48SpellsLoadForALetterByLetterBasic) {
    const KeyHold l{6, 0x02}, o{5, 0x02}, a{1, 0x01}, d{1, 0x04};
    const KeyHold symbol_shift{7, 0x02}, p{5, 0x01}, enter{6, 0x01};
    const Script script = load_prompt(false, Entry::Letters);
    EXPECT_EQ(script.size(), 184u);
    EXPECT_EQ(
        script,
        expected_script(100, {{l}, {o}, {a}, {d}, {symbol_shift, p}, {symbol_shift, p}, {enter}}));
    // The entry mode makes no difference on the 128, where ENTER alone is pressed.
    EXPECT_EQ(load_prompt(true, Entry::Letters), load_prompt(true));
}

// A 16 KB image with the 48K ROM's keyboard decoding tables at their place:
// the plain keys, then the extended-mode letters, all keyword tokens.
Bytes keyword_rom() {
    Bytes rom(16384, 0x00);
    // 39 bytes, which is why the extended table starts at 0x0205 + 39.
    const std::string plain = "BHY65TGVNJU74RFCMKI83EDX\x0ELO92WSZ \rP01QA";
    const Bytes extended = {0xE3, 0xC4, 0xE0, 0xE4, 0xB4, 0xBC, 0xBD, 0xBB, 0xAF,
                            0xB0, 0xB1, 0xC0, 0xA7, 0xA6, 0xBE, 0xAD, 0xB2, 0xBA,
                            0xE5, 0xA5, 0xC2, 0xE1, 0xB3, 0xB9, 0xC1, 0xB8};
    std::copy(plain.begin(), plain.end(), rom.begin() + 0x0205);
    std::copy(extended.begin(), extended.end(), rom.begin() + 0x0205 + 39);
    return rom;
}

Bytes opense_rom() {
    return tovrel::test::file_bytes(TOVREL_OPENSE_ROM);
}

TEST(LoadCommand, BasicEntryIsReadOffTheKeyboardTables) {
    Bytes letters_after_keys = keyword_rom();
    letters_after_keys[0x0205 + 39 + 5] = 'F';  // one plain character among the tokens
    Bytes cut_off = keyword_rom();
    // Leaves 10 of the 26 extended entries.
    cut_off.resize(0x0205 + 39 + 10);
    const struct {
        const char* name;
        Bytes rom;
        Entry entry;
    } cases[] = {
        {"keyword tables", keyword_rom(), Entry::Keywords},
        {"OpenSE BASIC", opense_rom(), Entry::Letters},
        {"a plain character in the extended table", letters_after_keys, Entry::Letters},
        {"no key table at all", Bytes(16384, 0xFF), Entry::Keywords},
        {"tables cut off by the end of the image", cut_off, Entry::Keywords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(basic_entry(c.rom), c.entry);
    }
    // An unreadable file comes back empty, so this tells a missing ROM from a wrong answer above.
    ASSERT_EQ(opense_rom().size(), 16384u);
}

TEST(LoadCommand, LoadPrompt128PressesEnter) {
    const Script script = load_prompt(true);
    EXPECT_EQ(script.size(), 92u);
    EXPECT_EQ(script, expected_script(80, {{KeyHold{6, 0x01}}}));
}

}  // namespace
}  // namespace tovrel::spectrum::tape
