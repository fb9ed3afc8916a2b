#!/usr/bin/env bash
# The OpenSE BASIC ROM starts up to its copyright line, and typing on the host
# keyboard works by key position: print 6*7 (the * is Symbol Shift, left Control,
# with B) shows the typed line, then ENTER prints 42 on the top line and the "OK"
# report below, all in the ROM's own font. A key held while the picture loses the
# keyboard (to a menu) is let go. With Symbolic Typing on, Shift and ' type a
# quotation mark.
# Usage: window_basic.sh <OpenSE ROM>; environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
e2e_start_x
e2e_start_app --rom "$rom"
e2e_find_window

shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"
paper="215,215,215"
ink="0,0,0"

read_frame() {
    e2e_shot "$shot" && e2e_frame "$shot" 288 224 "$frame"
}
# e2e_colours of one text row (0..23) of the 256 × 192 picture.
row_colours() {
    convert "$frame" -crop "256x8+16+$((16 + 8 * $1))" +repage "$E2E_WORK/row.ppm"
    e2e_colours "$E2E_WORK/row.ppm" | tr '\n' ' '
}
copyright_shown() {
    read_frame && [ "$(row_colours 23)" = "$ink $paper " ]
}
text_is() {
    e2e_spectrum_text "$rom" "$frame" "$@"
}

e2e_check "copyright line appears" e2e_wait 15 copyright_shown
e2e_check "top line is blank paper" e2e_eq "$paper " "$(row_colours 0)"

for key in p r i n t space 6; do
    e2e_press "$key" || e2e_die "key $key changed nothing on the screen"
done
e2e_press Control_L b || e2e_die "Symbol Shift + B changed nothing on the screen"
e2e_press 7 || e2e_die "key 7 changed nothing on the screen"
read_frame
e2e_check "typed line" text_is 23 "print 6*7"

e2e_press Return || e2e_die "Enter changed nothing on the screen"
result_shown() {
    read_frame && text_is 0 "42 "
}
e2e_check "42 on the top line" e2e_wait 10 result_shown
e2e_check "report line" text_is 23 "OK, 0:1"

# A key held while the picture loses the keyboard is let go: Caps Shift goes down,
# the first menu opens (the picture loses the keyboard), Caps Shift comes up in the
# menu, Escape closes it; P typed then, with no click, is a small p, not a capital.
first_menu="40x40+0+$MENU_H"
menu_sum() {
    import -silent -window root -crop "$first_menu" ppm:- | md5sum
}
closed=$(menu_sum)
menu_open() { [ "$(menu_sum)" != "$closed" ]; }
menu_closed() { [ "$(menu_sum)" = "$closed" ]; }
xdotool keydown Shift_L
xdotool mousemove --window "$WID" 12 $((MENU_H / 2)) click 1
e2e_check "the first menu opens" e2e_wait 10 menu_open
xdotool keyup Shift_L
xdotool key Escape
e2e_check "the menu closes" e2e_wait 10 menu_closed
# The keyboard is the picture's again at once: no click is needed.
e2e_press p || e2e_die "key p after the menu closed changed nothing on the screen"
typed_small_p() {
    read_frame && text_is 23 "p"
}
e2e_check "p typed after the menu is small" e2e_wait 10 typed_small_p

"$X_CLOSE" "$WID"
e2e_wait_exit

# With Machine → Symbolic Typing (here from the settings) Shift and ' type the
# quotation mark, SYMBOL SHIFT+P on the Spectrum; by position they press only
# CAPS SHIFT, which types nothing.
mkdir -p "$E2E_SETTINGS"
printf 'symbolic_typing=on\n' >"$E2E_SETTINGS/config.txt"
e2e_start_app --rom "$rom"
e2e_find_window
e2e_check "copyright line appears again" e2e_wait 15 copyright_shown
e2e_press Shift_L apostrophe || e2e_die "Shift and ' changed nothing on the screen"
typed_quote() {
    read_frame && text_is 23 '"'
}
e2e_check "a quotation mark typed symbolically" e2e_wait 10 typed_quote

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
# The first run's typing was kept on Quit; the second start offers it back.
e2e_check "standard error" e2e_eq \
    "tovrel: the last session was kept: Machine → Resume Last Session brings it back" \
    "$(cat "$E2E_WORK/stderr")"
e2e_finish
