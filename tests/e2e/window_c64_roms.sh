#!/usr/bin/env bash
# Settings → C64 ROMs… in the window: with the C64 set and no ROMs it waits; the
# dialog takes the three files at once, typed into its name field, and the C64
# starts with its light blue border. The next time it opens in that folder; then
# "Use This Folder" (Alt+F) takes the folder shown, whose KERNAL replaces the one
# set and the other ROMs stay. The settings keep the files and the folder.
# Usage: window_c64_roms.sh <kernal> <basic> <chargen>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
set_dir="$E2E_WORK/set"
mkdir -p "$set_dir"
cp "$1" "$set_dir/kernal.rom"
cp "$2" "$set_dir/basic.rom"
cp "$3" "$set_dir/chargen.rom"
printf 'machine=c64\n' >"$E2E_SETTINGS/config.txt"

e2e_start_x
e2e_start_app
e2e_find_window
e2e_wait 10 grep -q . "$E2E_WORK/stderr"

light_blue="104,100,255" # the C64's border
shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"
c64_shows() {
    e2e_shot "$shot" && e2e_frame "$shot" 384 264 "$frame" &&
        [ "$(e2e_rgb "$frame" 0 0)" = "$light_blue" ]
}
dialog_shown() {
    DIALOG=$(xdotool search --onlyvisible --name '^C64 ROMs$' 2>/dev/null | head -n 1)
    [ -n "$DIALOG" ]
}
dialog_gone() {
    ! dialog_shown
}
# The menu's popup: the program's window that is not the main one.
popup_shown() {
    POPUP=$(xdotool search --onlyvisible --class '^tovrel$' 2>/dev/null | grep -vx "$WID" | head -n 1)
    [ -n "$POPUP" ]
}
# The Settings menu, by its place in the menu bar, and its item above the last
# (Shortcut Key ▸), reached from the bottom with the keyboard.
open_dialog() {
    xdotool mousemove --window "$WID" 185 $((MENU_H / 2)) click 1
    e2e_wait 10 popup_shown || e2e_die "the Settings menu did not open"
    xdotool key Up Up Return
    e2e_check "the C64 ROMs dialog shows" e2e_wait 10 dialog_shown || e2e_finish
    xdotool mousemove --window "$DIALOG" 20 20
    timeout 5 xdotool windowfocus --sync "$DIALOG" || e2e_die "the dialog did not take the focus"
}

e2e_check "no C64 without ROMs" e2e_eq 1 "$(grep -c 'missing ROM c64-kernal.rom' "$E2E_WORK/stderr")"
open_dialog
# The folder first (Return enters it), then its three files at once.
xdotool type --delay 20 "$set_dir"
xdotool key Return
xdotool type --delay 20 '"kernal.rom" "basic.rom" "chargen.rom"'
xdotool key Return
e2e_check "the dialog closes" e2e_wait 10 dialog_gone
xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
e2e_check "the C64 starts" e2e_wait 15 c64_shows
settings="$E2E_SETTINGS/config.txt"
e2e_check "the settings name the files and the folder" e2e_eq \
    "kernal=$set_dir/kernal.rom basic=$set_dir/basic.rom chargen=$set_dir/chargen.rom last_rom_folder=$set_dir" \
    "$(grep -E '^(kernal|basic|chargen|last_rom_folder)=' "$settings" | tr '\n' ' ' | sed 's/ $//')"

# The dialog opens in the last folder: a name typed alone is a file there.
cp "$3" "$set_dir/characters-2.bin"
open_dialog
xdotool type --delay 20 "characters-2.bin"
xdotool key Return
e2e_check "the dialog closes again" e2e_wait 10 dialog_gone
chargen_from_set() {
    grep -qx "chargen=$set_dir/characters-2.bin" "$E2E_SETTINGS/config.txt"
}
e2e_check "a file of the last folder" e2e_wait 10 chargen_from_set

# A folder of other names, taken whole.
other="$E2E_WORK/other"
mkdir -p "$other"
cp "$1" "$other/kernal-901227-03.bin"
open_dialog
xdotool type --delay 20 "$other"
xdotool key Return
# Use This Folder, by its key.
xdotool key alt+f
e2e_check "Use This Folder closes the dialog" e2e_wait 10 dialog_gone
kernal_from_other() {
    grep -qx "kernal=$other/kernal-901227-03.bin" "$settings"
}
e2e_check "the folder's KERNAL is set, the rest kept" e2e_wait 10 kernal_from_other
e2e_check "BASIC kept" e2e_eq "basic=$set_dir/basic.rom" "$(grep '^basic=' "$settings")"
e2e_check "the last ROM folder" e2e_eq "last_rom_folder=$other" "$(grep '^last_rom_folder=' "$settings")"

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_finish
