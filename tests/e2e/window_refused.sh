#!/usr/bin/env bash
# When the window system or the GPU says no. Without a display tovrel prints one
# line and ends with status 1, before it opens the audio device (a missing audio
# driver would add a line of its own). With OpenGL below 3.3 it prints the GPU's
# refusal once and runs on without a picture until it is closed.
# Environment: TOVREL, X_CLOSE.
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

e2e_start_x
MESA_GL_VERSION_OVERRIDE=2.1 e2e_start_app --machine spectrum
e2e_wait 20 grep -q . "$E2E_WORK/stderr"
refused="tovrel: OpenGL 3.3 core profile is not available"
e2e_check "the GPU's refusal" e2e_eq "$refused" "$(cat "$E2E_WORK/stderr")"
WID=$(xdotool search --onlyvisible --name '^Tovrel' | head -n 1)
e2e_check "a window" test -n "$WID"
# The machine runs without a picture: F11 writes its quick snapshot.
xdotool mousemove --window "$WID" 100 100
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus"
xdotool key F11
snapshot="$E2E_DOCUMENTS/Tovrel/tovrel-1.sna"
e2e_check "quick snapshot written" e2e_wait 10 test -s "$snapshot"
"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error: the refusal, once, and the snapshot" \
    e2e_eq "$refused"$'\n'"tovrel: quick snapshot written to $snapshot" "$(cat "$E2E_WORK/stderr")"
e2e_finish
