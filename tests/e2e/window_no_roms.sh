#!/usr/bin/env bash
# With no ROM anywhere the launcher opens its window titled "Tovrel", says once
# which ROM is missing, keeps the view black and ignores the machine's shortcut
# keys; Ctrl+Q (the Quit item's shortcut) ends it with status 0 and no other message.
# Environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# A copy of the executable alone in a folder: a roms folder beside the built one
# (left by "make run") must not be found.
mkdir "$E2E_WORK/bin"
cp "$TOVREL" "$E2E_WORK/bin/tovrel"
TOVREL="$E2E_WORK/bin/tovrel"
e2e_start_x
e2e_start_app
e2e_find_window

missing="tovrel: missing ROM spectrum-48.rom (set Settings → ROM Folder… or place files in roms/)"
e2e_check "title" e2e_eq "Tovrel" "$(e2e_title)"
e2e_wait 10 grep -q . "$E2E_WORK/stderr"

# Keys that act only on a running machine: a look, a quick snapshot.
xdotool key F2 F11
sleep 1
e2e_check "title after F2" e2e_eq "Tovrel" "$(e2e_title)"
e2e_check "no snapshot" e2e_eq "" "$(ls "$E2E_RUN")"
shot="$E2E_WORK/shot.ppm"
e2e_shot "$shot"
convert "$shot" -crop "${WIN_W}x$((WIN_H - MENU_H))+0+$MENU_H" +repage "$E2E_WORK/view.ppm"
e2e_check "view is black" e2e_eq "0,0,0" "$(e2e_colours "$E2E_WORK/view.ppm")"

xdotool key ctrl+q
e2e_wait_exit
e2e_check "exit status after Ctrl+Q" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error: the missing ROM, once" e2e_eq "$missing" "$(cat "$E2E_WORK/stderr")"
e2e_finish
