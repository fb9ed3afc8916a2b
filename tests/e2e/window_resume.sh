#!/usr/bin/env bash
# Quit keeps the running machine: a key typed on OpenSE BASIC, then Alt+Q,
# leaves the settings folder's spectrum/resume.state; the next start offers it
# back in the message bar and runs a fresh machine, whose Quit, untouched,
# leaves the state as it was; with resume=on the typed line comes back by
# itself, and closing the window keeps what is typed next.
# Usage: window_resume.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
printf 'spectrum_rom=%s\n' "$rom" >"$E2E_SETTINGS/config.txt"
state="$E2E_SETTINGS/spectrum/resume.state"
offer="tovrel: the last session was kept: Machine → Resume Last Session brings it back"

copyright_shown() {
    e2e_spectrum_line_is "$rom" 23 $' \x7f 1981'
}
line_is() {
    e2e_spectrum_line_is "$rom" 23 "$1"
}
# quit <how>: Alt+Q or the window's close button, then the exit status.
quit() {
    if [ "$1" = key ]; then
        xdotool key alt+q
    else
        "$X_CLOSE" "$WID"
    fi
    e2e_wait_exit
    e2e_check "exit status after quitting by $1" e2e_eq 0 "$APP_STATUS"
}

e2e_start_x
e2e_start_app
e2e_find_window
e2e_check "OpenSE starts" e2e_wait 15 copyright_shown
e2e_press p || e2e_die "key p changed nothing on the screen"
e2e_check "p typed" e2e_wait 10 line_is "p"
quit key
e2e_check "Quit keeps the machine" test -s "$state"
e2e_check "standard error of the first run" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
cp "$state" "$E2E_WORK/kept.state"

# Offered, not resumed: the machine starts afresh.
e2e_start_app
e2e_find_window
e2e_check "the last session is offered" e2e_wait 10 grep -qxF "$offer" "$E2E_WORK/stderr"
e2e_check "a fresh machine" e2e_wait 15 copyright_shown
quit key
e2e_check "an untouched machine leaves the state" cmp -s "$state" "$E2E_WORK/kept.state"
e2e_check "standard error of the second run" e2e_eq "$offer" "$(cat "$E2E_WORK/stderr")"

# resume=on: the typed line is back; what is typed next is kept on closing.
printf 'resume=on\n' >>"$E2E_SETTINGS/config.txt"
e2e_start_app
e2e_find_window
e2e_check "resumed by itself" e2e_wait 15 line_is "p"
e2e_press r || e2e_die "key r changed nothing on the screen"
e2e_check "pr typed" e2e_wait 10 line_is "pr"
quit window
e2e_start_app
e2e_find_window
e2e_check "resumed after closing the window" e2e_wait 15 line_is "pr"
quit key
e2e_check "standard error of the resumed runs" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
