#!/usr/bin/env bash
# With no 48K ROM anywhere the launcher runs the installed OpenSE BASIC, as the
# settings' 48K: its white screen shows, the message bar below the picture says
# which ROM runs, and standard error holds that one line. Restart does not say it
# again.
# Usage: window_fallback_rom.sh <OpenSE ROM, installed where the window looks>;
# environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
# A copy of the executable alone in a folder: a roms folder beside the built one
# (left by "make run") must not be found.
mkdir "$E2E_WORK/bin"
cp "$TOVREL" "$E2E_WORK/bin/tovrel"
TOVREL="$E2E_WORK/bin/tovrel"
unset TOVREL_FALLBACK_ROM
e2e_start_x
e2e_start_app
e2e_find_window

white="215,215,215"
e2e_check "OpenSE starts" e2e_wait 15 e2e_spectrum_shows "$white" "$white"
shot="$E2E_WORK/shot.ppm"
# The message bar: a dark bar right below the view, where the status line's
# light grey is while there is no message.
bar_shows() {
    local most
    e2e_shot "$shot" &&
        convert "$shot" -crop "$((WIN_W - 200))x6+100+$((MENU_H + VIEW_H + 2))" +repage \
            "$E2E_WORK/bar.ppm" &&
        most=$(convert "$E2E_WORK/bar.ppm" -depth 8 -format %c histogram:info:- | sort -rn |
            head -n 1 | grep -o '([0-9,]*)' | head -n 1 | tr -dc '0-9,') &&
        [ -n "$most" ] && [ "$most" != "239,239,239" ]
}
e2e_check "the message bar shows" e2e_wait 10 bar_shows
cp "$shot" "$E2E_WORK/with_bar.ppm"
told="tovrel: no 48K ROM found: running OpenSE BASIC ($rom)"
told_once() {
    [ "$(cat "$E2E_WORK/stderr")" = "$told" ]
}
e2e_check "standard error: the ROM running" e2e_wait 10 told_once

# Restart (Alt+R): the machine starts again, the bar goes and nothing more is said.
xdotool key alt+r
bar_gone() {
    ! bar_shows
}
e2e_check "the message bar goes on restart" e2e_wait 10 bar_gone
e2e_check "OpenSE starts again" e2e_wait 15 e2e_spectrum_shows "$white" "$white"
"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error: told once" e2e_eq "$told" "$(cat "$E2E_WORK/stderr")"
e2e_finish
