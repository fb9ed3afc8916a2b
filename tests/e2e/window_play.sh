#!/usr/bin/env bash
# Pause, warp, a screenshot and full screen on OpenSE BASIC running a tape's
# program: it counts on screen (red border, yellow paper) until the Kempston
# joystick moves, then turns the border green, waits 500 frames (10 s) and
# turns it blue.
# Usage: window_play.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
tape="$E2E_WORK/count.tap"
cat >"$E2E_WORK/count.bas" <<'EOF'
10 BORDER 2: PAPER 6: CLS
20 FOR n=1 TO 100000: PRINT AT 10,0;n: IF IN 31=0 THEN NEXT n
30 BORDER 4: PAUSE 500: BORDER 1
40 GO TO 40
EOF
zmakebas -a 10 -n count -o "$tape" "$E2E_WORK/count.bas" || e2e_die "zmakebas failed"

e2e_start_x
e2e_start_app --rom "$rom" --tap "$tape"
e2e_find_window
e2e_check "the program counts" e2e_wait 40 e2e_spectrum_shows "215,0,0" "215,215,0"

# The status mark: white text in the view's top right corner, where the picture
# shows only black and the red border.
marked() {
    import -window "$WID" -crop "160x40+$((WIN_W - 160))+$MENU_H" +repage "$E2E_WORK/corner.ppm" &&
        e2e_colours "$E2E_WORK/corner.ppm" | grep -qx "255,255,255"
}
unmarked() { ! marked; }
# The picture stops changing: two looks 0.3 s apart are the same.
steady() {
    local first
    first=$(e2e_view_sum)
    sleep 0.3
    [ "$first" = "$(e2e_view_sum)" ]
}

# Alt+P: the count stands still and the title and the mark say so; again, it goes on.
xdotool key alt+p
e2e_check "paused in the title" e2e_wait 10 e2e_title_is "Tovrel — Sharp — Paused"
e2e_check "the mark shows" e2e_wait 10 marked
e2e_check "the picture settles" e2e_wait 10 steady
held=$(e2e_view_sum)
sleep 1
e2e_check "the picture holds while paused" e2e_eq "$held" "$(e2e_view_sum)"
xdotool key alt+p
e2e_check "the pause ends" e2e_wait 10 e2e_title_is "Tovrel — Sharp"
e2e_check "the mark goes" e2e_wait 10 unmarked
e2e_check "the count goes on" e2e_wait 10 e2e_view_changed "$held"

# The joystick ends the count; held Tab then runs the 10 s pause in at most 2 s.
xdotool keydown Right
e2e_check "the count ends" e2e_wait 10 e2e_spectrum_shows "0,215,0" "215,215,0"
xdotool keyup Right
xdotool keydown Tab
start=$(date +%s%N)
e2e_check "warp in the title" e2e_wait 10 e2e_title_is "Tovrel — Sharp — Warp"
e2e_check "500 frames (10 s) pass in 5 s" e2e_wait 5 e2e_spectrum_shows "0,0,215" "215,215,0"
echo "warp: 10 s of the machine in $((($(date +%s%N) - start) / 1000000)) ms"
xdotool keyup Tab
e2e_check "warp ends with Tab" e2e_wait 10 e2e_title_is "Tovrel — Sharp"

# Alt+Shift+P: the picture as a PNG at the frame's size, with its colours.
shot="$E2E_WORK/picture.png"
xdotool key alt+shift+p
dialog_shown() {
    DIALOG=$(xdotool search --onlyvisible --name '^Save Screenshot' 2>/dev/null | head -n 1)
    [ -n "$DIALOG" ]
}
e2e_check "the save dialog shows" e2e_wait 10 dialog_shown || e2e_finish
xdotool mousemove --window "$DIALOG" 20 20
timeout 5 xdotool windowfocus --sync "$DIALOG" || e2e_die "the dialog did not take the focus"
xdotool type --delay 20 "$shot"
xdotool key Return
e2e_check "the screenshot is written" e2e_wait 10 test -s "$shot"
dialog_gone() { ! dialog_shown; }
# The window's own picture, once the dialog no longer covers it.
e2e_check "the save dialog closes" e2e_wait 10 dialog_gone
e2e_check "the screenshot's size" e2e_eq "288 224" "$(identify -format '%w %h' "$shot")"
xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus back"
# The window as it shows the picture again (it repaints where the dialog was).
same_pixels() {
    local point x y
    e2e_shot "$E2E_WORK/shown.ppm" &&
        e2e_frame "$E2E_WORK/shown.ppm" 288 224 "$E2E_WORK/shown_frame.ppm" || return 1
    for point in "0 0" "150 150" "287 223" "8 90"; do
        read -r x y <<<"$point"
        [ "$(e2e_rgb "$E2E_WORK/shown_frame.ppm" "$x" "$y")" = "$(e2e_rgb "$shot" "$x" "$y")" ] ||
            return 1
    done
}
e2e_check "the screenshot's pixels are the window's" e2e_wait 10 same_pixels

# F10: the whole 1280 × 1024 screen, no menu bar, the picture fitted and centred
# (black bands above and below); Escape gives the window back.
xdotool key F10
full_screen() {
    e2e_geometry && [ "$WIN_W $WIN_H" = "1280 1024" ]
}
e2e_check "full screen fills the screen" e2e_wait 10 full_screen
e2e_aspect_fit 288 224 1280 1024
# The screen as full screen paints it: on a busy machine the menu bar may go a
# moment after the window has grown.
screen_shows() {
    import -window root "$E2E_WORK/screen.ppm" &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 $((FIT_Y / 2)))" = "0,0,0" ] &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 $((1023 - FIT_Y / 2)))" = "0,0,0" ] &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 $((FIT_Y + 2)))" = "0,0,215" ] &&
        [ "$(e2e_rgb "$E2E_WORK/screen.ppm" 640 512)" = "215,215,0" ]
}
e2e_check "black bands, no menu bar, the blue border and the yellow paper" e2e_wait 10 screen_shows

# The shortcuts work as in the window: Alt+Shift+P asks where to save the
# picture (and does not pause); Escape closes that dialog.
xdotool key alt+shift+p
e2e_check "the save dialog shows in full screen" e2e_wait 10 dialog_shown || e2e_finish
xdotool mousemove --window "$DIALOG" 20 20
timeout 5 xdotool windowfocus --sync "$DIALOG" || e2e_die "the dialog did not take the focus"
xdotool key Escape
e2e_check "the dialog closes" e2e_wait 10 dialog_gone
e2e_check "not paused" e2e_title_is "Tovrel — Sharp"
xdotool mousemove --window "$WID" 640 512
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus back"
xdotool key Escape
windowed() {
    e2e_geometry && [ "$WIN_W $WIN_H" != "1280 1024" ]
}
e2e_check "Escape leaves full screen" e2e_wait 10 windowed

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
