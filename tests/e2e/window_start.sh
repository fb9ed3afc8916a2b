#!/usr/bin/env bash
# Without a ROM the Spectrum runs its start program: a blue border, black paper and
# a white first pixel row in each third of the screen, exactly where the fitted
# picture puts them; the top-left cell changes colour every frame. The window
# opens at the largest whole multiple of the frame that fits the screen. Closing the
# window as a window manager does ends the program with status 0 and no message.
# Environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_start_x
e2e_start_app --machine spectrum
e2e_find_window

e2e_check "title" e2e_eq "Tovrel — Sharp" "$(e2e_title)"

blue="0,0,215"
shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"
# The first frame is drawn once the border shows blue left of the paper.
drawn() {
    e2e_shot "$shot" && [ "$(e2e_rgb "$shot" 480 $((MENU_H + 5)))" = "$blue" ]
}
e2e_wait 10 drawn || e2e_die "the start program's picture did not appear"

# On the 1280 × 1024 screen, less a title bar's room, the menu bar and the
# status line, 4 × 288 × 224 fits and 5 × does not: a 1152 × 896 view between the
# menu bar and the status line, the picture filling it to its edges.
e2e_check "view size" e2e_eq "1152x896" "${WIN_W}x${VIEW_H}"
row=$((MENU_H + 448))
e2e_check "the picture fills the view" e2e_eq "$blue $blue $blue" \
    "$(e2e_rgb "$shot" 0 $row) $(e2e_rgb "$shot" 1151 $row) $(e2e_rgb "$shot" 576 $((MENU_H + 895)))"

# The whole frame, pixel for pixel, except the first row of the top-left cell,
# whose ink changes every frame.
mask=(-fill "rgb(255,0,255)" -draw "rectangle 16,16 23,16")
convert -size 288x224 "xc:rgb($blue)" +antialias -fill black -draw "rectangle 16,16 271,207" \
    -fill white -draw "rectangle 16,16 271,16" -draw "rectangle 16,80 271,80" \
    -draw "rectangle 16,144 271,144" "${mask[@]}" "$E2E_WORK/expected.ppm"
e2e_frame "$shot" 288 224 "$frame"
convert "$frame" +antialias "${mask[@]}" "$E2E_WORK/masked.ppm"
differing=$(compare -metric AE "$E2E_WORK/expected.ppm" "$E2E_WORK/masked.ppm" null: 2>&1)
e2e_check "frame matches the start program" e2e_eq 0 "$differing"

# The top-left cell's ink runs through the eight normal colours, one per frame.
normal=" 0,0,0 0,0,215 215,0,0 215,0,215 0,215,0 0,215,215 215,215,0 215,215,215 "
seen=""
cell_colours() {
    e2e_shot "$shot"
    e2e_frame "$shot" 288 224 "$frame"
    local ink
    ink=$(e2e_rgb "$frame" 19 16)
    [[ $normal == *" $ink "* ]] || {
        echo "  colour $ink is not a normal Spectrum colour"
        return 2
    }
    [[ " $seen " == *" $ink "* ]] || seen="$seen $ink"
    [ "$(wc -w <<<"$seen")" -ge 3 ]
}
e2e_check "top-left cell changes colour" e2e_wait 10 cell_colours

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
