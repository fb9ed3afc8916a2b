#!/usr/bin/env bash
# The shortcut keys and the menu bar of a running Spectrum: F2, F3 and F1 switch
# the look (title and picture), F5 sizes the view to 125 % (360 × 280), the View
# menu's "Fit" brings back 960 × 720, F11 writes a 48K snapshot "tovrel.sna" to
# the working folder, Command+Shift+1 and Command+1 save and load state slot 1;
# the menu bar shows six menus.
# Usage: window_shortcuts.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_start_x
e2e_start_app --rom "$1"
e2e_find_window

shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"

# The menu titles: runs of columns with dark text in the menu bar, split where
# the gap is wider than the space between two letters. Prints "first last" each.
menu_titles() {
    convert "$shot" -crop "${WIN_W}x$((MENU_H - 1))+0+0" +repage -depth 8 txt:- |
        awk -F'[,:() ]+' 'NR > 1 && $4 < 128 { dark[$1] = 1 }
            END {
                for (x = 0; x < 2000; x++) {
                    if (!(x in dark)) continue
                    if (last == "" || x - last > 6) { if (last != "") print first, last; first = x }
                    last = x
                }
                if (last != "") print first, last
            }'
}
e2e_shot "$shot"
titles=$(menu_titles)
e2e_check "six menus" e2e_eq 6 "$(wc -l <<<"$titles")"

# The copyright line is black text on white paper.
row_colours() {
    e2e_shot "$shot" && e2e_frame "$shot" 288 224 "$frame" &&
        convert "$frame" -crop 256x8+16+200 +repage "$E2E_WORK/row.ppm" &&
        e2e_colours "$E2E_WORK/row.ppm" | tr '\n' ' '
}
two_colours() {
    [ "$(row_colours)" = "0,0,0 215,215,215 " ]
}
# Soft edge mixes a quarter of the right neighbour's colour into each edge pixel.
softened() {
    [ "$(row_colours | wc -w)" -gt 2 ]
}
e2e_check "copyright line" e2e_wait 15 two_colours

xdotool key F2
e2e_check "F2 title" e2e_wait 10 e2e_title_is "Tovrel — Soft edge"
e2e_check "F2 softens edges" e2e_wait 10 softened
xdotool key F3
e2e_check "F3 title" e2e_wait 10 e2e_title_is "Tovrel — Temporal color"
xdotool key F1
e2e_check "F1 title" e2e_wait 10 e2e_title_is "Tovrel — Sharp"
e2e_check "F1 sharp again" e2e_wait 10 two_colours

# 125 % of 288 × 224, between the menu bar and the status line; the picture fills
# the view exactly.
size_is() {
    e2e_geometry && [ "${WIN_W}x${WIN_H}" = "$1" ]
}
xdotool key F5
e2e_check "F5 size" e2e_wait 10 size_is "360x$((280 + MENU_H + BARS_H))"
filled() {
    e2e_shot "$shot" &&
        [ "$(e2e_rgb "$shot" 0 "$MENU_H") $(e2e_rgb "$shot" 359 $((MENU_H + 279)))" = \
            "215,215,215 215,215,215" ]
}
e2e_check "125 % picture fills the view" e2e_wait 10 filled

# View (the fifth title) → Fit, chosen with the keyboard once the menu is open.
read -r first last <<<"$(sed -n 5p <<<"$titles")"
below="$((last - first + 40))x60+$first+$MENU_H"
area_sum() {
    import -silent -window root -crop "$below" ppm:- | md5sum
}
closed=$(area_sum)
menu_open() {
    [ "$(area_sum)" != "$closed" ]
}
xdotool mousemove --window "$WID" $(((first + last) / 2)) $((MENU_H / 2)) click 1
e2e_check "View menu opens" e2e_wait 10 menu_open
xdotool key Down
sleep 0.2
xdotool key Return
e2e_check "Fit size" e2e_wait 10 size_is "960x$((720 + MENU_H + BARS_H))"
xdotool mousemove --window "$WID" 480 360

xdotool key F11
snapshot="$E2E_RUN/tovrel.sna"
snapshot_written() {
    [ "$(stat -c %s "$snapshot" 2>/dev/null)" = 49179 ]
}
e2e_check "F11 writes a 49179-byte tovrel.sna" e2e_wait 10 snapshot_written

# Command+Shift+1 saves the state in slot 1 and Command+1 brings it back: the
# copyright screen again after a key typed over it.
saved_view=$(e2e_view_sum)
xdotool key super+shift+1
state="$E2E_SETTINGS/states/spectrum-1.state"
state_written() {
    [ -s "$state" ]
}
e2e_check "Command+Shift+1 saves slot 1" e2e_wait 10 state_written
e2e_press p || e2e_die "key p changed nothing on the screen"
xdotool key super+1
view_is() {
    [ "$(e2e_view_sum)" = "$1" ]
}
e2e_check "Command+1 loads slot 1" e2e_wait 10 view_is "$saved_view"

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
