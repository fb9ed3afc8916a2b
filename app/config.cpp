/*
 * Finds, reads and writes the settings file, and turns settings into a launch whose ROM paths
 * exist on disk. The table SETTINGS serves both directions: parse_config looks up a line's key and
 * calls its read, and format_config calls each write in table order. Many values at their default
 * are left out of the file, so reading starts from a default AppConfig. resolve_launch tries a
 * chosen path, then the ROM folders, then, for the 48K Spectrum, a fallback ROM. Nothing is
 * remembered between calls: the environment and the disk are consulted anew each time.
 */
#include "app/config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "app/files.hpp"
#include "app/rom_kinds.hpp"

namespace tovrel {
namespace fs = std::filesystem;

// Always returns an entry of the table: a modifier that is not listed gives the first one, so
// callers need no test for failure.
const ModifierChoice& modifier_choice(ShortcutModifier modifier) {
    for (const ModifierChoice& choice : SHORTCUT_MODIFIERS) {
        if (choice.modifier == modifier) {
            return choice;
        }
    }
    return SHORTCUT_MODIFIERS[0];
}

namespace config {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its code point and length, or
// nullopt when the bytes there are not valid UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t i) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass the
    // test for plain ASCII below. The caller must give an i inside the text, as the lead byte is
    // read without a check.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        return std::pair{char32_t(lead), std::size_t{1}};
    }
    std::size_t length = 0;
    char32_t point = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the length and its low bits the start of the code point. The
    // minimum is the smallest point that needs this length, and serves to refuse longer spellings
    // of smaller ones. A stray continuation byte matches no case and fails.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused and not read past the end.
    if (i + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 0x03, and (0x03 << 6) |
        // 0x29 gives 0xE9.
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, points beyond Unicode's end and the surrogates. C0 80, for instance,
    // decodes to 0, which is below the minimum of 0x80 for two bytes.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair{point, length};
}

// Steps by whole sequences, so each decode starts on a lead byte. Empty text is valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode(text, i);
        if (!decoded) {
            return false;
        }
        i += decoded->second;
    }
    return true;
}

}  // namespace

std::string lossy_utf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (auto decoded = decode(text, i)) {
            out.append(text.substr(i, decoded->second));
            i += decoded->second;
        } else {
            // Writes U+FFFD for one bad byte and tries again at the next, so good text after it
            // survives. The bytes 61 FF 62 become a, the replacement and b; a cut-off E2 82 gives
            // two replacements. The result is valid UTF-8.
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

namespace {

// Needs decoded code points, not bytes: 0xA0 or 0x85 as a byte can be part of another character.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
    // One forward pass finds both ends. begin moves on only until the first visible character, and
    // end is set after each visible one, so spaces in the middle stay. With two spaces, "a b" and
    // one space, begin becomes 2 and end 5. The result views the caller's text and must not
    // outlive it.
    std::size_t begin = 0;
    std::size_t end = text.size();
    std::size_t i = 0;
    bool leading = true;
    while (i < text.size()) {
        auto decoded = decode(text, i);
        if (!decoded) {
            return text.substr(begin, end - begin);  // not reached for checked text
        }
        const auto [point, length] = *decoded;
        if (is_white_space(point)) {
            if (leading) {
                begin = i + length;
            }
        } else {
            leading = false;
            end = i + length;
        }
        i += length;
    }
    if (leading) {
        return {};
    }
    return text.substr(begin, end - begin);
}

// The form with an error code does not throw: a path that is absent or cannot be examined counts
// as no file. A folder is no file either.
bool is_existing_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);  // follows symbolic links
}

// A variable that is set but empty gives an empty string, not an empty optional; fallback_rom
// relies on the difference.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<fs::path> executable_folder() {
    std::error_code error;
    // This link exists on Linux. Where it cannot be read the result is empty, and discover_rom
    // does without the folder beside the program.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) {
        return std::nullopt;
    }
    return exe.parent_path();
}

std::string error_text(const fs::path& path, int error_number) {
    return path.string() + ": " + launch::system_error_text(error_number);
}

}  // namespace

