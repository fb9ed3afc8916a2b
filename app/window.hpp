// Window: the application window, its event loop and the App behind it.
//
// App holds the window logic: pacing display ticks against the monotonic
// clock (one per FRAME_PERIOD, at most four a redraw, a larger backlog
// dropped), handing samples to the speaker, fast-loading tapes within
// RUSH_BUDGET, drawing the last frame, restarting the machine, placing the
// picture, printing each status message once, keeping the last half minute
// of frames to rewind through while Backquote is held, keeping the machine
// that ends (Quit, Restart, …) as its resume state (app/save_state). It reaches the outside only
// through Platform (window, clock, dialogs, menus) and Surface (the GPU), so
// tests drive it with fakes; the Qt adapter (app/qt) implements both.
//
//   App app = window::make_app(std::move(session), config, std::move(speaker), …);
//   app.platform = &platform;   // then the loop calls resumed, redraw, key_event …
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/gamepad.hpp"
#include "app/gpu.hpp"
#include "app/rewind.hpp"
#include "app/keyboard_layout.hpp"
#include "app/keys.hpp"
#include "app/launch.hpp"
#include "app/open_file.hpp"
#include "app/speaker.hpp"
#include "app/status_line.hpp"
#include "app/tape_browser.hpp"
#include "app/symbolic_typing.hpp"
#include "core/frame.hpp"
#include "core/media.hpp"
#include "core/session.hpp"
#include "core/scale.hpp"

