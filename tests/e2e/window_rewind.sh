#!/usr/bin/env bash
# Held Backquote rewinds: OpenSE BASIC runs a tape's program that steps the
# border through the eight colours, one a second. While the key is held the
# colours come back in reverse order; let go, they go forwards again.
# Usage: window_rewind.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
tape="$E2E_WORK/cycle.tap"
cat >"$E2E_WORK/cycle.bas" <<'EOF2'
10 FOR n=0 TO 7: BORDER n: PAUSE 50: NEXT n: GO TO 10
EOF2
zmakebas -a 10 -n cycle -o "$tape" "$E2E_WORK/cycle.bas" || e2e_die "zmakebas failed"

# The border colour's number: blue 1, red 2, green 4 added up.
border() {
    e2e_shot "$E2E_WORK/shot.ppm" && e2e_frame "$E2E_WORK/shot.ppm" 288 224 "$E2E_WORK/frame.ppm" &&
        e2e_rgb "$E2E_WORK/frame.ppm" 0 0 |
        awk -F, '{ print ($3 > 100 ? 1 : 0) + ($1 > 100 ? 2 : 0) + ($2 > 100 ? 4 : 0) }'
}
# steps <seconds> <+1 or -1>: the border moves on in that direction of the
# cycle (by one to three colours: rewinding runs faster than the screenshots)
# at least once while it is watched; the colours seen are printed.
steps() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000)) last="" now seen="" found=1
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        now=$(border)
        if [ -n "$now" ] && [ "$now" != "$last" ]; then
            seen="$seen $now"
            if [ -n "$last" ] && [ $(((($now - last) * $2 + 8) % 8)) -le 3 ]; then
                found=0
            fi
            last=$now
        fi
    done
    echo "border colours seen:$seen"
    return $found
}

e2e_start_x
e2e_start_app --rom "$rom" --tap "$tape"
e2e_find_window
border_cycles() { [ "$(border)" = 3 ]; }
e2e_check "the program runs" e2e_wait 40 border_cycles
e2e_check "the colours go forwards" steps 3 1

xdotool keydown grave
e2e_check "held Backquote runs them backwards" steps 3 -1
xdotool keyup grave
e2e_check "let go, they go forwards again" steps 3 1

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
