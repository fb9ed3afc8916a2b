#!/usr/bin/env bash
# Held Backquote rewinds: OpenSE BASIC runs a tape's program that prints a
# counter at the top left, one more every few frames. While the key is held
# the counter shown goes down; let go, it counts up again from where it was
# left, not from where the rewind began.
# Usage: window_rewind.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
rom=$1
tape="$E2E_WORK/counter.tap"
cat >"$E2E_WORK/counter.bas" <<'EOF2'
10 LET n=0
20 PRINT AT 0,0;n;"   "
30 LET n=n+1: PAUSE 5: GO TO 20
EOF2
zmakebas -a 10 -n counter -o "$tape" "$E2E_WORK/counter.bas" || e2e_die "zmakebas failed"

counter() {
    e2e_shot "$E2E_WORK/shot.ppm" && e2e_frame "$E2E_WORK/shot.ppm" 288 224 "$E2E_WORK/frame.ppm" &&
        e2e_spectrum_number "$rom" "$E2E_WORK/frame.ppm" 0 6
}
# watch <seconds>: the counter read as often as it can be in that time, the
# readings on one line (a frame caught halfway through a PRINT may read
# oddly or not at all).
watch() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000)) seen=""
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        seen="$seen $(counter)"
    done
    echo "${seen# }"
}
# runs <up|down> <readings...>: the counter moved that way, by more of its
# steps than the other way and from the first reading to the last.
runs() {
    local way=$1 ups=0 downs=0 last="" n
    shift
    echo "counter readings ($way):" "$@"
    for n in "$@"; do
        if [ -n "$last" ]; then
            [ "$n" -gt "$last" ] && ups=$((ups + 1))
            [ "$n" -lt "$last" ] && downs=$((downs + 1))
        fi
        last=$n
    done
    if [ "$way" = up ]; then
        [ $# -ge 2 ] && [ "$ups" -gt "$downs" ] && [ "$last" -gt "$1" ]
    else
        [ $# -ge 2 ] && [ "$downs" -gt "$ups" ] && [ "$last" -lt "$1" ]
    fi
}
first() { echo "$1"; }
final() { echo "${@: -1}"; }

e2e_start_x
e2e_start_app --rom "$rom" --tap "$tape"
e2e_find_window
counted_on() { n=$(counter) && [ "$n" -ge 50 ]; }
e2e_check "the program counts" e2e_wait 60 counted_on

# shellcheck disable=SC2046 # the readings are words
e2e_check "the counter goes up" runs up $(watch 3)
xdotool keydown grave
held=$(watch 2)
xdotool keyup grave
# shellcheck disable=SC2086
e2e_check "held Backquote runs it down" runs down $held
after=$(watch 3)
# shellcheck disable=SC2086
e2e_check "let go, it counts up again" runs up $after
# shellcheck disable=SC2086
e2e_check "from where the rewind left it" [ "$(first $after)" -le $(($(final $held) + 3)) ]

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
