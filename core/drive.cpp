/*
 * Runs one display tick: the presenter's output and samples go to `take`, then the CPU is rushed
 * within the budget and the result painted once.
 */
#include "core/drive.hpp"

namespace tovrel::drive {

std::expected<Ticked, CoreError> display_tick(presenter::Presenter& presenter, const Budget& budget,
                                              const Take& take) {
    auto produced = presenter.on_display_tick();
    if (!produced) {
        return std::unexpected(produced.error());
    }
    std::vector<float>& samples = presenter.samples();
    take(**produced, samples, presenter.loading_silently());
    // Emptied only after `take` returns, so `take` must copy any samples it keeps.
    samples.clear();

    Ticked ticked;
    const std::int64_t started = budget.now ? budget.now() : 0;
    for (;;) {
        auto rushed = presenter.rush_cpu();
        if (!rushed) {
            return std::unexpected(rushed.error());
        }
        if (!*rushed) {
            break;
        }
        ++ticked.rushed;
        // Tested after a rush, so even a zero budget allows one; without a clock, only `rush_cpu`
        // ends the loop.
        if (budget.now && budget.now() - started >= budget.nanoseconds) {
            break;
        }
    }
    if (ticked.rushed > 0) {
        if (auto painted = presenter.paint_latest(); !painted) {
            return std::unexpected(painted.error());
        }
    }
    ticked.shown = &*presenter.latest;
    return ticked;
}

}  // namespace tovrel::drive
