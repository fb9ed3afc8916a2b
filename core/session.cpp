#include "core/session.hpp"

#include <memory>
#include <utility>

#include "core/spectrum/z80snap.hpp"

namespace tovrel::session {

Session Session::create(bool sixty_hertz) {
    Session session;
    session.host = spectrum::Spectrum{};
    session.sixty_hertz = sixty_hertz;
    return session;
}

std::vector<float>& Session::samples() {
    return machine().samples();
}

namespace {

machine::Machine& running(Host& host) {
    return std::visit([](auto& held) -> machine::Machine& { return held; }, host);
}

}  // namespace

// A fresh machine of the kind in place of the one running.
void Session::fresh_machine(MachineKind kind) {
    host = std::move(*fresh_host(kind));
    frame_number.reset();
}

std::expected<void, CoreError> Session::run_frame_into(frame::Frame& out) {
    return machine().run_frame(out, stop ? &*stop : nullptr, ended);
}

std::expected<void, CoreError> Session::take_waiting() {
    if (!waiting) {
        return {};
    }
    // By the second tick the reset has cleared what the machine showed
    // before it: a prompt found then is the new one.
    const bool ready = waiting->waited > 0 && machine().at_prompt();
    if (!ready && ++waiting->waited <= PROMPT_WAIT_FRAMES) {
        return {};
    }
    const media::Medium medium = std::move(waiting->medium);
    waiting.reset();
    return machine().load(medium);
}

std::expected<const frame::Frame*, CoreError> Session::on_display_tick() {
    const std::uint64_t n = sixty_hertz ? ticks * 5 / 6 : ticks;
    if (!frame_number || *frame_number != n) {
        machine::type_step(scripts, script_cursor, held, machine());
        if (auto started = take_waiting(); !started) {
            return std::unexpected(started.error());
        }
        // Built into the spare frame, whose planes are the ones `latest` had
        // before the last frame: no plane is allocated from frame to frame.
        if (auto produced = run_frame_into(spare); !produced) {
            return std::unexpected(produced.error());
        }
        if (auto applied = temporal::apply_history(spare, history); !applied) {
            return std::unexpected(applied.error());
        }
        frame_number = n;
        if (!latest) {
            latest.emplace();
        }
        std::swap(*latest, spare);
    }
    ++ticks;
    if (!latest) {
        return std::unexpected(CoreError::no_frame());
    }
    return &*latest;
}

std::expected<frame::Frame, CoreError> Session::paint_latest() {
    auto painted = machine().picture();
    if (!painted) {
        return painted;
    }
    if (auto applied = temporal::apply_history(*painted, history); !applied) {
        return std::unexpected(applied.error());
    }
    latest = *painted;
    return painted;
}

void Session::reset() {
    waiting.reset();
    machine().reset();
    frame_number.reset();
    arm_prompt();
}

void Session::arm_prompt() {
    for (const auto& key : held) {
        machine().release(key);
    }
    held.clear();
    scripts = machine().load_prompt();
    if (scripts.empty()) {
        script_cursor.reset();
    } else {
        script_cursor = 0;
    }
}

std::expected<void, CoreError> Session::load(const media::Medium& medium) {
    if (media::needs(medium, {}).machine == MachineKind::Spectrum &&
        machine().kind() != MachineKind::Spectrum) {
        fresh_machine(MachineKind::Spectrum);
    }
    if (auto loaded = machine().load(medium); !loaded) {
        return loaded;
    }
    arm_prompt();
    return {};
}

std::expected<void, CoreError> Session::start(const machine::Roms& roms) {
    if (machine().kind() == roms.machine) {
        if (auto loaded = machine().load_roms(roms); !loaded) {
            return loaded;
        }
    } else {
        // The new machine takes the ROMs before it replaces the one running.
        auto built = fresh_host(roms.machine);
        if (auto loaded = running(*built).load_roms(roms); !loaded) {
            return loaded;
        }
        host = std::move(*built);
    }
    waiting.reset();
    frame_number.reset();
    arm_prompt();
    return {};
}

bool Session::loading_silently() const {
    return machine().loading_silently();
}

std::expected<bool, CoreError> Session::rush_cpu() {
    if (script_cursor || !loading_silently() || ended.reason != stop::Reason::None) {
        return false;
    }
    if (auto ran = machine().run_silent_frame(stop ? &*stop : nullptr, ended); !ran) {
        return std::unexpected(ran.error());
    }
    return true;
}

std::expected<void, CoreError> Session::warm_c64(unsigned frames) {
    c64::machine::Machine* running = c64();
    if (running == nullptr) {
        return std::unexpected(CoreError::not_running("C64"));
    }
    for (unsigned i = 0; i < frames; ++i) {
        if (auto ran = running->run_frame(); !ran) {
            return ran;
        }
    }
    return {};
}

std::expected<void, CoreError> Session::load_at_prompt(media::Medium medium) {
    if (!machine().loads_at_prompt()) {
        return load(medium);
    }
    // A medium it would refuse is refused now, with the machine untouched.
    if (auto fits = machine().check(medium); !fits) {
        return fits;
    }
    // Whatever runs makes way, as a user would reset before loading.
    reset();
    waiting = Waiting{std::move(medium), 0};
    return {};
}

std::expected<Ticked, CoreError> display_tick(Session& session, const Budget& budget,
                                              const Take& take) {
    auto produced = session.on_display_tick();
    if (!produced) {
        return std::unexpected(produced.error());
    }
    std::vector<float>& samples = session.samples();
    take(**produced, samples, session.loading_silently());
    samples.clear();

    Ticked ticked;
    const std::int64_t started = budget.now ? budget.now() : 0;
    for (;;) {
        auto rushed = session.rush_cpu();
        if (!rushed) {
            return std::unexpected(rushed.error());
        }
        if (!*rushed) {
            break;
        }
        ++ticked.rushed;
        if (budget.now && budget.now() - started >= budget.nanoseconds) {
            break;
        }
    }
    if (ticked.rushed > 0) {
        if (auto painted = session.paint_latest(); !painted) {
            return std::unexpected(painted.error());
        }
    }
    ticked.shown = &*session.latest;
    return ticked;
}

}  // namespace tovrel::session
