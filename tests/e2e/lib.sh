# Helpers of the window tests, sourced by each: a private X server, the tovrel
# window, screenshots, and the emulated frame read back from them.
#
#   source lib.sh; e2e_start_x; e2e_start_app --machine spectrum; e2e_find_window
#   e2e_shot "$E2E_WORK/a.ppm"; e2e_frame "$E2E_WORK/a.ppm" 288 224 "$E2E_WORK/f.ppm"
#   e2e_check "border is blue" e2e_eq "0,0,215" "$(e2e_rgb "$E2E_WORK/f.ppm" 0 0)"; e2e_finish
#
# There is no window manager: the window sits at 0,0, keys go to the window under
# the pointer, and closing is a WM_DELETE_WINDOW message sent by x_close or the
# Quit shortcut. Everything waits by polling with a deadline, never by long sleeps.
# E2E_KEEP=1 keeps the work folder (screenshots, standard error) for a look.
set -u
: "${TOVREL:?TOVREL must name the tovrel executable}"

E2E_WORK=$(mktemp -d)
E2E_RUN="$E2E_WORK/run"        # the program's working folder
E2E_SETTINGS="$E2E_WORK/settings"
E2E_DOCUMENTS="$E2E_WORK/documents" # recordings and quick snapshots go to its Tovrel folder
mkdir -p "$E2E_RUN" "$E2E_SETTINGS"
E2E_PASSED=0
E2E_FAILED=0
E2E_X_PID=""
APP_PID=""
WID=""
MENU_H=0
BARS_H=0
VIEW_H=0

e2e_cleanup() {
    if [ -n "$APP_PID" ] && [ -e "/proc/$APP_PID" ]; then
        kill -9 "$APP_PID" 2>/dev/null
    fi
    if [ -n "$E2E_X_PID" ]; then
        kill "$E2E_X_PID" 2>/dev/null
        wait "$E2E_X_PID" 2>/dev/null
    fi
    if [ "${E2E_KEEP:-0}" = 1 ]; then
        echo "kept $E2E_WORK"
    else
        rm -rf "$E2E_WORK"
    fi
}
trap e2e_cleanup EXIT

e2e_die() {
    echo "FAIL: $*"
    if [ -s "$E2E_WORK/stderr" ]; then
        echo "standard error of tovrel:"
        cat "$E2E_WORK/stderr"
    fi
    exit 1
}

# e2e_wait <seconds> <command…>: runs the command every 0.1 s until it succeeds.
e2e_wait() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# e2e_check <what> <command…>: counts one check; a failure names it and returns 1.
e2e_check() {
    local what=$1
    shift
    if "$@"; then
        E2E_PASSED=$((E2E_PASSED + 1))
    else
        echo "FAIL: $what"
        E2E_FAILED=$((E2E_FAILED + 1))
        return 1
    fi
}

# e2e_eq <wanted> <got>
e2e_eq() {
    [ "$1" = "$2" ] && return 0
    echo "  want [$1]"
    echo "  got  [$2]"
    return 1
}

e2e_finish() {
    echo "$E2E_PASSED passed, $E2E_FAILED failed"
    [ "$E2E_FAILED" -eq 0 ]
    exit
}

# A server of its own on the first free display; -displayfd avoids the race of
# two tests picking the same number. -noreset: a server resets whenever its last
# client leaves (every xdotool and screenshot, tovrel quitting), and a client
# that connects meanwhile cannot (on a busy machine, now and then).
e2e_start_x() {
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$E2E_WORK/display" \
        2>"$E2E_WORK/xvfb.log" &
    E2E_X_PID=$!
    e2e_wait 10 grep -q . "$E2E_WORK/display" || e2e_die "Xvfb did not start"
    DISPLAY=":$(head -n 1 "$E2E_WORK/display")"
    export DISPLAY
}

