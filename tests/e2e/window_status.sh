#!/usr/bin/env bash
# The status line under the picture and the message bar, which covers nothing:
# OpenSE BASIC runs with a status line (dark text on the window's light grey)
# below the view; pausing changes its text; full screen hides it and Escape
# brings it back with the window's size. A saved state is told in a message bar
# that sits between the view and the status line: the window grows by the bar,
# the view keeps its size and shows the same picture, and the bar shows light
# text on dark. Full screen, the bar takes its room from the picture, which
# ends above it. Nothing goes to standard error.
# Usage: window_status.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_start_x
e2e_start_app --rom "$1"
e2e_find_window

grey="239,239,239"
shot="$E2E_WORK/shot.ppm"
# e2e_colours of the rows <first>..<first + count - 1> of a fresh screenshot.
rows_colours() {
    e2e_shot "$shot" && convert "$shot" -crop "${WIN_W}x$2+0+$1" +repage "$E2E_WORK/rows.ppm" &&
        e2e_colours "$E2E_WORK/rows.ppm"
}
# Dark text on light grey in the rows below the view.
status_line_shows() {
    local colours
    colours=$(rows_colours $((MENU_H + VIEW_H)) "$BARS_H") &&
        grep -qx "$grey" <<<"$colours" &&
        awk -F, '$1 < 100 && $2 < 100 && $3 < 100 { found = 1 } END { exit !found }' <<<"$colours"
}
status_sum() {
    import -window "$WID" -crop "${WIN_W}x${BARS_H}+0+$((MENU_H + VIEW_H))" +repage ppm:- | md5sum
}
status_changed() { [ "$(status_sum)" != "$1" ]; }
window_size_is() { e2e_geometry && [ "${WIN_W}x${WIN_H}" = "$1" ]; }

e2e_check "a view of 1152 × 896 between menu bar and status line" \
    e2e_eq "1152x896 $((MENU_H + 896 + BARS_H))" "${WIN_W}x${VIEW_H} $WIN_H"
e2e_check "the status line shows" e2e_wait 10 status_line_shows
windowed="${WIN_W}x${WIN_H}"

# Alt+P: the status line says so (its text changes), the picture stands still.
before=$(status_sum)
xdotool key alt+p
e2e_check "paused in the title" e2e_wait 10 e2e_title_is "Tovrel — Sharp — Paused"
e2e_check "the status line changes with the pause" e2e_wait 10 status_changed "$before"

# Full screen: no status line, the picture's black band reaches the screen's bottom.
xdotool key F10
e2e_check "full screen" e2e_wait 10 window_size_is "1280x1024"
bottom_black() {
    import -window root "$E2E_WORK/screen.ppm" &&
        convert "$E2E_WORK/screen.ppm" -crop "1280x4+0+1020" +repage "$E2E_WORK/bottom.ppm" &&
        [ "$(e2e_colours "$E2E_WORK/bottom.ppm")" = "0,0,0" ]
}
e2e_check "no status line in full screen" e2e_wait 10 bottom_black
xdotool key Escape
e2e_check "Escape: the window as it was" e2e_wait 10 window_size_is "$windowed"
e2e_check "the status line is back" e2e_wait 10 status_line_shows

# Alt+Shift+1 while paused: "State saved to slot 1" in a bar below the view;
# the window grows by it and the view's picture stays as it was.
view_sum=$(e2e_view_sum)
xdotool key alt+shift+1
grown() { e2e_geometry && [ "$WIN_W" = 1152 ] && [ "$WIN_H" -gt $((MENU_H + 896 + BARS_H)) ]; }
e2e_check "the window grows by the message bar" e2e_wait 10 grown
notice_h=$((WIN_H - MENU_H - 896 - BARS_H))
light_on_dark() {
    local colours
    colours=$(rows_colours $((MENU_H + 896)) "$notice_h") &&
        awk -F, '$1 > 200 && $2 > 200 && $3 > 200 { light = 1 } $1 < 40 && $2 < 40 && $3 < 40 { dark = 1 }
            END { exit !(light && dark) }' <<<"$colours"
}
e2e_check "the message bar sits below the view" e2e_wait 10 light_on_dark
e2e_check "the view keeps its picture" e2e_eq "$view_sum" "$(e2e_view_sum)"
status_line_last() {
    e2e_shot "$shot" && [ "$(e2e_rgb "$shot" $((WIN_W - 1)) $((WIN_H - 1)))" = "$grey" ]
}
e2e_check "the status line below the bar" e2e_wait 10 status_line_last

# Full screen with the message: the picture (fitted to the height above the
# bar, so its white border reaches the bar) ends where the bar's dark begins.
xdotool key F10
e2e_check "full screen with the message" e2e_wait 10 window_size_is "1280x1024"
bar_top=$((1024 - notice_h))
fitted_above() {
    import -window root "$E2E_WORK/screen.ppm" &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 $((bar_top - 2)))" = "215,215,215" ] &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 $((bar_top + 1)))" = "20,20,20" ] &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 1023)" = "20,20,20" ]
}
e2e_check "the picture ends above the message bar" e2e_wait 10 fitted_above
xdotool key Escape
e2e_check "Escape: the window with its message bar" \
    e2e_wait 10 window_size_is "1152x$((MENU_H + 896 + notice_h + BARS_H))"

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
