#!/usr/bin/env bash
# The sound reaches the audio device: SDL's disk driver writes the device's stream
# to a file, mono floats at 48 kHz as the speaker asks. A Spectrum idling in BASIC
# holds its beeper low, so every sample is -0.2; BEEP 1,0 then swings it between
# -0.2 and +0.2 at middle C for a second. Standard error stays empty.
# Usage: window_audio.sh <OpenSE ROM>; environment: TOVREL, X_CLOSE.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
stream="$E2E_WORK/audio.raw"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$stream"
e2e_start_x
rom=$1
e2e_start_app --rom "$rom"
e2e_find_window

shot="$E2E_WORK/shot.ppm"
frame="$E2E_WORK/frame.ppm"
copyright_shown() {
    e2e_shot "$shot" && e2e_frame "$shot" 288 224 "$frame" &&
        convert "$frame" -crop 256x8+16+200 +repage "$E2E_WORK/row.ppm" &&
        [ "$(e2e_colours "$E2E_WORK/row.ppm" | wc -l)" = 2 ]
}
e2e_wait 15 copyright_shown || e2e_die "the BASIC start-up screen did not appear"

# size: the stream's length so far, rounded down to whole 4-byte samples.
size() {
    local bytes
    bytes=$(stat -c %s "$stream" 2>/dev/null || echo 0)
    echo $((bytes / 4 * 4))
}
# values <from>: the distinct samples written since that offset, as hexadecimal.
values() {
    tail -c +$(($1 + 1)) "$stream" | od -An -v -tx4 | tr -s ' ' '\n' | sed '/^$/d' | sort -u |
        tr '\n' ' '
}
# grown <from> <bytes>: the stream has grown by that much since the offset.
grown() {
    [ "$(size)" -ge $(($1 + $2)) ]
}

# A quarter of a second of idle sound (48000 bytes) holds -0.2 throughout.
idle=$(size)
e2e_wait 10 grown "$idle" 48000 || e2e_die "the audio stream does not grow"
high=3e4ccccd # +0.2 as a 32-bit float; -0.2 is be4ccccd
e2e_check "idle stream holds -0.2" e2e_eq "be4ccccd " "$(values "$idle")" || e2e_finish

# BEEP 1,0 plays middle C (261.63 Hz) for a second: as many high runs in the stream.
for key in b e e p space 1; do
    e2e_press "$key" || e2e_die "key $key changed nothing on the screen"
done
e2e_press Control_L n || e2e_die "Symbol Shift + N changed nothing on the screen"
e2e_press 0 || e2e_die "key 0 changed nothing on the screen"
before=$(size)
e2e_press Return || e2e_die "Enter changed nothing on the screen"
# high_runs: how many times the stream has gone high since the offset.
high_runs() {
    tail -c +$((before + 1)) "$stream" | od -An -v -tx4 | tr -s ' ' '\n' | sed '/^$/d' |
        uniq | grep -c "^$high$"
}
# The ROM reports OK once the tone has played; by a second of stream later the
# speaker's queue has played out what was emulated until then.
report_shown() {
    e2e_shot "$shot" && e2e_frame "$shot" 288 224 "$frame" &&
        e2e_spectrum_text "$rom" "$frame" 23 "OK, 0:1"
}
e2e_check "report after BEEP" e2e_wait 15 report_shown
reported=$(size)
e2e_wait 10 grown "$reported" 192000
runs=$(high_runs)
about_262() {
    [ "$runs" -ge 240 ] && [ "$runs" -le 285 ]
}
e2e_check "BEEP 1,0 has about 262 cycles ($runs)" about_262

"$X_CLOSE" "$WID"
e2e_wait_exit
e2e_check "exit status after closing" e2e_eq 0 "$APP_STATUS"
e2e_check "standard error" e2e_eq "" "$(cat "$E2E_WORK/stderr")"
e2e_finish
