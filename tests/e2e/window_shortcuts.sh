#!/usr/bin/env bash
# The shortcut keys and the menu bar of a running Spectrum: F2, F3 and F1 switch
# the look (title and picture), F5 sizes the view to 125 % (360 × 280), the View
# menu's "Fit" brings back the start size (1152 × 896, 400 %), Alt+Shift+1 and
# Alt+1 save and load state slot 1; Alt with a letter, or alone, opens no menu;
# Help → Keyboard… and Help → About Tovrel open their windows; F11 writes a 48K
# snapshot tovrel-1.sna to the documents folder and says so; the menu bar shows
# seven menus.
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
e2e_check "seven menus" e2e_eq 7 "$(wc -l <<<"$titles")"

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
e2e_check "Fit size" e2e_wait 10 size_is "1152x$((896 + MENU_H + BARS_H))"
xdotool mousemove --window "$WID" 480 360

# Alt+Shift+1 saves the state in slot 1 and Alt+1 brings it back: the
# copyright screen again after a key typed over it. The picture alone is
# compared, once it has settled after the resize.
picture_sum() {
    e2e_shot "$E2E_WORK/slot.ppm" && e2e_frame "$E2E_WORK/slot.ppm" 288 224 "$E2E_WORK/slot-frame.ppm" &&
        md5sum <"$E2E_WORK/slot-frame.ppm"
}
picture_steady() {
    local before
    before=$(picture_sum)
    sleep 0.2
    [ "$(picture_sum)" = "$before" ]
}
e2e_wait 10 picture_steady || e2e_die "the picture did not settle"
saved_view=$(picture_sum)
xdotool key alt+shift+1
state="$E2E_SETTINGS/states/spectrum-1.state"
state_written() {
    [ -s "$state" ]
}
e2e_check "Alt+Shift+1 saves slot 1" e2e_wait 10 state_written
e2e_press p || e2e_die "key p changed nothing on the screen"
xdotool key alt+1
view_is() {
    [ "$(picture_sum)" = "$1" ]
}
e2e_check "Alt+1 loads slot 1" e2e_wait 10 view_is "$saved_view"

# Alt with the first letter of a menu, or Alt pressed and let go, then Down,
# opens no menu: the strip below the titles stays as it was. (F reaches the
# Spectrum, which types it; its screen is below the strip.)
read -r first last <<<"$(head -n 1 <<<"$titles")"
strip="$((WIN_W - 8))x40+4+$((MENU_H + 2))"
strip_sum() {
    import -silent -window root -crop "$strip" ppm:- | md5sum
}
plain=$(strip_sum)
xdotool key alt+f alt+m alt+v
xdotool key alt
xdotool key Down
# The F typed shows once the keys have been taken; by then a menu would show too.
picture_changed() {
    [ "$(picture_sum)" != "$1" ]
}
e2e_check "Alt+F reached the Spectrum" e2e_wait 10 picture_changed "$saved_view"
e2e_check "no menu opened" e2e_eq "$plain" "$(strip_sum)"

# help_item <downs>: Help (the seventh title), then its item <downs> down.
help_item() {
    read -r first last <<<"$(sed -n 7p <<<"$titles")"
    xdotool mousemove --window "$WID" $(((first + last) / 2)) $((MENU_H / 2)) click 1
    e2e_wait 10 menu_open_at "$first" "$last" || return 1
    for ((i = 0; i < $1; i++)); do
        xdotool key Down
    done
    xdotool key Return
}
menu_open_at() {
    [ "$(import -silent -window root -crop "$(($2 - $1 + 40))x40+$1+$MENU_H" ppm:- | md5sum)" \
        != "$(cat "$E2E_WORK/help_closed")" ]
}
import -silent -window root -crop "$(($(sed -n 7p <<<"$titles" | awk '{print $2 - $1}') + 40))x40+$(sed -n 7p <<<"$titles" | awk '{print $1}')+$MENU_H" ppm:- |
    md5sum >"$E2E_WORK/help_closed"
shown() {
    HELP=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$HELP" ]
}
gone() {
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]
}
help_item 1
e2e_check "Help → Keyboard… opens the keyboard" e2e_wait 10 shown "Keyboard"
timeout 5 xdotool windowfocus --sync "$HELP" && xdotool key Escape
e2e_check "Escape closes it" e2e_wait 10 gone "Keyboard"
help_item 2
e2e_check "Help → About Tovrel opens" e2e_wait 10 shown "About Tovrel"
timeout 5 xdotool windowfocus --sync "$HELP" && xdotool key Return
e2e_check "Return closes it" e2e_wait 10 gone "About Tovrel"
xdotool mousemove --window "$WID" 480 360
timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus back"

# F11 last: the message bar then names the file written.
xdotool key F11
snapshot="$E2E_DOCUMENTS/Tovrel/tovrel-1.sna"
snapshot_written() {
    [ "$(stat -c %s "$snapshot" 2>/dev/null)" = 49179 ]
}
e2e_check "F11 writes a 49179-byte tovrel-1.sna" e2e_wait 10 snapshot_written

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "tovrel: quick snapshot written to $snapshot" \
    "$(cat "$E2E_WORK/stderr")"
e2e_finish
