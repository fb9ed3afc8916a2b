#include "app/window.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "app/documents.hpp"
#include "app/boot.hpp"
#include "core/c64/paint.hpp"
#include "core/session.hpp"
#include "core/spectrum/display.hpp"

namespace tovrel {

void report(std::string_view text) {
    // A string_view need not end in a null byte, so its length goes along as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "tovrel: %.*s\n", static_cast<int>(text.size()), text.data());
}

namespace window {

Look look_of(std::uint8_t byte) {
    return byte < std::size(LOOKS) ? LOOKS[byte].look : Look::Sharp;
}

std::string title_for_look(Look look) {
    return "Tovrel \u2014 " + std::string(LOOKS[static_cast<std::size_t>(look)].name);
}

std::string title_for(Look look, bool paused, bool warping) {
    return title_for_look(look) + (paused ? " \u2014 Paused" : warping ? " \u2014 Warp" : "");
}

scale::Size frame_size(const session::Session& session) {
    return frame_size(session.machine().kind());
}

// What the settings ask of a machine: the Spectrum's joystick interface and
// keyboard issue, the C64's control port.
machine::Options machine_options(const AppConfig& config) {
    return {static_cast<std::uint8_t>(config.spectrum_joystick),
            static_cast<std::uint8_t>(config.joystick_port == 1 ? 1 : 2), config.issue_2_keyboard};
}

scale::Size frame_size(MachineKind machine) {
    if (machine == MachineKind::C64) {
        return {c64::paint::PICTURE_WIDTH + 2 * c64::paint::BORDER_SIZE,
                c64::paint::PICTURE_HEIGHT + 2 * c64::paint::BORDER_SIZE};
    }
    return {spectrum::display::SCREEN_WIDTH + 2 * spectrum::display::BORDER_SIZE,
            spectrum::display::SCREEN_HEIGHT + 2 * spectrum::display::BORDER_SIZE};
}

// A steady clock does not jump when the wall clock is set. The App compares this value with
// platform->now() later, so both must count from the same start.
std::int64_t monotonic_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::expected<session::Session, std::string> session_from(const LaunchFiles& files) {
    return boot::session_from(files);
}

App make_app(session::Session session, AppConfig config, Speaker speaker, MachineKind machine,
             SpectrumModel model, bool started, std::int64_t now) {
    App app;
    app.session = std::move(session);
    app.config = std::move(config);
    app.last_tick = now - FRAME_PERIOD;
    app.speaker = std::move(speaker);
    app.apply_volume();
    app.model = model;
    app.machine = machine;
    app.started = started;
    return app;
}

std::expected<void, GpuError> run(LaunchFiles files) {
    auto built = session_from(files);
    if (!built) {
        return std::unexpected(GpuError{built.error()});
    }
    if (auto display = open_display(); !display) {
        return display;
    }
    AppConfig config = AppConfig::load();
    // The command line wins for this run; it is saved only with a later change.
    if (files.machine == MachineKind::Spectrum) {
        config.model = files.model;
        config.machine = MachineKind::Spectrum;
    } else {
        config.machine = MachineKind::C64;
    }
    App app = make_app(std::move(*built), std::move(config), Speaker::open(), files.machine,
                       files.model, true, monotonic_now());
    app.running_file = files.program;
    app.gamepad = gamepad::Gamepad::open();
    return run_event_loop(app);
}

std::expected<void, GpuError> run_launcher(std::optional<std::string> open) {
    if (auto display = open_display(); !display) {
        return display;
    }
    AppConfig config = AppConfig::load();
    const MachineKind machine = config.machine;
    const SpectrumModel model = config.model;
    App app = make_app(session::Session::create(true), std::move(config), Speaker::open(),
                       machine, model, false, monotonic_now());
    app.gamepad = gamepad::Gamepad::open();
    app.open_at_start = std::move(open);
    return run_event_loop(app);
}

}  // namespace window

void App::resumed() {
    if (window) {
        return;
    }
    const std::string title =
        started ? window::title_for(window::look_of(session.look), paused, warping()) : "Tovrel";
    // The window opens at the largest whole multiple of the machine's frame
    // that fits the screen, which View offers as a size too.
    screen_room = platform->screen_room();
    const scale::Size size = start_size();
    if (!platform->create_window(title, size.width, size.height)) {
        return;
    }
    const bool launcher = !started;  // not a machine the command line named
    std::optional<std::string> refused;
    if (auto created = platform->create_surface()) {
        const auto [width, height] = platform->inner_size();
        SurfaceState state{std::move(*created), std::max(width, 1u), std::max(height, 1u)};
        state.surface->configure(state.width, state.height);
        surface = std::move(state);
    } else {
        refused = created.error().message;
    }
    menus = open_file::install_menu(*platform, config, largest_percent());
    window = true;
    if (!started) {
        start_machine();
    }
    // A file to open, or the command line's machine, is what the user asked
    // for now: the last session is only offered then.
    offer_session(launcher && !open_at_start);
    // No picture; the machine, its sound and its keys still run. Told once the
    // machine has started, so that its start does not take the message away.
    if (refused) {
        note_message(*refused);
    }
    // No sound: said below whatever the start has to say.
    if (auto trouble = speaker.take_trouble()) {
        report(*trouble);
        notice = notice.empty() ? *trouble : notice + "\n" + *trouble;
        platform->show_notice(notice);
    }
    if (auto path = std::exchange(open_at_start, std::nullopt)) {
        open_path(*path);
    }
}

void App::about_to_wait() {
    if (window) {
        platform->request_redraw(next_tick_due());
    }
}

void App::resized(std::uint32_t width, std::uint32_t height) {
    // apply_picture() sets this flag before it asks for a size, and the next resize uses it up
    // without leaving Percent. A resize without the flag switches to Fit.
    if (resize_requested) {
        resize_requested = false;
    } else {
        picture_mode = PictureMode::Fit;  // the user resized the window
        view_marks();
    }
    if (surface) {
        surface->width = std::max(width, 1u);
        surface->height = std::max(height, 1u);
        surface->surface->configure(surface->width, surface->height);
    }
}

// Quit, by the menu, its key or the window's close button: the machine is
// kept, whole on disk, before the loop ends.
void App::close_requested() {
    keep_session(false);
    platform->exit();
}

void App::modifiers_changed(Modifiers state) {
    modifiers = state;
}

void App::redraw() {
    advance();
    draw();
}

void App::refresh_tape_browser() {
    if (!tape_view) {
        return;
    }
    tape_browser::View now = tape_browser::view_of(session);
    if (now != *tape_view) {
        tape_view = std::move(now);
        platform->show_tape_browser(*tape_view, false);
    }
}

void App::tape_browser_closed() {
    tape_view.reset();
}

void App::advance() {
    if (started) {
        run_ticks(platform->now());
    }
    refresh_tape_browser();
    show_status_line();
}

void App::show_status_line() {
    // A new figure at most every SPEED_REFRESH; none at once when there is none.
    const std::int64_t now = platform->now();
    const std::optional<unsigned> measured = speed.percent();
    if (!measured || !speed_shown || now - speed_read_at >= status_line::SPEED_REFRESH) {
        speed_shown = measured;
        speed_read_at = now;
    }
    std::string text;
    if (started && !full_screen) {
        status_line::Shown shown = status_line::of_machine(session, tape_clock);
        shown.file = running_file;
        shown.speed = speed_shown;
        shown.paused = paused;
        shown.warp = warping();
        if (paused || halted) {
            shown.tape.reset();  // it does not move
            shown.drive_busy = false;
        }
        text = status_line::text(shown);
    }
    if (window && text != status_shown) {
        status_shown = text;
        platform->show_status_line(status_shown);
    }
}

// A reading of the speed after a redraw's ticks; none while the machine stands
// still or steps back, so that the figure starts afresh after it.
void App::measure_speed(std::int64_t now) {
    if (paused || halted || rewind_held) {
        speed.clear();
    } else {
        speed.add(now, emulated);
    }
}

bool App::needs_draw() const {
    if (!surface || !started || !last_frame || !drawn) {
        return true;
    }
    return drawn->look != session.look || drawn->width != surface->width ||
           drawn->height != surface->height || drawn->placement != placement_for(*last_frame) ||
           drawn->frame != *last_frame;
}

scale::Placement App::placement_for(const frame::Frame& picture) const {
    // Integer scaling counts only in Fit. The surface must exist, as its size is read here without
    // a check.
    if (picture_mode == PictureMode::Percent) {
        return scale::place_percent(picture.width, picture.height, surface->width, surface->height,
                                    picture_percent);
    }
    if (config.integer_scaling) {
        return scale::integer_fit(picture.width, picture.height, surface->width, surface->height);
    }
    return scale::aspect_fit(picture.width, picture.height, surface->width, surface->height);
}

std::uint16_t App::border_margin() const {
    return border_margin(session.machine().kind());
}

std::uint16_t App::border_margin(MachineKind kind) const {
    const std::uint16_t full =
        kind == MachineKind::C64 ? c64::paint::BORDER_SIZE : spectrum::display::BORDER_SIZE;
    const std::uint16_t kept = config.border == BorderSize::Full ? full
                               : config.border == BorderSize::Normal
                                   ? std::min<std::uint16_t>(8, full)
                                   : 0;
    return static_cast<std::uint16_t>(full - kept);
}

scale::Size App::shown_size() const {
    return shown_size(session.machine().kind());
}

scale::Size App::shown_size(MachineKind kind) const {
    const scale::Size whole = window::frame_size(kind);
    const std::uint32_t margin = 2u * border_margin(kind);
    return {whole.width - margin, whole.height - margin};
}

std::uint32_t App::largest_percent() const {
    if (screen_room.width == 0 || screen_room.height == 0) {
        return open_file::UNKNOWN_SCREEN_PERCENT;
    }
    const scale::Size shown = shown_size(config.machine);
    std::uint32_t largest = open_file::VIEW_PERCENTS[0];
    for (const std::uint32_t percent : open_file::VIEW_PERCENTS) {
        const scale::Size size = scale::percent_size(shown.width, shown.height, percent);
        if (size.width <= screen_room.width && size.height <= screen_room.height) {
            largest = std::max(largest, percent);
        }
    }
    return largest;
}

scale::Size App::start_size() const {
    if (screen_room.width == 0 || screen_room.height == 0) {
        return {window::DEFAULT_WIDTH, window::DEFAULT_HEIGHT};
    }
    const scale::Size shown = shown_size(config.machine);
    return scale::percent_size(shown.width, shown.height, largest_percent() / 100 * 100);
}

void App::show_frame(const frame::Frame& frame) {
    const std::uint16_t margin = border_margin();
    // last_frame holds the cropped picture while presenter.latest stays whole, which lets
    // set_border() crop again from the full frame.
    last_frame = margin == 0 ? frame : frame::cropped(frame, margin);
}

void App::set_border(BorderSize size) {
    const scale::Size before = shown_size();
    const std::uint32_t offered = largest_percent();
    config.border = size;
    save_settings(config);
    view_marks();
    if (session.latest) {
        show_frame(*session.latest);
    }
    if (picture_mode == PictureMode::Percent && shown_size() != before) {
        apply_picture(PictureMode::Percent, std::min(picture_percent, largest_percent()));
    }
    if (largest_percent() != offered) {
        reinstall_menu();  // View's sizes up to what fits now
    }
}

void App::view_marks() {
    if (!window) {
        return;
    }
    for (const BorderChoice& choice : BORDER_SIZES) {
        platform->set_checked(open_file::border_id(choice), choice.size == config.border);
    }
    command_marks();  // Fit and Integer scaling
    for (const std::uint32_t percent : open_file::VIEW_PERCENTS) {
        platform->set_checked("size-" + std::to_string(percent),
                              picture_mode == PictureMode::Percent && picture_percent == percent);
    }
}

void App::look_marks() {
    if (!menus) {
        return;
    }
    for (const window::LookChoice& choice : window::LOOKS) {
        platform->set_checked(open_file::look_id(choice.look),
                              choice.look == window::look_of(session.look));
    }
}

void App::run_ticks(std::int64_t now) {
    const std::int64_t elapsed = now - last_tick;
    if (elapsed < window::FRAME_PERIOD) {
        return;
    }
    if (paused) {
        last_tick = now;
        measure_speed(now);
        return;
    }
    // The controller once a display tick: the ticks below all run at this moment.
    const bool arrows_joystick = keyboard_joystick();
    pad_held = gamepad.poll();
    if (keyboard_joystick() != arrows_joystick) {
        // A gamepad came or went and the Spectrum's arrows change roles: what
        // they hold in the old one is let go.
        release_keys();
        command_marks();
    }
    used = used || pad_held != gamepad::Directions{};
    apply_joystick();
    settings_into_machine();
    if (warping() && !rewind_held) {
        run_warp(now);
        return;
    }
    const std::int64_t due = std::min<std::int64_t>(elapsed / window::FRAME_PERIOD, 4294967295);
    const std::int64_t count = std::min<std::int64_t>(due, window::MAX_TICKS_PER_REDRAW);
    for (std::int64_t done = 0; done < count; ++done) {
        if (rewind_held) {
            step_back(window::REWIND_STEP);
        } else if (!halted) {
            tick();
        }
        last_tick += window::FRAME_PERIOD;
    }
    if (due >= window::MAX_TICKS_PER_REDRAW) {
        last_tick = now;  // drop the backlog instead of racing to catch up
    }
    measure_speed(now);
}

// Warp: muted ticks for up to WARP_BUDGET of each display slot, so the picture
// still changes at the display's rate.
void App::run_warp(std::int64_t now) {
    for (std::uint32_t done = 0; done < window::WARP_MAX_TICKS && !halted; ++done) {
        tick(true);
        if (platform->now() - now >= window::WARP_BUDGET) {
            break;
        }
    }
    last_tick = now;
    measure_speed(now);
}

// The joystick port reads the arrow keys and the gamepad together: on the
// Spectrum through the interface of the settings, on the C64 in the port of
// the settings, the keys only while the keyboard joystick is on.
void App::apply_joystick() {
    machine::Machine& running = session.machine();
    running.apply(window::machine_options(config));
    const bool keys_held = running.kind() == MachineKind::Spectrum || config.keyboard_joystick;
    running.joystick(static_cast<std::uint8_t>((keys_held ? key_joystick : 0) |
                                               gamepad::kempston_bits(pad_held)));
}

void App::press_restore(bool held) {
    held ? session.machine().press(c64::RESTORE) : session.machine().release(c64::RESTORE);
}

void App::tick(bool muted) {
    const session::Budget budget{window::RUSH_BUDGET, [this] { return platform->now(); }};
    auto ticked = session::display_tick(
        session, budget,
        [&](const frame::Frame& shown, std::vector<float>& samples, bool silent) {
            show_frame(shown);
            if (!silent && !muted) {
                speaker.push(samples);
                if (auto trouble = speaker.take_trouble()) {
                    tell(*trouble);
                }
            }
            if (auto recording = session.take_tap()) {
                if (!*recording) {
                    tell(std::string(recording->error()));
                } else {
                    write_document("tape recording", "tap", **recording);
                }
            }
        });
    if (!ticked) {
        halt(ticked.error());
        return;
    }
    emulated +=
        window::FRAME_PERIOD + static_cast<std::int64_t>(ticked->rushed) * window::MACHINE_FRAME;
    if (ticked->rushed > 0) {
        show_frame(*ticked->shown);  // the newest picture after fast loading
    }
    if (restore_pulse) {
        restore_pulse = false;
        press_restore(false);
    }
    rewind_frames.take(session);
}

void App::step_back(std::size_t frames) {
    if (rewind_frames.size() == 0) {
        return;
    }
    rewound = std::min(rewound + frames, rewind_frames.size() - 1);
    const auto record = rewind_frames.at(rewound);
    if (auto restored = state::restore(session, *record); !restored) {
        halt(restored.error());
        return;
    }
    settings_into_machine();  // the user's, not the program's: a rewind keeps them
    halted = false;
    last_frame.reset();
    if (session.latest) {
        show_frame(*session.latest);
    }
}

void App::set_rewinding(bool on) {
    if (rewind_held != on) {
        rewind_held = on;
        show_title();
    }
    if (!on) {
        rewind_frames.drop_newest(std::exchange(rewound, 0));
    }
}

// The keyboard issue and the loading sound of the settings, over what a
// snapshot or state brought.
void App::settings_into_machine() {
    session.machine().apply(window::machine_options(config));
    session.machine().set_loading_sound(config.loading_sound);
}

void App::run_afresh() {
    settings_into_machine();
    rewind_frames.clear();
    rewound = 0;
    halted = false;
    if (!notice.empty()) {
        dismiss_notice();  // the machine runs again: what went wrong is past
    }
    if (paused) {
        set_paused(false);
    }
}

// A processor that meets an opcode it lacks locks up; running on from the next
// byte would only show garbage. Each stop is reported, even when its text
// repeats the last message.
void App::halt(const CoreError& error) {
    halted = true;
    // Forgets the last message, which note_message() would otherwise compare with this one and
    // stay silent if they were equal.
    note_message(std::nullopt);
    note_message(to_string(error));
}

void App::draw() {
    drawn.reset();
    if (!surface) {
        return;
    }
    Surface& target = *surface->surface;
    if (!started) {
        if (auto acquired = target.acquire(); !acquired) {
            note_message(acquired.error());
        } else if (auto cleared = target.clear(); !cleared) {
            note_message(cleared.error().message);
        }
        return;
    }
    if (!last_frame) {
        return;
    }
    frame::Frame picture = *last_frame;
    if (auto acquired = target.acquire(); !acquired) {
        note_message(acquired.error());
        return;
    }
    const scale::Placement placement = placement_for(picture);
    if (auto shown = target.draw(picture, session.look, placement); !shown) {
        target.release();
        note_message(shown.error().message);
        return;
    }
    target.present();
    note_message(std::nullopt);
    drawn = Drawn{std::move(picture), session.look, placement, surface->width, surface->height};
}

void App::note_message(std::optional<std::string> text) {
    if (!text) {
        message.reset();
        return;
    }
    // A draw that fails at every redraw would otherwise print the same text up to sixty times a
    // second.
    if (message == text) {
        return;
    }
    tell(*text);
    message = std::move(text);
}

void App::tell(const std::string& text, const std::string& help) {
    // Only the text is printed; the help goes to the notice. Before the window exists, the notice
    // is stored but not displayed.
    report(text);
    notice = help.empty() ? text : text + "\n" + help;
    if (window) {
        platform->show_notice(notice);
    }
}

void App::write_document(std::string_view what, std::string_view extension,
                         std::span<const std::uint8_t> bytes) {
    auto written = documents::write_numbered(documents::folder(config), extension, bytes);
    tell(written ? std::string(what) + " written to " + *written : written.error());
}

void App::inform(const std::string& text) {
    notice = text;
    if (window) {
        platform->show_notice(notice);
    }
}

void App::dismiss_notice() {
    // message is left alone, so a failure that keeps repeating does not bring back a notice the
    // user has just dismissed.
    notice.clear();
    if (window) {
        platform->show_notice(notice);
    }
}

bool App::start_machine() {
    auto resolved = config::resolve_launch(config);
    if (!resolved) {
        cannot_start(resolved.error());
        return false;
    }
    Launch& launch = resolved->launch;
    const MachineKind launched_machine = launch.machine;
    const SpectrumModel launched_model = launch.model;
    const std::string rom = launch.rom.value_or("");
    auto files = launch::files_from_launch(std::move(launch));
    if (!files) {
        cannot_start(files.error());
        return false;
    }
    auto built = window::session_from(*files);
    if (!built) {
        cannot_start(built.error());
        return false;
    }
    if (!keep_session()) {
        // The user kept the machine whose state could not be saved.
        config.machine = machine;
        config.model = model;
        save_settings(config);
        set_machine_marks();
        return false;
    }
    const scale::Size before = window::frame_size(session);
    session = std::move(*built);
    run_afresh();
    running_file = files->program;  // the settings name no program
    speed.clear();
    model = launched_model;
    machine = launched_machine;
    started = true;
    used = false;
    wanted.reset();
    last_frame.reset();
    last_tick = platform->now() - window::FRAME_PERIOD;
    set_machine_marks();
    show_title();
    follow_frame_size(before);
    if (resolved->fallback && !fallback_told) {
        fallback_told = true;
        tell(config::fallback_message(rom));
    }
    return true;
}

// The machine the settings name cannot run. A running one runs on, and the
// settings and the menu name it again; without one the window shows the
// reason over a blank picture.
void App::cannot_start(const std::string& error) {
    if (started) {
        tell(error, config::missing_rom_help(error));
        wanted = media::Needs{config.machine, config.model};
        if (config.machine != machine || config.model != model) {
            config.machine = machine;
            config.model = model;
            save_settings(config);
        }
        set_machine_marks();
        return;
    }
    started = false;
    halted = false;
    last_frame.reset();
    drawn.reset();
    rewind_frames.clear();
    rewound = 0;
    machine = config.machine;
    model = config.model;
    tell(error, config::missing_rom_help(error));
    set_machine_marks();
}

// A percentage is of the running machine's frame: another machine, another size.
void App::follow_frame_size(scale::Size before) {
    if (picture_mode == PictureMode::Percent && window::frame_size(session) != before) {
        apply_picture(PictureMode::Percent, std::min(picture_percent, largest_percent()));
    }
}

void App::set_machine_marks() {
    if (!menus) {
        return;
    }
    if (menus->machine != config.machine || menus->model != config.model) {
        // The F-keys' shortcuts differ (the C64 has its own), as do the models' items.
        reinstall_menu();
    }
    command_marks();
}

void App::apply_picture(PictureMode mode, std::uint32_t percent) {
    picture_mode = mode;
    resize_requested = true;
    scale::Size size = start_size();
    if (mode == PictureMode::Percent) {
        picture_percent = percent;
        const scale::Size base = shown_size();
        size = scale::percent_size(base.width, base.height, percent);
    }
    view_marks();
    if (window) {
        platform->request_inner_size(size.width, size.height);
    }
}

void App::set_look(window::Look look) {
    session.look = static_cast<std::uint8_t>(look);
    look_marks();
    show_title();
}

void App::show_title() {
    if (window) {
        platform->set_title(window::title_for(window::look_of(session.look), paused, warping()));
        platform->show_status(rewind_held ? "Rewind" : paused ? "Paused" : warping() ? "Warp" : "");
    }
}

void App::focus_lost() {
    release_keys();
}

void App::release_keys() {
    session.machine().release_all();
    c64_shift = 0;
    typed_keys.clear();
    key_joystick = 0;
    apply_joystick();
    modifiers = {};
    if (warp_held) {
        warp_held = false;
        show_title();
    }
    if (rewind_held) {
        set_rewinding(false);
    }
}

void App::set_paused(bool on) {
    paused = on;
    if (menus) {
        command_marks();
    }
    show_title();
}

void App::set_warp(bool on) {
    warp = on;
    if (menus) {
        command_marks();
    }
    show_title();
}

void App::set_full_screen(bool on) {
    full_screen = on;
    // The status line goes and comes while the window fills the screen, where
    // it does not make the window grow: the window comes back at its old size.
    if (!on) {
        show_status_line();
    }
    platform->set_full_screen(on);
    if (on) {
        show_status_line();
    }
    if (menus) {
        command_marks();
    }
}

}  // namespace tovrel