namespace tovrel {

namespace window {

inline constexpr std::int64_t FRAME_PERIOD = 16'666'666;  // ns: 1/60 s, truncated
inline constexpr std::uint32_t MAX_TICKS_PER_REDRAW = 4;
inline constexpr std::int64_t RUSH_BUDGET = 48'000'000;    // ns
inline constexpr std::int64_t MACHINE_FRAME = 20'000'000;  // ns: one emulated frame, 50 a second
// Warp: emulated ticks a redraw runs, for at most this long and this many.
inline constexpr std::int64_t WARP_BUDGET = 12'000'000;  // ns, leaving time to draw
inline constexpr std::uint32_t WARP_MAX_TICKS = 600;
// Rewind: frames stepped back each display tick the key is held, and by the menu item.
inline constexpr std::size_t REWIND_STEP = 2;
inline constexpr std::size_t REWIND_ITEM_STEP = 50;
inline constexpr std::uint32_t DEFAULT_WIDTH = 960;
inline constexpr std::uint32_t DEFAULT_HEIGHT = 720;
// Said when a ROM is chosen while a machine runs.
inline constexpr std::string_view ROM_AT_RESTART =
    "The new ROM takes effect at the next restart (Machine \u2192 Restart)";

// The looks the picture is drawn in, by the byte the session holds and the GPU draws.
enum class Look : std::uint8_t {
    Sharp = gpu::SHARP,
    SoftEdge = gpu::SOFT_EDGE,
    TemporalColor = gpu::TEMPORAL_COLOR,
};
// Each look as the title and View → Look name it, and its key there (F1–F3,
// with Command on the C64), in the order of their bytes.
struct LookChoice {
    Look look;
    std::string_view name;
    keys::Code key;
};
inline constexpr LookChoice LOOKS[] = {
    {Look::Sharp, "Sharp", keys::Code::F1},
    {Look::SoftEdge, "Soft edge", keys::Code::F2},
    {Look::TemporalColor, "Temporal color", keys::Code::F3},
};
// The look of the session's byte: any other value draws like Sharp.
Look look_of(std::uint8_t byte);
// "Tovrel — Sharp", "Tovrel — Soft edge", "Tovrel — Temporal color".
std::string title_for_look(Look look);
// The look's title, then " — Paused" or " — Warp" while one is on.
std::string title_for(Look look, bool paused, bool warping);

// The frame size of the running machine, the base of the percent picture sizes:
// 288 × 224 for the Spectrum, 384 × 264 for the C64.
scale::Size frame_size(const session::Session& session);
scale::Size frame_size(MachineKind machine);

}  // namespace window

enum class PictureMode { Fit, Percent };

struct Modifiers {
    bool command = false;  // Super on Linux and Windows, Command on macOS
    bool shift = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The window's GPU surface: one texture acquired, drawn and presented per redraw.
struct Surface {
    virtual ~Surface() = default;
    // The next texture, or "surface timeout", "surface lost" …
    virtual std::expected<void, std::string> acquire() = 0;
    virtual std::expected<void, GpuError> draw(const frame::Frame& frame, std::uint8_t look,
                                               const scale::Placement& placement) = 0;
    // Clears to black and presents.
    virtual std::expected<void, GpuError> clear() = 0;
    virtual void present() = 0;
    virtual void release() = 0;
    virtual void configure(std::uint32_t width, std::uint32_t height) = 0;
};

struct SurfaceState {
    std::unique_ptr<Surface> surface;
    std::uint32_t width = 1;  // physical pixels
    std::uint32_t height = 1;
};

// Everything App needs from the window system.
struct Platform {
    virtual ~Platform() = default;
    virtual std::int64_t now() = 0;  // monotonic clock, ns
    virtual bool create_window(const std::string& title, std::uint32_t width,
                               std::uint32_t height) = 0;
    // The window's GPU surface, or why it cannot be made.
    virtual std::expected<std::unique_ptr<Surface>, GpuError> create_surface() = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> inner_size() = 0;  // physical pixels
    // A redraw, not before the monotonic time `due` (the loop sleeps until then).
    virtual void request_redraw(std::int64_t due) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void request_inner_size(std::uint32_t width, std::uint32_t height) = 0;  // logical
    virtual void exit() = 0;
    // Shows the dialog; sets `dialog.filter` to the filter chosen and, for
    // PickFilesOrFolder, `dialog.paths` to every path chosen.
    virtual std::optional<std::string> show_dialog(open_file::Dialog& dialog) = 0;
    virtual bool install_menu(const std::vector<open_file::Menu>& menus) = 0;
    virtual void set_checked(std::string_view id, bool checked) = 0;
    virtual bool is_checked(std::string_view id) = 0;
    // Full screen without the menu bar, the pointer hidden while it rests;
    // or the window as it was.
    virtual void set_full_screen(bool on) = 0;
    // A message shown over the picture until it is replaced, cleared (empty
    // text) or dismissed by the user, who thereby calls App::dismiss_notice.
    virtual void show_notice(const std::string& text) = 0;
    // A small mark in a corner of the picture ("Paused", "Warp", "Rewind"); empty: none.
    virtual void show_status(const std::string& text) = 0;
    // The status line under the picture (status_line::text); empty hides it.
    // Neither it nor the message bar covers the picture: in a window the
    // window grows by them, full screen the picture gives them their room.
    virtual void show_status_line(const std::string& text) = 0;
    // A yes-or-no question in a dialog; true for yes.
    virtual bool ask(const std::string& question) = 0;
    // The tape browser's window showing `view`: opened and raised when `raise`,
    // else only brought up to date. Its buttons call App::user_event with the
    // tape_browser ids; closing it calls App::tape_browser_closed.
    virtual void show_tape_browser(const tape_browser::View& view, bool raise) = 0;
    // The largest inner size (logical pixels) of a window on the screen it
    // opens on, its menu bar and frame left out; 0 × 0 while it is not known.
    virtual scale::Size screen_room() = 0;
    // Help → Keyboard: the keyboards' pictures, `shown` the one in front.
    virtual void show_keyboard(const std::vector<keyboard_layout::Layout>& layouts,
                               std::size_t shown) = 0;
    // Help → About Tovrel: the text in a dialog of that title.
    virtual void show_about(const std::string& text) = 0;
};

struct App {
    session::Session session;
    std::optional<std::string> message;  // the status message printed last
    std::string notice;                  // shown over the picture; empty: none
    std::optional<frame::Frame> last_frame;
    AppConfig config;
    std::optional<SurfaceState> surface;
    PictureMode picture_mode = PictureMode::Fit;
    std::uint32_t picture_percent = 125;
    scale::Size screen_room{0, 0};  // the platform's, read as the window opens; 0 × 0: unknown
    std::int64_t last_tick = 0;     // start of the next display-tick slot, monotonic ns
    Speaker speaker = Speaker::silent();
    bool window = false;  // the window exists
    Modifiers modifiers;
    std::optional<open_file::MenuBar> menus;
    bool resize_requested = false;
    SpectrumModel model = SpectrumModel::Model48;
    MachineKind machine = MachineKind::Spectrum;
    bool dialog_open = false;
    bool started = false;
    // The 48K has been told to run the fallback ROM (once a session).
    bool fallback_told = false;
    // The running machine has had keys, a file or a state since it started or
    // was reset. One that has not is not kept on Quit, Restart and the like:
    // starting it again brings it back, and the last session's state stays.
    bool used = false;
    // The machine chosen last that could not start beside the running one:
    // a ROM chosen in the Settings menu starts it.
    std::optional<media::Needs> wanted;
    // The machine failed (an opcode its processor lacks, say): it stands still,
    // its last picture held and no sound queued, until a reset, a restart or a
    // file that loads.
    bool halted = false;
    bool paused = false;     // Machine → Pause: no ticks, no sound, the picture held
    bool warp = false;       // Machine → Warp
    bool warp_held = false;  // Tab held: warp while it is down
    bool full_screen = false;
    // The last half minute of emulated frames. While Backquote is held the
    // display ticks step back through it instead of running; on release the
    // machine carries on from the frame shown, `rewound` frames back.
    rewind::Frames rewind_frames;
    bool rewind_held = false;
    std::size_t rewound = 0;
    std::optional<std::string> open_at_start;  // opened once the window is up
    gamepad::Gamepad gamepad;                  // opened by the window; a default one reads nothing
    gamepad::Directions pad_held;              // at the last display tick
    std::string screenshot_folder;  // where the last screenshot went; empty: the working folder
    // The C64's SHIFT held by: the left Shift (bit 0), shifted function keys (above).
    std::uint8_t c64_shift = 0;
    std::uint8_t key_joystick = 0;  // Kempston bits the arrow keys and Right Alt hold
    // The combination each key held pressed, in press order: Symbolic
    // Typing's, the Spectrum's combined keys and its left Shift by position.
    std::vector<std::pair<keys::Code, typing::Chord>> typed_keys;
    bool restore_pulse = false;    // Machine → Restore: let go after the next tick
    Platform* platform = nullptr;  // set by the event loop before any handler runs
    // What the open tape browser shows; absent while it is closed.
    std::optional<tape_browser::View> tape_view;
    // The status line: the file running (by name; empty: none), the emulated
    // time run (ns, fast-loading frames and warp included) and its speed
    // against the clock, and the text the platform shows.
    std::string running_file;
    std::int64_t emulated = 0;
    status_line::SpeedMeter speed;
    status_line::TapeClock tape_clock;
    std::optional<unsigned> speed_shown;  // read from `speed` at `speed_read_at`
    std::int64_t speed_read_at = 0;
    std::string status_shown;

