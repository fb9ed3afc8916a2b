#!/usr/bin/env bash
# A tape dragged from another window, as from a file manager (x_drag, through
# Qt's XDND source), and dropped on the window running OpenSE BASIC: the window
# takes a copy, the tape loads as File → Open loads it and the program it holds
# runs: a red border around yellow paper. The tape is then File → Open Recent's
# first entry; choosing it there opens it again: the machine resets and loads it.
# Usage: window_drop.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE, X_DRAG.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
tape="$E2E_WORK/paint.tap"
printf '10 BORDER 2: PAPER 6: CLS\n20 PRINT "LOADED"\n' >"$E2E_WORK/paint.bas"
zmakebas -a 10 -n paint -o "$tape" "$E2E_WORK/paint.bas" || e2e_die "zmakebas failed"

e2e_start_x
e2e_start_app --rom "$rom"
e2e_find_window
e2e_check "OpenSE starts" e2e_wait 15 e2e_spectrum_shows "215,215,215" "215,215,215"

# The drag: the button goes down on x_drag's window (at 1100,100), the pointer
# travels in steps onto tovrel's window (at 0,0) and the button is let go there.
"$X_DRAG" "$tape" >"$E2E_WORK/drag" 2>/dev/null &
e2e_wait 10 grep -q ready "$E2E_WORK/drag" || e2e_die "x_drag did not show its window"
xdotool mousemove 1160 160 mousedown 1
for x in 1140 1000 800 600 480; do
    sleep 0.1
    xdotool mousemove "$x" 360
done
sleep 0.2
xdotool mouseup 1
e2e_check "the drag ends" e2e_wait 10 grep -qx -e copy -e move -e link -e ignore "$E2E_WORK/drag"
e2e_check "the window took a copy" e2e_eq copy "$(tail -n 1 "$E2E_WORK/drag")"
e2e_check "the dropped tape loaded and ran" e2e_wait 40 e2e_spectrum_shows "215,0,0" "215,215,0"
e2e_check "the settings list it" grep -qxF "recent1=$tape" "$E2E_SETTINGS/config.txt"

# File → Open Recent → its first entry, from the keyboard once the first menu of
# the bar is open: Right to File, Down to Open Recent, Right into it, Return.
xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus"
xdotool mousemove --window "$WID" 12 $((MENU_H / 2)) click 1
sleep 0.5
for key in Right Down Right Return; do
    xdotool key "$key"
    sleep 0.3
done
e2e_check "the machine was reset" e2e_wait 10 e2e_spectrum_shows "215,215,215" "215,215,215"
e2e_check "the tape loaded again and ran" e2e_wait 40 e2e_spectrum_shows "215,0,0" "215,215,0"

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