# e2e_start_app <argument…>: tovrel ($TOVREL) in E2E_RUN with the settings of
# E2E_SETTINGS (empty at first) and E2E_DOCUMENTS as the documents folder;
# standard error goes to $E2E_WORK/stderr. Audio goes to SDL's dummy device unless
# SDL_AUDIODRIVER says otherwise, so that standard error does not depend on the host.
e2e_start_app() {
    (cd "$E2E_RUN" && TOVREL_CONFIG_DIR="$E2E_SETTINGS" XDG_DOCUMENTS_DIR="$E2E_DOCUMENTS" \
        SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" exec "$TOVREL" "$@") 2>"$E2E_WORK/stderr" &
    APP_PID=$!
}

e2e_app_gone() {
    [ ! -e "/proc/$APP_PID" ] || [ "$(awk '{print $3}' "/proc/$APP_PID/stat" 2>/dev/null)" = Z ]
}

# e2e_wait_exit: waits up to 10 s for tovrel to end; APP_STATUS is its exit
# status, or "still running" (then it is killed).
e2e_wait_exit() {
    if ! e2e_wait 10 e2e_app_gone; then
        kill -9 "$APP_PID"
        APP_STATUS="still running"
        return
    fi
    wait "$APP_PID"
    # shellcheck disable=SC2034 # read by the tests
    APP_STATUS=$?
}

# Sets WID to the visible tovrel window once its menu bar shows (MENU_H) and a
# bar below the view (the status line, or the message bar before a machine runs:
# BARS_H, VIEW_H), reads its size and gives it the keyboard focus, as a window
# manager would: Qt's shortcuts act only in the active window. Qt may replace the
# first window it maps while it sets up OpenGL, so the search is repeated until
# all succeeds.
e2e_find_window() {
    e2e_wait 20 e2e_window_ready || e2e_die "no tovrel window with a menu bar appeared"
    BARS_H=""
    e2e_wait 10 e2e_measure_bars || e2e_die "no status line or message bar below the view"
    e2e_geometry || e2e_die "the window has no size"
    xdotool mousemove --window "$WID" $((WIN_W / 2)) $((WIN_H / 2))
    timeout 5 xdotool windowfocus --sync "$WID" || e2e_die "the window did not take the focus"
}

e2e_window_ready() {
    WID=$(xdotool search --onlyvisible --name '^Tovrel' 2>/dev/null | head -n 1)
    [ -n "$WID" ] && e2e_geometry 2>/dev/null && e2e_shot "$E2E_WORK/window.ppm" 2>/dev/null &&
        e2e_measure_menu "$E2E_WORK/window.ppm"
}

# WIN_W, WIN_H: the window's size in pixels, menu bar included.
e2e_geometry() {
    read -r WIN_W WIN_H < <(xdotool getwindowgeometry --shell "$WID" |
        awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w, h }')
    [ -n "$WIN_H" ]
}

e2e_title() {
    xdotool getwindowname "$WID"
}

e2e_title_is() {
    [ "$(e2e_title)" = "$1" ]
}

# e2e_shot <file>: the window as the screen shows it.
e2e_shot() {
    import -window "$WID" "$1"
}

# e2e_rgb <image> <x> <y>: "r,g,b" of one pixel, 0..255.
e2e_rgb() {
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
        awk 'NR == 2 { gsub(/[()]/, "", $2); print $2 }'
}

# e2e_colours <image>: the distinct colours of an image as "r,g,b" lines.
e2e_colours() {
    convert "$1" -depth 8 txt:- | awk 'NR > 1 { gsub(/[()]/, "", $2); print $2 }' | sort -u
}

# Sets MENU_H from a screenshot: the menu bar is one colour down to the line
# along its bottom (a different colour), in the last column as in every other;
# the view starts below that line, in a colour of its own. Fails while the
# window is still black at the top (the menu bar not painted yet).
e2e_measure_menu() {
    MENU_H=$(convert "$1" -crop "1x100+$((WIN_W - 1))+0" +repage -depth 8 txt:- |
        awk -F'[,:]' 'NR == 2 { bar = $0; sub(/^[^ ]* /, "", bar); if (bar ~ /\(0,0,0\)/) exit }
            NR > 2 { here = $0; sub(/^[^ ]* /, "", here) }
            NR > 2 && line != "" { if (here != line) print $2; exit }
            NR > 2 && here != bar { line = here }')
    [ -n "$MENU_H" ] && [ "$MENU_H" -gt 1 ]
}

# Sets BARS_H, the rows below the view, from a screenshot taken while the view's
# right column is of one colour down to its bottom; VIEW_H is the view's height. Succeeds once two screenshots in a row agree on rows there, so that a
# window still growing for its status line is not measured.
e2e_measure_bars() {
    local shot="$E2E_WORK/bars.ppm" height view bars
    e2e_shot "$shot" || return 1
    height=$(identify -format '%h' "$shot")
    # The view's colour at the window's right edge halfway down: black beside a
    # fitted picture, the picture's border where it fills the view. The bars
    # are the rows below the last row of that colour.
    view=$(e2e_rgb "$shot" $((WIN_W - 1)) $(((height + MENU_H) / 2)))
    bars=$(convert "$shot" -flip -crop "1x200+$((WIN_W - 1))+0" +repage -depth 8 txt:- |
        awk -F'[,:]' -v want=" ($view) " 'NR > 1 && index($0, want) { print $2; exit }')
    [ -n "$bars" ] && [ "$bars" -gt 0 ] || return 1
    if [ "$bars" != "$BARS_H" ]; then
        BARS_H=$bars
        return 1
    fi
    VIEW_H=$((height - MENU_H - BARS_H))
}

# e2e_aspect_fit <source w> <source h> <target w> <target h>: FIT_X, FIT_Y, FIT_W,
# FIT_H of the picture, the largest size with the source's proportions, centred.
e2e_aspect_fit() {
    local wide=$(($3 * $2)) tall=$(($4 * $1))
    if [ "$wide" -gt "$tall" ]; then
        FIT_H=$4
        FIT_W=$((tall / $2))
    else
        FIT_W=$3
        FIT_H=$((wide / $1))
    fi
    FIT_X=$((($3 - FIT_W) / 2))
    FIT_Y=$((($4 - FIT_H) / 2))
}

# e2e_frame <shot> <frame w> <frame h> <out>: the emulated frame read back from a
# fitted view: the picture's rectangle, sampled once at the centre of each frame pixel.
e2e_frame() {
    e2e_aspect_fit "$2" "$3" "$WIN_W" "$VIEW_H"
    convert "$1" -crop "${FIT_W}x${FIT_H}+${FIT_X}+$((MENU_H + FIT_Y))" +repage \
        -sample "${2}x${3}!" "$4"
}

# e2e_view_sum: a checksum of the view, to see the picture change (the status
# line below it changes on its own).
e2e_view_sum() {
    import -window "$WID" -crop "${WIN_W}x${VIEW_H}+0+${MENU_H}" +repage ppm:- | md5sum
}

e2e_view_changed() {
    [ "$(e2e_view_sum)" != "$1" ]
}

# e2e_press <key…>: presses the keys (xdotool names) in order, holds them for
# 0.15 s, releases them in reverse order and waits up to 2 s for the view to
# change; tries three times. The emulated keyboard is read once a frame and
# frames run only while the program gets the processor, so on a busy machine a
# press can fall between two frames; holding a key until the screen shows it
# instead would run into the emulated machine's auto-repeat.
e2e_press() {
    local before i
    before=$(e2e_view_sum)
    for _ in 1 2 3; do
        for ((i = 1; i <= $#; i++)); do
            [ "$i" -eq 1 ] || sleep 0.1
            xdotool keydown "${!i}"
        done
        sleep 0.15
        for ((i = $#; i >= 1; i--)); do
            xdotool keyup "${!i}"
        done
        e2e_wait 2 e2e_view_changed "$before" && return 0
    done
    return 1
}

# e2e_type_load: LOAD "" and Enter, typed letter by letter as OpenSE BASIC reads them.
e2e_type_load() {
    for key in l o a d; do
        e2e_press "$key" || e2e_die "key $key changed nothing on the screen"
    done
    e2e_press Control_L p || e2e_die "Symbol Shift + P changed nothing on the screen"
    e2e_press Control_L p || e2e_die "Symbol Shift + P changed nothing on the screen"
    e2e_press Return || e2e_die "Enter changed nothing on the screen"
}

# e2e_cells <frame> <x> <y> <count> <ink "r,g,b">: the row of 8 × 8 cells that
# starts at (x, y), one line per cell: 64 digits, row by row, 1 where the pixel
# has the ink colour.
e2e_cells() {
    convert "$1" -crop "$((8 * $4))x8+$2+$3" +repage -depth 8 txt:- |
        awk -v ink="($5)" -v count="$4" '
            NR > 1 {
                split($1, at, /[,:]/)
                bit[int(at[1] / 8), at[2] * 8 + at[1] % 8] = ($2 == ink ? 1 : 0)
            }
            END {
                for (c = 0; c < count; c++) {
                    line = ""
                    for (i = 0; i < 64; i++) line = line bit[c, i]
                    print line
                }
            }'
}

# e2e_glyph_bits <file> <offset>: eight glyph bytes at the offset as 64 digits,
# bit 7 first.
e2e_glyph_bits() {
    local byte bit out=""
    for byte in $(od -An -tu1 -v -j "$2" -N 8 "$1"); do
        for bit in 7 6 5 4 3 2 1 0; do
            out+=$(((byte >> bit) & 1))
        done
    done
    echo "$out"
}

# e2e_spectrum_text <ROM> <frame> <row> <text>: the text row (0..23) of a
# Spectrum frame starts with these characters in the ROM's font (at 0x3D00, from
# the space on), black on white paper.
e2e_spectrum_text() {
    local i code want=""
    for ((i = 0; i < ${#4}; i++)); do
        printf -v code '%d' "'${4:i:1}"
        want+="$(e2e_glyph_bits "$1" $((0x3D00 + (code - 32) * 8)))"$'\n'
    done
    [ "$want" = "$(e2e_cells "$2" 16 $((16 + 8 * $3)) ${#4} 0,0,0)"$'\n' ]
}

# e2e_spectrum_number <ROM> <frame> <row> <cells>: the number printed at the
# start of the text row (0..23), digits up to the first blank cell within
# the first <cells>; fails when the row starts with anything else.
e2e_spectrum_number() {
    local digit glyphs=() cell number="" blank
    for digit in 0 1 2 3 4 5 6 7 8 9; do
        glyphs+=("$(e2e_glyph_bits "$1" $((0x3D00 + (16 + digit) * 8)))")
    done
    blank=$(printf '0%.0s' {1..64})
    while read -r cell; do
        [ "$cell" = "$blank" ] && break
        for digit in 0 1 2 3 4 5 6 7 8 9; do
            [ "$cell" = "${glyphs[digit]}" ] && break
        done
        [ "$cell" = "${glyphs[digit]}" ] || return 1
        number+=$digit
    done < <(e2e_cells "$2" 16 $((16 + 8 * $3)) "$4" 0,0,0)
    [ -n "$number" ] && echo "$((10#$number))"
}

# e2e_spectrum_shows <corner "r,g,b"> <middle "r,g,b">: the Spectrum frame's top
# left border pixel and its paper's middle have these colours.
e2e_spectrum_shows() {
    e2e_shot "$E2E_WORK/shot.ppm" && e2e_frame "$E2E_WORK/shot.ppm" 288 224 "$E2E_WORK/frame.ppm" &&
        [ "$(e2e_rgb "$E2E_WORK/frame.ppm" 0 0) $(e2e_rgb "$E2E_WORK/frame.ppm" 150 150)" = "$1 $2" ]
}

# e2e_spectrum_line_is <ROM> <row> <text>: the window shows a Spectrum frame
# whose text row (0..23) starts with the text (see e2e_spectrum_text).
e2e_spectrum_line_is() {
    e2e_shot "$E2E_WORK/line.ppm" && e2e_frame "$E2E_WORK/line.ppm" 288 224 "$E2E_WORK/line-frame.ppm" &&
        e2e_spectrum_text "$1" "$E2E_WORK/line-frame.ppm" "$2" "$3"
}