    // Event handlers.
    void resumed();
    void about_to_wait();
    void resized(std::uint32_t width, std::uint32_t height);
    void close_requested();
    void modifiers_changed(Modifiers state);
    // Focus left the picture (another window, a dialog, a menu): every key of
    // the machine and the keyboard joystick let go, as the keys may be
    // released where the window does not see it.
    void focus_lost();
    void dismiss_notice();
    void tape_browser_closed();
    void redraw();
    // `typed`: the character the key typed on the host (0: none), which
    // Symbolic Typing sends as the machine's key combination for it.
    void key_event(keys::Code code, bool pressed, bool repeat, char32_t typed = 0);  // keys.cpp
    // Runs the menu command whose shortcut the pressed key is with `held`;
    // false when it is none. The key handler's first step, and all that keys
    // pressed in the tape browser's window do.
    bool run_shortcut(keys::Code code, Modifiers held);  // keys.cpp
    // The id of the menu item whose shortcut that is; nothing when none is.
    std::optional<std::string> shortcut_for(keys::Code code, Modifiers held) const;  // keys.cpp
    void user_event(std::string_view id);  // open_file.cpp
    // Files dropped on the window: the first is opened as File → Open does.
    void files_dropped(std::span<const std::string> paths);  // open_file.cpp

    // Actions.
    // The machine of the settings, replacing the running one; false when it
    // cannot start, which leaves a running machine running (and the settings
    // naming it) with the reason in the message bar.
    bool start_machine();
    void apply_picture(PictureMode mode, std::uint32_t percent);
    void note_message(std::optional<std::string> text);
    // Prints "tovrel: <text>" and shows the text, with `help` below it, in the window.
    void tell(const std::string& text, const std::string& help = {});
    // Shows the text in the window without printing it: what the user's own
    // action did (a state saved), not something that went wrong.
    void inform(const std::string& text);
    void choose_file();  // open_file.cpp
    // File → Insert Tape… (`disk` false) and Insert Disk…: a tape into the
    // running Spectrum's deck or a disk into the C64's drive 8, no reset.
    void insert_medium(bool disk);  // open_file.cpp
    // Opens the file as File → Open does once a path is chosen; a file that
    // loads goes to the top of the recent files, one that cannot be read leaves them.
    void open_path(const std::string& path);  // open_file.cpp
    void save_as(open_file::SaveKind kind);   // open_file.cpp
    // Machine → Save State and Load State: slot 1–4, or save_state::QUICK.
    // A state that cannot load is refused with a message and changes nothing.
    void save_state(std::size_t slot);  // save_state.cpp
    void load_state(std::size_t slot);  // save_state.cpp
    // Before the running machine ends (Quit, Restart, Reset, another machine,
    // a file opened over it): a used machine is kept as its resume state
    // (save_state::resume_path). True when it is kept or there is nothing to
    // keep; a failure is told and, when `ask` (else it is Quit, which goes on),
    // the user decides whether it ends anyway.
    bool keep_session(bool ask = true);  // save_state.cpp
    // Machine → Resume Last Session: the running machine's resume state loaded.
    void resume_session();  // save_state.cpp
    // At the start: the running machine's resume state loaded when the
    // settings say resume=on and `may_resume`, else offered once in the message bar.
    void offer_session(bool may_resume);  // save_state.cpp
    // A finished recording or a quick snapshot into the documents folder
    // (app/documents); the message bar names the file written or the failure.
    void write_document(std::string_view what, std::string_view extension,
                        std::span<const std::uint8_t> bytes);
    // The joystick settings saved, their marks set and the ports driven anew.
    void joystick_settings();  // open_file.cpp
    // The sound settings saved, their marks set and the speaker's gain set.
    void sound_settings();  // open_file.cpp
    // The speaker's gain from the volume and mute settings.
    void apply_volume() { speaker.gain = config.mute ? 0.0f : config.volume / 100.0f; }
    // The C64's RESTORE key held or let go (its NMI comes on the press).
    void press_restore(bool held);
    // File → Tape… and the tape browser's buttons, by their ids.
    void tape_command(std::string_view id);  // open_file.cpp
    void set_look(window::Look look);
    void set_paused(bool on);
    void set_warp(bool on);
    void set_full_screen(bool on);
    // The status line brought up to date: empty before a machine runs and in full screen.
    void show_status_line();
    // Shows the frame `frames` further back than the one shown, the oldest held at most.
    void step_back(std::size_t frames);
    // Releasing the key: the frames newer than the one shown are forgotten.
    void set_rewinding(bool on);
    // A reset, a new machine or a loaded file: the machine runs on from it, not
    // halted, not paused, and no rewind reaches back across it.
    void run_afresh();
    bool warping() const { return warp || warp_held; }
    // Machine → Keyboard Joystick for the machine of the settings (the menu's):
    // the arrow keys and Right Alt are the joystick.
    bool keyboard_joystick() const {
        return config.keyboard_joystick_on(config.machine, gamepad.attached());
    }

