#!/usr/bin/env bash
# With no ROM anywhere the launcher opens its window titled "Tovrel", says once
# on standard error which ROM is missing and shows it in a message bar along the
# bottom of the window, below the view (black above it), and ignores the machine's
# shortcut keys.
# Ctrl+Q is SYMBOL SHIFT and Q, not Quit: the window answers on (F10 makes it full
# screen); Alt+Q ends it with status 0 and no other message. The installed
# OpenSE ROM, which the 48K would otherwise fall back on, is hidden.
# Environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# A copy of the executable alone in a folder: a roms folder beside the built one
# (left by "make run") must not be found.
mkdir "$E2E_WORK/bin"
cp "$TOVREL" "$E2E_WORK/bin/tovrel"
TOVREL="$E2E_WORK/bin/tovrel"
export TOVREL_FALLBACK_ROM=""
e2e_start_x
e2e_start_app
e2e_find_window

missing="tovrel: missing ROM spectrum-48.rom (set Settings → ROM Folder… or place files in roms/)"
e2e_check "title" e2e_eq "Tovrel" "$(e2e_title)"
e2e_wait 10 grep -q . "$E2E_WORK/stderr"

shot="$E2E_WORK/shot.ppm"
# The message bar: light text on a dark bar at the bottom of the view.
bar_shows() {
    e2e_shot "$shot" &&
        convert "$shot" -crop "${WIN_W}x40+0+$((WIN_H - 40))" +repage "$E2E_WORK/bar.ppm" &&
        e2e_colours "$E2E_WORK/bar.ppm" | awk -F, '$1 > 200 && $2 > 200 && $3 > 200 { found = 1 }
            END { exit !found }'
}
e2e_check "the message shows in the window" e2e_wait 10 bar_shows
convert "$shot" -crop "${WIN_W}x200+0+$MENU_H" +repage "$E2E_WORK/view.ppm"
e2e_check "view is black above it" e2e_eq "0,0,0" "$(e2e_colours "$E2E_WORK/view.ppm")"

# Keys that act only on a running machine (a look, a quick snapshot) and Ctrl+Q;
# the keys are taken in order, so once F10 has made the window full screen the
# others have had their turn.
xdotool key F2 F11 ctrl+q F10
full_screen() {
    e2e_geometry && [ "${WIN_W}x${WIN_H}" = "1280x1024" ]
}
e2e_check "Ctrl+Q does not quit: F10 after it makes the window full screen" e2e_wait 10 full_screen
e2e_check "title after F2" e2e_eq "Tovrel" "$(e2e_title)"
e2e_check "no snapshot" e2e_eq "" "$(ls "$E2E_RUN")"
xdotool key alt+q
e2e_wait_exit
e2e_check "exit status after Alt+Q" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error: the missing ROM, once" e2e_eq "$missing" "$(cat "$E2E_WORK/stderr")"
e2e_finish
