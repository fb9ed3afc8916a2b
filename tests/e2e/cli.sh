#!/usr/bin/env bash
# Launch failures that need no window: exact standard error and exit status 1.
# Usage: cli.sh <path to tovrel or tovrel-run>
set -u
tovrel=$1
# tovrel names --open for a file given without an option; tovrel-run has no --open.
hint() {
  [ "$(basename "$tovrel")" = tovrel ] && echo " (to open a file: tovrel --open $1)"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TOVREL_CONFIG_DIR="$work/settings"
failures=0

# expect "<expected stderr>" args...
expect() {
  local want=$1
  shift
  local got status
  got=$("$tovrel" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$got" != "$want" ] || [ $status -ne 1 ]; then
    echo "FAIL: tovrel $* -> status $status, stderr [$got], want [$want]"
    failures=$((failures + 1))
  fi
}

missing="No such file or directory (os error 2)"
expect "tovrel: unknown model 64" --model 64
expect "tovrel: missing value for --model" --model
expect "tovrel: unknown argument game.tap$(hint game.tap)" game.tap
expect "tovrel: unknown argument --frobnicate" --frobnicate
expect "tovrel: missing value for --tap" --tap
expect "tovrel: unknown model --tap" --model --tap
expect "tovrel: --sna: $missing" --rom --sna
expect "tovrel: unknown machine C64" --machine C64
expect "tovrel: game.prg: $missing" --prg game.prg
expect "tovrel: game.t64: $missing" --t64 game.t64
expect "tovrel: game.d64: $missing" --d64 game.d64
expect "tovrel: k.rom: $missing" --kernal k.rom
expect "tovrel: b.tzx: $missing" --tap a.tap --tzx b.tzx
expect "tovrel: unknown argument --foo" --model 48 --foo
expect "tovrel: missing value for --rom" --model 48 --rom
expect "tovrel: missing value for --rom" --tap x.tap --rom

expect "tovrel: unknown argument x.sna$(hint x.sna)" --rom a.rom x.sna

# With the program present, the missing ROMs are named next: looked for as the
# window looks for them (the settings' ROM folder, then the roms folders).
printf '\x01\x08\x00' > game.prg
no_kernal="missing ROM c64-kernal.rom (set Settings → ROM Folder… or place files in roms/)"
expect "tovrel: $no_kernal" --prg game.prg
expect "tovrel: $no_kernal" --t64 game.prg
expect "tovrel: $no_kernal" --d64 game.prg
expect "tovrel: $no_kernal" --machine c64
expect "tovrel: my.bas: $missing" --machine c64 --kernal game.prg --basic my.bas
# A snapshot is read after the ROM and checked when the machine is built.
expect "tovrel: game.z80: $missing" --z80 game.z80
expect "tovrel: missing value for --z80" --rom game.prg --z80
head -c 40 /dev/zero > short.z80
expect "tovrel: z80 snapshot: a second header of 0 bytes is neither version 2 nor 3" --z80 short.z80
# A ROM of the other model is named before the window opens, with what to add.
head -c 32768 /dev/zero > 128.rom
head -c 16384 /dev/zero > 48.rom
expect "tovrel: rom length 32768 is a 128K ROM: add --model 128" --rom 128.rom
expect "tovrel: rom length 16384 is a 48K ROM: name a 128K ROM with --rom, or leave out --model 128" \
  --rom 48.rom --model 128
# tovrel-run's snapshot at the end is named for its format.
if [ "$(basename "$tovrel")" = tovrel-run ]; then
  expect "tovrel: --save-snapshot: game.tap does not end in .sna, .z80 or .szx" \
    --save-snapshot game.tap
fi
# A folder is not a readable file.
mkdir folder
expect "tovrel: folder: Is a directory (os error 21)" --rom folder

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all launch failures match"