    // What the menus' check marks show now, and every command's mark set from it.
    commands::Marks marks() const;
    void command_marks();

    // The monotonic time at which the next display tick is due.
    std::int64_t next_tick_due() const { return last_tick + window::FRAME_PERIOD; }

    // The due ticks without the drawing (a redraw runs them itself), and
    // whether a draw now would show anything new: a redraw whose inputs (the
    // frame's planes, the look, the placement, the target size) are those of
    // the last draw draws exactly what is shown, so the window may skip it.
    void advance();
    // The open tape browser brought up to date with the machine.
    void refresh_tape_browser();
    bool needs_draw() const;

    // Where a picture goes in the surface, by View's size and Integer scaling.
    scale::Placement placement_for(const frame::Frame& picture) const;
    // The largest of View's sizes that fits the screen room, for the machine
    // of the settings (UNKNOWN_SCREEN_PERCENT while the room is unknown), and
    // the window's size at the start and for View → Fit: the largest whole
    // multiple of that machine's frame that fits (DEFAULT_WIDTH × DEFAULT_HEIGHT
    // while the room is unknown).
    std::uint32_t largest_percent() const;
    scale::Size start_size() const;

  private:
    friend struct commands::Handlers;  // the commands' handlers take App's own steps

    // What the last successful draw showed.
    struct Drawn {
        frame::Frame frame;
        std::uint8_t look = 0;
        scale::Placement placement;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<Drawn> drawn;

