#!/usr/bin/env bash
# A tape opened from the window with File → Open (Alt+O) on OpenSE BASIC,
# with the loading sound off and then on: each time the tape loads and the
# program it holds runs: a red border around yellow paper. On the 48K the load
# command types itself. With "128", OpenSE fills both halves of a 32 KB ROM on
# the 128K model: the typed command is the 128K menu's ENTER, which OpenSE
# ignores, so LOAD "" is typed here once it has passed.
# Usage: window_tape.sh <OpenSE ROM> [128]; environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
tape="$E2E_WORK/paint.tap"
printf '10 BORDER 2: PAPER 6: CLS\n20 PRINT "LOADED"\n' >"$E2E_WORK/paint.bas"
zmakebas -a 10 -n paint -o "$tape" "$E2E_WORK/paint.bas" || e2e_die "zmakebas failed"

model=${2:-48}
if [ "$model" = 128 ]; then
    cat "$rom" "$rom" >"$E2E_WORK/double.rom"
    rom="$E2E_WORK/double.rom"
fi

e2e_start_x
e2e_start_app --model "$model" --rom "$rom"
e2e_find_window

e2e_check "OpenSE starts" e2e_wait 15 e2e_spectrum_shows "215,215,215" "215,215,215"

# open_tape [reset]: File → Open (Alt+O) in Qt's own file dialog (there is
# no desktop to offer a native one): the file name field has the focus, so the
# path is typed and taken with Return. With "reset", the machine must show its
# reset screen before the load command is typed.
dialog_shown() {
    DIALOG=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1)
    [ -n "$DIALOG" ]
}
dialog_gone() {
    ! dialog_shown
}
open_tape() {
    xdotool key alt+o
    e2e_check "the open dialog shows" e2e_wait 10 dialog_shown || e2e_finish
    xdotool mousemove --window "$DIALOG" 20 20
    timeout 5 xdotool windowfocus --sync "$DIALOG" || e2e_die "the dialog did not take the focus"
    xdotool type --delay 20 "$tape"
    xdotool key Return
    e2e_check "the dialog closes" e2e_wait 10 dialog_gone
    xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
    timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus back"
    # Before any loading stripes: the reset shows the white screen.
    if [ "${1:-}" = reset ]; then
        e2e_check "the machine was reset" e2e_wait 10 e2e_spectrum_shows "215,215,215" "215,215,215"
    fi
    [ "$model" = 48 ] && return
    sleep 3 # the 128K menu's ENTER: 80 idle frames, then 8 held
    e2e_type_load
}

# The loading sound is off at start: the typing, then the blocks arrive at once
# (on the 48K BASIC) or play at full speed without sound.
open_tape
e2e_check "the program loaded and ran" e2e_wait 40 e2e_spectrum_shows "215,0,0" "215,215,0"

# F4 turns the loading sound on; the tape opened again resets the machine and
# plays at its own speed (about 9 s) into the same program.
xdotool key F4
open_tape reset
e2e_check "the program loaded with its sound and ran" e2e_wait 60 e2e_spectrum_shows "215,0,0" "215,215,0"

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