fs::path config_dir() {
    // Comes before every other place, on every system, so one variable can move the settings and
    // the roms folder under them together.
    if (auto forced = env("TOVREL_CONFIG_DIR")) {
        return fs::path(*forced);
    }
    const auto home = env("HOME");
    // Where earlier versions kept the settings on every system; a file there stays in use.
    const std::optional<fs::path> earlier =
        home ? std::optional(fs::path(*home) / "Library" / "Application Support" / "Tovrel")
             : std::nullopt;
#ifdef __APPLE__
    // On macOS this is the usual folder, whether or not it exists yet; without HOME the search
    // goes on to the last choices below.
    if (earlier) {
        return *earlier;
    }
#else
    // The settings file itself must be there, not just its folder. Both loading and saving come
    // through here, so such a file goes on being read and written in its old place.
    if (earlier && is_existing_file(*earlier / "config.txt")) {
        return *earlier;
    }
    // The XDG base directories: an empty or relative XDG_CONFIG_HOME is to be ignored.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        return fs::path(*xdg) / "tovrel";
    }
    if (home) {
        return fs::path(*home) / ".config" / "tovrel";
    }
#endif
    // Reached only when HOME is not set.
    if (auto xdg = env("XDG_CONFIG_HOME")) {
        return fs::path(*xdg) / "Tovrel";
    }
    // The last resort is relative, so it depends on the working directory.
    return fs::path("Tovrel");
}

fs::path config_file() {
    return config_dir() / "config.txt";
}

// Matches the exact lower-case words. Any other value leaves the machine as it was, which for a
// file being read is the default or an earlier line's choice.
void apply_machine(AppConfig& settings, std::string_view value) {
    if (value == "c64") {
        settings.machine = MachineKind::C64;
    } else if (value == "spectrum") {
        settings.machine = MachineKind::Spectrum;
    }
}

// Takes only 48 and 128, without a K. The model is independent of the machine and may be set while
// the machine is the C64.
void apply_model(AppConfig& settings, std::string_view value) {
    if (value == "128") {
        settings.model = SpectrumModel::Model128;
    } else if (value == "48") {
        settings.model = SpectrumModel::Model48;
    }
}

namespace {

// "recent1" … "recent10": the slot's index, 0 for recent1.
std::optional<std::size_t> recent_slot(std::string_view key) {
    // Compares whole keys with the names the writer makes, so recent0 and recent01 are not slots
    // and no number has to be parsed.
    for (std::size_t slot = 0; slot < RECENT_LIMIT; ++slot) {
        if (key == "recent" + std::to_string(slot + 1)) {
            return slot;
        }
    }
    return std::nullopt;
}

}  // namespace

