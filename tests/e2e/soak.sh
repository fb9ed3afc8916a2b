#!/usr/bin/env bash
# Soak: the window runs a BASIC loop for a long time under Xvfb while its
# resident memory is sampled every 10 s. Fails when the process dies or its
# memory grows by more than 1 MB after the first minute. Not part of CI.
# Usage: soak.sh <tovrel> <Spectrum ROM> <minutes>
set -u
tovrel=$1
rom=$2
minutes=$3
work=$(mktemp -d)
export TOVREL_CONFIG_DIR="$work/settings"
export LIBGL_ALWAYS_SOFTWARE=1

display=99
while [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$display
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$tovrel" --rom "$rom" >"$work/tovrel.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name Tovrel | head -n 1)
if [ -z "$window" ]; then
  echo "soak: no window appeared"; cat "$work/tovrel.log"; exit 1
fi
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 5  # the ROM boots

# Each key is held for several frames: a press and release within one frame is
# never seen, and a busy host may run fewer frames than the clock says.
hold() {
  xdotool keydown "$@"
  sleep 0.3
  local keys=("$@") k
  for ((k = ${#keys[@]} - 1; k >= 0; k--)); do xdotool keyup "${keys[k]}"; done
  sleep 0.3
}
# Lower-case letters and digits are their keys; the rest is SYMBOL SHIFT (Control) + a key.
type_line() {
  local text=$1 c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      ' ') hold space ;;
      ':') hold ctrl z ;;
      '=') hold ctrl l ;;
      '+') hold ctrl k ;;
      ';') hold ctrl o ;;
      ',') hold ctrl n ;;
      *) hold "$c" ;;
    esac
  done
  hold Return
  sleep 1
}
# OpenSE BASIC takes keywords letter by letter; PRINT AT keeps the screen from
# filling up and stopping at "scroll?".
type_line "10 let a=0"
type_line "20 print at 0,0;a: let a=a+1: goto 20"
type_line "run"

# The counter must be moving.
corner() { import -window "$window" rgb:- 2>/dev/null | md5sum; }
first=$(corner)
sleep 2
if [ "$(corner)" = "$first" ]; then
  echo "soak: the BASIC program is not running"; exit 1
fi

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$app/status" 2>/dev/null; }
samples=$((minutes * 6))
echo "soak: $minutes min, resident memory (kB) every 10 s"
baseline=""
highest=0
for ((n = 1; n <= samples; n++)); do
  sleep 10
  kb=$(rss)
  if [ -z "$kb" ]; then
    echo "soak: tovrel ended after $((n * 10)) s"; cat "$work/tovrel.log"; exit 1
  fi
  printf '%4d s  %s kB\n' $((n * 10)) "$kb"
  [ $n -eq 6 ] && baseline=$kb
  [ -n "$baseline" ] && [ "$kb" -gt "$highest" ] && highest=$kb
done
[ -n "${SOAK_SCREENSHOT:-}" ] && import -window root "$SOAK_SCREENSHOT" 2>/dev/null
growth=$((highest - baseline))
echo "soak: after the first minute $baseline kB, highest $highest kB, growth $growth kB"
if [ "$growth" -gt 1024 ]; then
  echo "soak: FAILED, memory grew by more than 1 MB"
  exit 1
fi
echo "soak: passed"