    void run_ticks(std::int64_t now);
    void run_warp(std::int64_t now);
    void measure_speed(std::int64_t now);
    void tick(bool muted = false);
    void apply_joystick();
    // The settings the running machine holds itself (the keyboard issue, the loading sound).
    void settings_into_machine();
    // View's marks: the size in force, Integer scaling and the border.
    void view_marks();
    // The pixels View → Border trims from each side of the machine's frame.
    std::uint16_t border_margin() const;
    std::uint16_t border_margin(MachineKind kind) const;
    // The machine's frame as shown, its border trimmed.
    scale::Size shown_size() const;
    scale::Size shown_size(MachineKind kind) const;
    // View → Look's marks: the look in force.
    void look_marks();
    // Shows `frame` with its border trimmed.
    void show_frame(const frame::Frame& frame);
    void set_border(BorderSize size);
    void show_title();
    void release_keys();
    // Symbolic Typing's part of a key event; false for a key it leaves to the keyboard map.
    bool type_symbolically(keys::Code code, bool pressed, char32_t typed);  // keys.cpp
    // A key held as a combination until it is let go (typed_keys).
    void press_chord(keys::Code code, const typing::Chord& chord);  // keys.cpp
    // Lets go of the combination the key holds; false when it holds none.
    bool let_go_chord(keys::Code code);                      // keys.cpp
    void hold_chord(const typing::Chord& chord, bool down);  // keys.cpp
    void cannot_start(const std::string& error);
    // The file of save_state, loaded over the running machine; `none`: the
    // message when there is no such file, `done` the one when it loaded.
    // False when nothing was loaded.
    bool load_state_file(const std::filesystem::path& path, const std::string& none,
                         const std::string& done);  // save_state.cpp
    void halt(const CoreError& error);
    void draw();
    void machine_steps();
    void rom_steps(open_file::RomDialog kind);              // open_file.cpp
    void set_c64_roms(std::span<const std::string> paths);  // open_file.cpp
    void set_machine_marks();
    // The recent files into the settings file (save_settings merges them),
    // `forgotten` left out.
    void store_recent(const std::optional<std::string>& forgotten = std::nullopt);
    // The menu bar built again from the settings, with the marks it shows now.
    void reinstall_menu();
    void set_spectrum_rom(bool model_128, std::optional<std::string> path);
    // Writes `settings`, the recent files another window has put in the file
    // since kept after this window's (`forgotten` left out), and tells a failure.
    void save_settings(const AppConfig& settings,
                       const std::optional<std::string>& forgotten = std::nullopt);
    void rom_chosen();
    void follow_frame_size(scale::Size before);
};

// Prints "tovrel: <text>" on standard error.
void report(std::string_view text);

namespace window {

std::expected<void, GpuError> run(LaunchFiles files);
// The machine of the settings; `open` is opened as File → Open opens it once
// the window is up.
std::expected<void, GpuError> run_launcher(std::optional<std::string> open = std::nullopt);
std::expected<session::Session, std::string> session_from(const LaunchFiles& files);
// What the settings ask of a machine (machine::Machine::apply).
machine::Options machine_options(const AppConfig& config);
// Builds an App as both entries do; `now` is the monotonic time, so the first
// redraw runs one tick at once.
App make_app(session::Session session, AppConfig config, Speaker speaker, MachineKind machine,
             SpectrumModel model, bool started, std::int64_t now);
// The monotonic clock, ns.
std::int64_t monotonic_now();
// Connects to the window system (app/qt), before anything else is opened; the
// error says why no window can be shown, e.g. "cannot open a window: no display".
std::expected<void, GpuError> open_display();
// Runs the window system's loop with the app until the window closes (app/qt).
std::expected<void, GpuError> run_event_loop(App& app);

}  // namespace window
}  // namespace tovrel