// A value the settings file can hold as one line that reads back the same:
// UTF-8, no control characters (a line feed would start a setting of its
// own), no spaces at its ends.
bool fits_a_line(std::string_view value) {
    // The order counts: trim decodes its text, so validity is tested first. An empty value is
    // refused too, as parse_config would skip it.
    return !value.empty() && valid_utf8(value) && trim(value) == value &&
           std::ranges::none_of(value, [](char c) {
               // Without the cast, the bytes of a character beyond ASCII could be negative and
               // pass for control characters.
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

// Keeps the newest first and each path once. Adding c to a, b, c gives c, a, b. Paths that cannot
// be one line are dropped here, which matters because format_config writes the list without
// testing it again.
void add_recent(std::vector<std::string>& recent, const std::string& path) {
    if (!fits_a_line(path)) {
        return;
    }
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    // The new path is already in front, so the cut takes the oldest away.
    if (recent.size() > RECENT_LIMIT) {
        recent.resize(RECENT_LIMIT);
    }
}

namespace {

using Value = std::optional<std::string>;

template <std::optional<std::string> AppConfig::*Field>
constexpr Setting path_setting(std::string_view key) {
    // The field is a template argument and not a captured variable, so one pair of functions is
    // made for each field and the lambdas need no state. The value is copied, as the view refers
    // to the text being parsed.
    return {key, [](AppConfig& settings, std::string_view value) {
                settings.*Field = std::string(value);
            },
            [](const AppConfig& settings) -> Value {
                // A path that cannot be one line is not kept: it would write settings of its own.
                const auto& path = settings.*Field;
                return path && fits_a_line(*path) ? path : std::nullopt;
            }};
}

// on or off, off by default.
template <bool AppConfig::*Field>
constexpr Setting switch_setting(std::string_view key) {
    return {key, [](AppConfig& settings, std::string_view value) {
                // Anything but the two exact words leaves the field alone.
                if (value == "on" || value == "off") {
                    settings.*Field = value == "on";
                }
            },
            [](const AppConfig& settings) -> Value {
                // Off is written as no line at all, which reads back as off only while the field's
                // default in AppConfig is false.
                return settings.*Field ? Value("on") : std::nullopt;
            }};
}

// The choice of a settings table whose setting is `value`, or null.
template <typename Choice, std::size_t N>
const Choice* choice_named(const Choice (&choices)[N], std::string_view value) {
    // The result points into the table. Null lets most callers keep the value they have when the
    // file names something unknown.
    const auto found = std::ranges::find(choices, value, &Choice::setting);
    return found == std::end(choices) ? nullptr : &*found;
}

// What each key of the file reads and writes, in the order they are written
// (the recent files follow them).
const Setting SETTINGS[] = {
    {"machine", apply_machine,
     [](const AppConfig& s) -> Value { return s.machine == MachineKind::C64 ? "c64" : "spectrum"; }},
    {"model", apply_model,
     [](const AppConfig& s) -> Value {
         // Machine and model have a line in every file, whatever their value; many other entries
         // leave out the default.
         return s.model == SpectrumModel::Model128 ? "128" : "48";
     }},
    path_setting<&AppConfig::rom_folder>("rom_folder"),
    path_setting<&AppConfig::spectrum_rom>("spectrum_rom"),
    path_setting<&AppConfig::spectrum_128_rom>("spectrum_128_rom"),
    path_setting<&AppConfig::kernal>("kernal"),
    path_setting<&AppConfig::basic>("basic"),
    path_setting<&AppConfig::chargen>("chargen"),
    path_setting<&AppConfig::open_folder>("open_folder"),
    path_setting<&AppConfig::last_rom_folder>("last_rom_folder"),
    path_setting<&AppConfig::documents_folder>("documents_folder"),
    {"joystick_port",
     [](AppConfig& s, std::string_view value) {
         // Only the text 1 or 2 is taken, so reading a file cannot set a port beyond those. The
         // writer names just port 1; port 2 rests on the default.
         if (value == "1" || value == "2") {
             s.joystick_port = value == "1" ? 1 : 2;
         }
     },
     [](const AppConfig& s) -> Value { return s.joystick_port == 1 ? Value("1") : std::nullopt; }},
    switch_setting<&AppConfig::keyboard_joystick>("keyboard_joystick"),
    // Absent: not chosen (see AppConfig::keyboard_joystick_on).
    {"spectrum_keyboard_joystick",
     [](AppConfig& s, std::string_view value) {
         if (value == "on" || value == "off") {
             s.spectrum_keyboard_joystick = value == "on";
         }
     },
     [](const AppConfig& s) -> Value {
         // Three states have to survive a save: no choice, on and off. So off is written out here,
         // unlike the plain switches, where a missing line means the same as off.
         if (!s.spectrum_keyboard_joystick) {
             return std::nullopt;
         }
         return *s.spectrum_keyboard_joystick ? "on" : "off";
     }},
    {"open_filter",
     [](AppConfig& s, std::string_view value) {
         // Exactly one digit from 0 to 3 is taken, so 4, 12 and -1 change nothing and the number
         // always fits the field. Zero is the value left out when writing.
         if (value.size() == 1 && value[0] >= '0' && value[0] <= '3') {
             s.open_filter = static_cast<std::uint8_t>(value[0] - '0');
         }
     },
     [](const AppConfig& s) -> Value {
         return s.open_filter != 0 ? Value(std::to_string(s.open_filter)) : std::nullopt;
     }},
    {"volume",
     [](AppConfig& s, std::string_view value) {
         // Compares the text with each step's decimal form, so only listed steps get in, and a
         // number between two steps or one with a leading zero is ignored. No conversion can fail
         // or overflow.
         for (const std::uint8_t step : VOLUME_STEPS) {
             if (value == std::to_string(step)) {
                 s.volume = step;
             }
         }
     },
     [](const AppConfig& s) -> Value {
         // Full volume is left out, so the default in AppConfig has to stay at 100 for it to read
         // back the same.
         return s.volume != 100 ? Value(std::to_string(s.volume)) : std::nullopt;
     }},
    switch_setting<&AppConfig::mute>("mute"),
    switch_setting<&AppConfig::loading_sound>("loading_sound"),
    switch_setting<&AppConfig::integer_scaling>("integer_scaling"),
    switch_setting<&AppConfig::symbolic_typing>("symbolic_typing"),
    {"keyboard_issue",
     [](AppConfig& s, std::string_view value) {
         // 3 is understood in a file, where it turns issue 2 off, but it is not written: the line
         // appears only for issue 2.
         if (value == "2" || value == "3") {
             s.issue_2_keyboard = value == "2";
         }
     },
     [](const AppConfig& s) -> Value { return s.issue_2_keyboard ? Value("2") : std::nullopt; }},
    switch_setting<&AppConfig::resume>("resume"),
    {"border",
     [](AppConfig& s, std::string_view value) {
         // An unknown size keeps the present border.
         if (const BorderChoice* choice = choice_named(BORDER_SIZES, value)) {
             s.border = choice->size;
         }
     },
     [](const AppConfig& s) -> Value {
         if (s.border == BorderSize::Full) {
             return std::nullopt;
         }
         // Every BorderSize other than Full needs an entry in BORDER_SIZES, as the search result
         // is used without a test for the end.
         return std::string(std::ranges::find(BORDER_SIZES, s.border, &BorderChoice::size)->setting);
     }},
    // An unknown value reads as the default.
    {"shortcut_modifier",
     [](AppConfig& s, std::string_view value) {
         const ModifierChoice* choice = choice_named(SHORTCUT_MODIFIERS, value);
         s.shortcut_modifier = choice != nullptr ? choice->modifier : DEFAULT_SHORTCUT_MODIFIER;
     },
     [](const AppConfig& s) -> Value {
         // Must test the same constant that the reader falls back to, or a missing line would read
         // as another modifier.
         if (s.shortcut_modifier == DEFAULT_SHORTCUT_MODIFIER) {
             return std::nullopt;
         }
         return std::string(modifier_choice(s.shortcut_modifier).setting);
     }},
    {"spectrum_joystick",
     [](AppConfig& s, std::string_view value) {
         // The name in the file is the table's setting text, so a joystick can be read only if it
         // is listed there. Unknown names keep the present type.
         if (const JoystickChoice* choice = choice_named(SPECTRUM_JOYSTICKS, value)) {
             s.spectrum_joystick = choice->type;
         }
     },
     [](const AppConfig& s) -> Value {
         // Kempston is the type a missing line stands for.
         if (s.spectrum_joystick == spectrum::io::Joystick::Kempston) {
             return std::nullopt;
         }
         // As with the border, a type without an entry in the table would leave nothing to
         // dereference.
         return std::string(
             std::ranges::find(SPECTRUM_JOYSTICKS, s.spectrum_joystick, &JoystickChoice::type)
                 ->setting);
     }},
};

}  // namespace

// Lists the keys in the order they are written. The recent slots are not among them, as their keys
// are made from numbers.
std::span<const Setting> settings_keys() {
    return SETTINGS;
}

AppConfig parse_config(std::string_view text) {
    AppConfig settings;
    // One bad sequence anywhere makes the whole file read as defaults. After this test, trim can
    // count on valid text.
    if (!valid_utf8(text)) {
        return settings;
    }
    std::optional<std::string> recent[RECENT_LIMIT];
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // Moves past the line before looking at it, so the continue statements below cannot repeat
        // it. A last line without a line feed is still read.
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = trim(line);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        // Splits at the first equals sign, so a value may hold more of them: rom_folder=/a=b sets
        // /a=b.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // A value with a control character is none this file writes.
        const std::string_view value = trim(line.substr(equals + 1));
        if (!fits_a_line(value)) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        // Lines are applied in the order of the file, so a later line with a usable value
        // overrides an earlier one. Unknown keys that are no recent slot either are passed over.
        if (const auto setting = std::ranges::find(SETTINGS, key, &Setting::key);
            setting != std::end(SETTINGS)) {
            setting->read(settings, value);
        } else if (auto slot = recent_slot(key)) {
            // Kept aside until all lines are read, as the slots may stand in any order in the
            // file.
            recent[*slot] = std::string(value);
        }
    }
    // Oldest first, so a hand-edited file with a gap or a repeat still gives a
    // list as the program keeps it.
    for (std::size_t slot = RECENT_LIMIT; slot-- > 0;) {
        // With recent1=a, recent3=b and recent4=a, the loop adds a, then b, then a again, and the
        // list ends as a, b. The slot in front is added last because add_recent puts each new path
        // first.
        if (recent[slot]) {
            add_recent(settings.recent, *recent[slot]);
        }
    }
    return settings;
}

// Produces the text that parse_config reads. A write that returns nothing leaves its line out, and
// the recent files are numbered from 1 without gaps.
std::string format_config(const AppConfig& settings) {
    std::string text;
    for (const Setting& setting : SETTINGS) {
        if (const Value value = setting.write(settings)) {
            text += std::string(setting.key) + "=" + *value + "\n";
        }
    }
    for (std::size_t slot = 0; slot < settings.recent.size() && slot < RECENT_LIMIT; ++slot) {
        text += "recent" + std::to_string(slot + 1) + "=" + settings.recent[slot] + "\n";
    }
    return text;
}

AppConfig load_from(const fs::path& path) {
    // A file that cannot be read gives the defaults and no error, so a first run without a
    // settings file simply starts.
    auto bytes = launch::read_file(path.string());
    if (!bytes) {
        return AppConfig{};
    }
    return parse_config(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// An empty result means success; otherwise it is the message to show.
std::optional<std::string> save_to(const fs::path& path, const AppConfig& settings) {
    const fs::path folder = path.parent_path();
    // A bare file name has no folder to make. A folder that exists already is no error.
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return error_text(folder, error.value());
        }
    }
    // Written beside the file and renamed over it, so a crash or a full disk
    // never leaves the user with half a settings file.
    const std::string text = format_config(settings);
    // The span only views text, so the string has to stay alive until the write returns.
    return files::write(path.string(),
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> discover_rom(std::string_view name,
                                        const std::optional<std::string>& folder) {
    // The order is the preference: the chosen folder, roms in the working directory, roms beside
    // the program, then roms with the settings. The first folder with a match ends the search.
    std::vector<fs::path> candidates;
    if (folder) {
        candidates.emplace_back(*folder);
    }
    candidates.emplace_back("roms");
    if (auto exe = executable_folder()) {
        candidates.push_back(*exe / "roms");
    }
    candidates.push_back(config_dir() / "roms");
    // A name that belongs to a known kind is looked for through rom_kinds, which may choose the
    // file in a folder; any other name must be there exactly as given.
    const rom_kinds::Kind* kind = rom_kinds::kind_of(name);
    for (const auto& candidate : candidates) {
        if (kind == nullptr) {
            if (is_existing_file(candidate / name)) {
                return lossy_utf8((candidate / name).string());
            }
        } else if (auto file = rom_kinds::in_folder(candidate, *kind)) {
            return lossy_utf8(file->string());
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolve_existing(const std::optional<std::string>& explicit_path,
                                            std::string_view name,
                                            const std::optional<std::string>& folder) {
    // A chosen file that is gone is no error in itself: the search goes on in the folders, as if
    // none had been chosen. One that exists is returned unchanged and wins over them.
    if (explicit_path && is_existing_file(*explicit_path)) {
        return explicit_path;
    }
    return discover_rom(name, folder);
}

std::string missing_rom(std::string_view name) {
    // missing_rom_help recognises this message by its opening words, so the two must change
    // together.
    return "missing ROM " + std::string(name) +
           " (set Settings \u2192 ROM Folder\u2026 or place files in roms/)";
}

std::expected<void, std::string> find_c64_roms(const AppConfig& settings, Launch& launch) {
    // The first pointer of each entry leads into launch and is written through; the second leads
    // to the chosen path in the settings.
    const std::tuple<std::optional<std::string>*, const std::optional<std::string>*,
                     std::string_view>
        roms[] = {{&launch.kernal, &settings.kernal, C64_KERNAL_ROM},
                  {&launch.basic, &settings.basic, C64_BASIC_ROM},
                  {&launch.chargen, &settings.chargen, C64_CHARGEN_ROM}};
    for (const auto& [into, chosen, name] : roms) {
        // A path already in launch is kept and not checked for existence.
        if (*into) {
            continue;
        }
        *into = resolve_existing(*chosen, name, settings.rom_folder);
        // Stops at the first ROM that cannot be found. The ones before it are already filled in,
        // so launch may be half complete on failure.
        if (!*into) {
            return std::unexpected(missing_rom(name));
        }
    }
    return {};
}

std::string missing_rom_help(std::string_view message) {
    // An empty result means there is no help to add for this message.
    if (!message.starts_with("missing ROM ")) {
        return {};
    }
    // Tested after the general opening, as both fit a C64 message; whatever is left is taken for a
    // Spectrum ROM.
    if (message.starts_with("missing ROM c64")) {
        return "Choose Settings \u2192 ROM Folder\u2026 (a folder holding c64-kernal.rom, "
               "c64-basic.rom and c64-chargen.rom), or Settings \u2192 C64 ROMs\u2026 (a "
               "folder, or the three files at once).";
    }
    return "Choose Settings \u2192 ROM Folder\u2026 (a folder holding spectrum-48.rom or "
           "spectrum-128.rom), or the model's ROM in the Settings menu. Debian's opense-basic "
           "package installs a free 48K ROM, which the 48K runs when it finds no other.";
}

}  // namespace config

AppConfig AppConfig::load() {
    return config::load_from(config::config_file());
}

std::optional<std::string> AppConfig::save() const {
    return config::save_to(config::config_file(), *this);
}

bool AppConfig::keyboard_joystick_on(MachineKind machine, bool gamepad_connected) const {
    if (machine == MachineKind::C64) {
        return keyboard_joystick;
    }
    // A stored choice wins. Without one, the keyboard joystick is on only when no gamepad is
    // connected and symbolic typing is off, so connecting a gamepad turns it off by itself.
    return spectrum_keyboard_joystick.value_or(!gamepad_connected && !symbolic_typing);
}

// Gives only the launch. A caller that has to know whether the fallback ROM was used needs
// resolve_launch, whose result carries that flag.
std::expected<Launch, std::string> AppConfig::to_launch() const {
    auto resolved = config::resolve_launch(*this);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // The move is spelled out because a member of a result is copied otherwise.
    return std::move(resolved->launch);
}

namespace config {

std::optional<std::string> fallback_rom() {
    // The variable replaces the usual path and does not add to it: if it names a file that is not
    // there, the usual one is not tried. Set to nothing, it turns the fallback off.
    const std::string path = env("TOVREL_FALLBACK_ROM").value_or(std::string(OPENSE_ROM));
    if (path.empty() || !is_existing_file(path)) {
        return std::nullopt;
    }
    return path;
}

std::string fallback_message(std::string_view path) {
    return "no 48K ROM found: running OpenSE BASIC (" + std::string(path) + ")";
}

std::expected<Resolved, std::string> resolve_launch(const AppConfig& settings) {
    Resolved resolved;
    Launch& launch = resolved.launch;
    launch.machine = settings.machine;
    // The C64 returns early and leaves the launch's model and Spectrum ROM as they were made.
    if (settings.machine == MachineKind::C64) {
        if (auto found = find_c64_roms(settings, launch); !found) {
            return std::unexpected(found.error());
        }
        return resolved;
    }
    const bool model_128 = settings.model == SpectrumModel::Model128;
    const std::string_view name = model_128 ? SPECTRUM_128_ROM : SPECTRUM_48_ROM;
    auto path = resolve_existing(model_128 ? settings.spectrum_128_rom : settings.spectrum_rom,
                                 name, settings.rom_folder);
    // Only the 48K may fall back, as the free ROM is one for that model; a 128K without its ROM is
    // an error. The flag is set only when the file was really found, so the caller can say which
    // ROM runs.
    if (!path && !model_128) {
        path = fallback_rom();
        resolved.fallback = path.has_value();
    }
    if (!path) {
        return std::unexpected(missing_rom(name));
    }
    launch.rom = std::move(path);
    launch.model = settings.model;
    return resolved;
}

}  // namespace config

}  // namespace tovrel
