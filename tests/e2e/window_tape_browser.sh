#!/usr/bin/env bash
# File → Tape… (Alt+B): the tape browser lists the inserted tape's blocks
# and follows the deck. On the 128K model OpenSE ignores the typed ENTER, so the
# tape waits for a loader; the browser's Stop and Play (Alt+S, Alt+P) hold and
# release it, and LOAD "" typed by hand then loads it while the browser is open,
# until the tape has played to its end, where it stays until rewound. The
# window's shortcuts work while the browser has the keyboard (F2, F1: the look).
# Usage: window_tape_browser.sh <OpenSE ROM>; environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
tape="$E2E_WORK/paint.tap"
printf '10 BORDER 2: PAPER 6: CLS\n' >"$E2E_WORK/paint.bas"
zmakebas -a 10 -n paint -o "$tape" "$E2E_WORK/paint.bas" || e2e_die "zmakebas failed"
cat "$1" "$1" >"$E2E_WORK/double.rom"

e2e_start_x
e2e_start_app --model 128 --rom "$E2E_WORK/double.rom" --tap "$tape"
e2e_find_window
e2e_check "OpenSE starts" e2e_wait 15 e2e_spectrum_shows "215,215,215" "215,215,215"

# browser_says <title end>: the browser's window shows that state in its title.
browser_says() {
    BROWSER=$(xdotool search --onlyvisible --name "^Tape — $1\$" 2>/dev/null | head -n 1)
    [ -n "$BROWSER" ]
}
browser_gone() {
    [ -z "$(xdotool search --onlyvisible --name '^Tape' 2>/dev/null)" ]
}
browser_key() {
    xdotool mousemove --window "$BROWSER" 20 20
    timeout 5 xdotool windowfocus --sync "$BROWSER" || e2e_die "the browser did not take the focus"
    xdotool key "$1"
}

xdotool key alt+b
e2e_check "the browser lists the tape, waiting" \
    e2e_wait 15 browser_says "block 1 of 2 — Waiting for a loader" || e2e_finish
# Beside the main window, whose screenshots it would otherwise cover.
xdotool windowmove "$BROWSER" 970 0
browser_key alt+s
e2e_check "Stop holds the tape" e2e_wait 10 browser_says "block 1 of 2 — Stopped"
browser_key alt+p
e2e_check "Play releases it" e2e_wait 10 browser_says "block 1 of 2 — Waiting for a loader"
browser_key F2
e2e_check "F2 in the browser: the look" e2e_wait 10 e2e_title_is "Tovrel — Soft edge"
browser_key F1
e2e_check "F1 in the browser: the look" e2e_wait 10 e2e_title_is "Tovrel — Sharp"

# LOAD "" typed into the machine: the blocks are taken and the tape runs out.
xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus back"
e2e_type_load
e2e_check "the program loaded and ran" e2e_wait 40 e2e_spectrum_shows "215,0,0" "215,215,0"
# The tape stays in the deck, its last block taken; Rewind (Alt+R) takes it
# back. Whether the pause after that block has played out by now depends on
# how many fast-loading frames the display ticks gave the loader, so the deck
# is at its end or waiting in that pause.
e2e_check "the tape stays in the deck" \
    e2e_wait 10 browser_says "block 2 of 2 — (At the end|Waiting for a loader)" ||
    xdotool search --onlyvisible --name '^Tape' getwindowname %@
browser_key alt+r
e2e_check "Rewind takes it back" e2e_wait 10 browser_says "block 1 of 2 — (Playing|Waiting for a loader)"

browser_key Escape
e2e_check "Escape closes the browser" e2e_wait 10 browser_gone

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
