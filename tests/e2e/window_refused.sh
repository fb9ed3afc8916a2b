#!/usr/bin/env bash
# When the window system says no. Without a display tovrel prints one line and
# ends with status 1, before it opens the audio device (a missing audio driver
# would add a line of its own).
# Environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# no_window <expected standard error> <environment…>: tovrel in launcher and boot
# mode with that environment, no audio driver to be found.
no_window() {
    local want=$1 mode got status
    shift
    for mode in "" "--machine spectrum"; do
        # shellcheck disable=SC2086 # the mode is split into its words on purpose
        got=$(cd "$E2E_RUN" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            TOVREL_CONFIG_DIR="$E2E_SETTINGS" SDL_AUDIODRIVER=none "$@" "$TOVREL" $mode 2>&1 >/dev/null)
        status=$?
        e2e_check "exit status, ${mode:-launcher}, $*" e2e_eq 1 "$status"
        e2e_check "standard error, ${mode:-launcher}, $*" e2e_eq "$want" "$got"
    done
}
no_window "tovrel: cannot open a window: no display"
# A display that nobody serves: X displays are numbered below 1000 here.
no_window "tovrel: cannot open a window: cannot connect to display :4999" DISPLAY=:4999

e2e_finish
