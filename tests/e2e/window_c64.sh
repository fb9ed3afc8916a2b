#!/usr/bin/env bash
# The C64 boots our test ROM set: its light blue border and blue background, fitted
# into the view, "READY." in the character ROM's glyphs, and a typed A echoed on
# the next line; SIGTERM ends it. Launches whose ROMs cannot be used end before
# any window with one message and status 1.
# Usage: window_c64.sh <kernal> <basic> <chargen>; environment: TOVREL.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
kernal=$1 basic=$2 chargen=$3

# launch_fails <message> <argument…>: tovrel ends at once with status 1 and the message.
launch_fails() {
    local want=$1 got status
    shift
    got=$(cd "$E2E_RUN" && TOVREL_CONFIG_DIR="$E2E_SETTINGS" DISPLAY="" \
        timeout 10 "$TOVREL" "$@" 2>&1 >/dev/null)
    status=$?
    e2e_eq "$want (status 1)" "$got (status $status)"
}
# The ROMs a command line names are read first; missing ones are named by their
# file name, the BASIC ROM before the character ROM.
e2e_check "missing basic ROM" launch_fails \
    "tovrel: missing ROM c64-basic.rom (set Settings → ROM Folder… or place files in roms/)" \
    --machine c64 --kernal "$kernal"
e2e_check "ROM of the wrong size" launch_fails \
    "tovrel: basic length 4096 is not a supported image" \
    --machine c64 --kernal "$kernal" --basic "$chargen" --chargen "$chargen"

e2e_start_x
e2e_start_app --machine c64 --kernal "$kernal" --basic "$basic" --chargen "$chargen"
e2e_find_window
e2e_check "title" e2e_eq "Tovrel — Sharp" "$(e2e_title)"

light_blue="104,100,255" # border and text, colour 14
blue="39,36,196"         # background, colour 6
shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"
read_frame() {
    e2e_shot "$shot" && e2e_frame "$shot" 384 264 "$frame"
}
# text_is <row> <screen code…>: the 40-column text row starts with these glyphs of
# the character ROM's first set, light blue on blue.
text_is() {
    local row=$1 code want=""
    shift
    for code in "$@"; do
        want+="$(e2e_glyph_bits "$chargen" $((code * 8)))"$'\n'
    done
    [ "$want" = "$(e2e_cells "$frame" 32 $((32 + 8 * row)) $# "$light_blue")"$'\n' ]
}
ready_shown() {
    read_frame && text_is 0 0x12 0x05 0x01 0x04 0x19 0x2E # R E A D Y .
}
e2e_check "READY. on the top line" e2e_wait 15 ready_shown
e2e_check "border and background" e2e_eq "$light_blue $light_blue $blue" \
    "$(e2e_rgb "$frame" 0 0) $(e2e_rgb "$frame" 383 263) $(e2e_rgb "$frame" 351 231)"
# The window opened at 300 % of 384 × 264, the largest whole multiple that fits
# the screen; the picture fills it from its first row.
e2e_check "a 300 % view" e2e_eq "1152x792" "${WIN_W}x${VIEW_H}"
e2e_check "top edge of the picture" e2e_eq "$light_blue" "$(e2e_rgb "$shot" 480 "$MENU_H")"

e2e_press a || e2e_die "key A changed nothing on the screen"
echoed() {
    read_frame && text_is 1 0x01
}
e2e_check "typed A on the second line" e2e_wait 10 echoed

# A session ending sends SIGTERM; no library may keep it from ending the program.
kill -TERM "$APP_PID"
e2e_wait_exit
e2e_check "ended by SIGTERM" e2e_eq 143 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
