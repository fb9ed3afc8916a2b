#!/usr/bin/env bash
# tovrel-run from the outside: screenshots, typed input, a fast-loaded tape,
# the audio file, and failures worded as tovrel words them.
# Usage: run.sh <tovrel-run> <fixtures folder> [<tovrel>]
set -u
run=$1
fixtures=$2
tovrel=${3:-}
rom=/usr/share/spectrum-roms/opense.rom
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TOVREL_CONFIG_DIR="$work/settings"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

pixel() { convert -regard-warnings "$1" -format "%[pixel:p{$2,$3}]" info: 2>&1; }
# The raw pixels of a w×h+x+y region, as a checksum.
region() { convert -regard-warnings "$1" -crop "$2" +repage rgb:- | md5sum | cut -d' ' -f1; }
# expect_pixel <file> <x> <y> <colour>
expect_pixel() {
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1 ($2,$3) is $got, want $4"
}
# runs tovrel-run and fails the test when it does not succeed.
ok_run() {
  "$run" "$@" >out.txt 2>err.txt || fail "tovrel-run $* -> status $?, stderr [$(cat err.txt)]"
}

# The start program: 288 × 224, a blue border and three bright white lines on black.
ok_run --frames 10 --screenshot start.png
size=$(identify -regard-warnings -format '%w %h' start.png 2>&1)
[ "$size" = "288 224" ] || fail "start.png is [$size], want 288 224"
expect_pixel start.png 0 0 "srgb(0,0,215)"
expect_pixel start.png 287 223 "srgb(0,0,215)"
for y in 80 144; do
  expect_pixel start.png 100 $y "srgb(255,255,255)"
  expect_pixel start.png 100 $((y + 1)) "srgb(0,0,0)"
done
grep -Eq '^10 frames, 0\.20 s emulated, [0-9.]+ s wall, [0-9.]+x real time$' out.txt ||
  fail "summary [$(cat out.txt)]"

# OpenSE BASIC works out a typed sum: the answer's cells match those of the
# number printed directly; capitals, quotes and * need CAPS and SYMBOL SHIFT.
ok_run --rom "$rom" --frames 400 --type $'PRINT 6*7\n' --screenshot sum.png
ok_run --rom "$rom" --frames 400 --type $'print "42"\n' --screenshot text.png
ok_run --rom "$rom" --frames 400 --type $'print "24"\n' --screenshot other.png
answer=$(region sum.png 16x8+16+16)
[ "$answer" = "$(region text.png 16x8+16+16)" ] || fail "PRINT 6*7 does not show 42"
[ "$answer" != "$(region other.png 16x8+16+16)" ] || fail "42 and 24 look the same"
[ "$answer" != "$(region sum.png 16x8+16+40)" ] || fail "the answer cells are blank"

# A tape made by zmakebas, loaded silently: the load command is typed by itself
# (spelt letter by letter, as OpenSE BASIC takes its words), its standard blocks
# go to the ROM's loader at once, and the program starts itself and paints a
# red border around yellow paper.
printf '10 BORDER 2: PAPER 6: CLS\n20 PRINT "LOADED"\n' >paint.bas
zmakebas -a 10 -n paint -o paint.tap paint.bas
ok_run --rom "$rom" --tap paint.tap --fast --frames 300 --screenshot fast.png
expect_pixel fast.png 0 0 "srgb(215,0,0)"
expect_pixel fast.png 150 150 "srgb(215,215,0)"
# At the tape's own speed the program has not arrived by then.
ok_run --rom "$rom" --tap paint.tap --frames 300 --screenshot slow.png
[ "$(pixel slow.png 150 150)" != "srgb(215,215,0)" ] || fail "the tape loaded without --fast"
# The same tape as a CSW recording written by another program (Z-RLE, 44.1 kHz
# samples): no block to hand over, so the ROM's loader reads it through the
# cassette input, its pulses timed from the samples.
tapeconv paint.tap paint.csw
ok_run --rom "$rom" --tap paint.csw --fast --frames 300 --screenshot csw.png
expect_pixel csw.png 150 150 "srgb(215,215,0)"

# BEEP 1,0 is middle C: the beeper's two levels (±0.2), about 523 level
# changes in its second, 960 samples a frame, in a 48 kHz float WAV.
ok_run --rom "$rom" --frames 400 --type $'BEEP 1,0\n' --audio beep.wav
header=$(od -An -v -tx1 -N58 beep.wav | tr -d ' \n')
want_header=52494646$(printf '%08x' $((50 + 400 * 960 * 4)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')
want_header+=57415645666d74201200000003000100 # WAVE, fmt , 18 bytes, float, mono
want_header+=80bb0000 # 48000
[ "${header:0:${#want_header}}" = "$want_header" ] || fail "WAV header $header, want $want_header…"
levels=$(od -An -v -tx4 -j58 beep.wav | tr -s ' ' '\n' | grep . |
  awk '{ seen[$1]++; if (NR > 1 && $1 != last) changes++; last = $1 }
       END { for (v in seen) printf "%s ", v; printf "%d %d\n", NR, changes }')
read -r -a parts <<<"$levels"
n=${#parts[@]}
samples=${parts[n - 2]}
changes=${parts[n - 1]}
values=$(printf '%s\n' "${parts[@]:0:n-2}" | sort | tr '\n' ' ')
[ "$values" = "3e4ccccd be4ccccd " ] || fail "beeper levels [$values], want ±0.2 only"
[ "$samples" = $((400 * 960)) ] || fail "$samples samples, want $((400 * 960))"
[ "$changes" -ge 450 ] && [ "$changes" -le 600 ] || fail "$changes level changes, want about 523"

# The C64 with the test ROM set: 384 × 264 with a light blue border, and the
# typed text echoes.
c64=(--machine c64 --kernal "$fixtures/kernal.bin" --basic "$fixtures/basic.bin"
  --chargen "$fixtures/chargen.bin")
ok_run "${c64[@]}" --frames 250 --screenshot c64.png
ok_run "${c64[@]}" --frames 250 --type 'HELLO' --screenshot hello.png
size=$(identify -regard-warnings -format '%w %h' c64.png 2>&1)
[ "$size" = "384 264" ] || fail "c64.png is [$size], want 384 264"
expect_pixel c64.png 0 0 "srgb(104,100,255)"
[ "$(region c64.png 320x200+32+32)" != "$(region hello.png 320x200+32+32)" ] ||
  fail "typing HELLO changed nothing on the C64"
# A disk starts its first program, which loads and runs the second: READY.,
# the typed LOAD, READY., RUN, the second part's line and READY. again, where
# the C64 alone shows only the first READY.
ok_run "${c64[@]}" --d64 "$fixtures/disk.d64" --frames 300 --screenshot disk.png
for row in 1 2 3 4 5; do
  [ "$(region disk.png 320x8+32+$((32 + 8 * row)))" != "$(region c64.png 320x8+32+$((32 + 8 * row)))" ] ||
    fail "text row $row of the disk run is empty"
done
[ "$(region disk.png 320x8+32+80)" = "$(region c64.png 320x8+32+80)" ] ||
  fail "the disk run printed more than six rows"

# Ending conditions, counted from power-on. A C64 program at $C000 counts X
# through 256 loops, writes its verdict to the debug cartridge at $D7FF and
# loops at $C00A for ever; it goes in once BASIC prints READY.
verdict_prg() { printf '\x00\xc0\xa2\x00\xe8\xd0\xfd\xa9'"$1"'\x8d\xff\xd7\x4c\x0a\xc0' >"$2"; }
verdict_prg '\x00' pass.prg
verdict_prg '\xff' fail.prg
# ends <status> <stderr> args...: the run ends with that status and says only that.
ends() {
  local want=$1 said=$2 status
  shift 2
  "$run" "$@" >out.txt 2>err.txt
  status=$?
  [ $status -eq "$want" ] && [ "$(cat err.txt)" = "$said" ] ||
    fail "tovrel-run $* -> status $status [$(cat err.txt)], want $want [$said]"
}
ends 0 "" "${c64[@]}" --debugcart --prg pass.prg --dump-state pass.txt --dump-memory '$C000:13:prog.bin'
grep -Eq '^PC=C00A A=00 X=00 Y=[0-9A-F]{2} SP=[0-9A-F]{2} P=[0-9A-F]{2} cycles=[0-9]+$' pass.txt ||
  fail "pass.txt: [$(cat pass.txt)]"
[ "$(od -An -tx1 prog.bin)" = "$(tail -c +3 pass.prg | od -An -tx1)" ] ||
  fail "the memory dump at \$C000 is [$(od -An -tx1 prog.bin)]"
ends 255 "" "${c64[@]}" --debugcart --prg fail.prg
# Without --debugcart the write is the SID mirror's: the frames run out.
ends 0 "" "${c64[@]}" --prg fail.prg --frames 200 --dump-state deaf.txt
grep -q '^PC=C00[A-C] ' deaf.txt || fail "deaf.txt: [$(cat deaf.txt)]"
# The loop never writes: the cycle limit ends it, or the first limit of two.
printf '\x00\xc0\x4c\x00\xc0' >loop.prg
ends 1 "tovrel: cycle limit reached" "${c64[@]}" --debugcart --limit-cycles 1000000 --prg loop.prg \
  --dump-state limit.txt --screenshot limit.png
cycles=$(sed -n 's/.* cycles=\([0-9]*\)$/\1/p' limit.txt)
[ -n "$cycles" ] && [ "$cycles" -ge 1000000 ] && [ "$cycles" -lt 1000003 ] ||
  fail "the cycle limit ended at [$(cat limit.txt)]"
[ "$(identify -regard-warnings -format '%w %h' limit.png 2>&1)" = "384 264" ] ||
  fail "limit.png is not the C64's picture"
grep -q '^51 frames, 1.02 s emulated' out.txt || fail "limit summary [$(cat out.txt)]"
ends 0 "" "${c64[@]}" --limit-cycles 1000000000 --frames 20 --prg loop.prg
grep -q '^20 frames, 0.40 s emulated' out.txt || fail "frames before cycles [$(cat out.txt)]"
ends 0 "" "${c64[@]}" --until-pc 0xC003 --until-pc '$C000' --prg loop.prg --dump-state pc.txt
grep -q '^PC=C000 ' pc.txt || fail "until-pc stopped at [$(cat pc.txt)]"
# A break stops there too and shows the registers and the instructions around.
ends 0 "" "${c64[@]}" --break 0xC005 --prg pass.prg
grep -q '^break at \$C005$' out.txt && grep -q '^PC=C005 A=00 X=00 ' out.txt &&
  grep -q '^  C003  D0 FD        BNE \$C002$' out.txt &&
  grep -q '^> C005  A9 00        LDA #\$00$' out.txt &&
  grep -q '^  C007  8D FF D7     STA \$D7FF$' out.txt || fail "break report [$(cat out.txt)]"
# A Spectrum program gives its verdict with OUT to port 0xDBFF (56319).
printf '10 OUT 56319,42\n' >verdict.bas
zmakebas -a 10 -n verdict -o verdict.tap verdict.bas
ends 42 "" --rom "$rom" --autostart verdict.tap --fast --debugcart --limit-cycles 100000000
ends 0 "" --rom "$rom" --tap verdict.tap --fast --frames 300
ends 1 "tovrel: the VIC-II 8565 is not modelled yet" "${c64[@]}" --vic 8565 --debugcart --prg pass.prg
ends 0 "" "${c64[@]}" --sid 8580 --debugcart --prg pass.prg
ends 0 "" "${c64[@]}" --cia 6526 --sid 6581 --vic 6569 --debugcart --prg pass.prg
ends 0 "" "${c64[@]}" --cia 6526a --debugcart --prg pass.prg

# A rewind through a state record: frames 200-399 run again from the record of
# frame 200 and show and play exactly what they did, on a Spectrum loading a
# tape with its sound while keys are typed, and on a C64 starting a disk.
rewind() {
  "$run" "$@" >out.txt 2>err.txt
  status=$?
  [ $status -eq 0 ] && [ "$(cat out.txt)" = "rewind check: identical" ] && [ ! -s err.txt ] ||
    fail "rewind $* -> status $status [$(cat out.txt)] [$(cat err.txt)]"
}
rewind --rom "$rom" --tap paint.tap --type $'print 1\n' --rewind-check 400
rewind "${c64[@]}" --d64 "$fixtures/disk.d64" --rewind-check 400
# --save-snapshot: the Spectrum as the run ends, in the format its name asks
# for; each file reopens and plays on to the same picture.
for kind in sna z80 szx; do
  ends 0 "" --rom "$rom" --frames 400 --type $'print 6*7\n' --save-snapshot "end.$kind"
  ends 0 "" --rom "$rom" --autostart "end.$kind" --frames 25 --screenshot "again-$kind.png"
done
[ "$(stat -c %s end.sna)" = 49179 ] || fail "end.sna is $(stat -c %s end.sna) bytes"
[ "$(head -c 4 end.szx)" = ZXST ] || fail "end.szx does not start ZXST"
[ "$(od -An -tx1 -j6 -N2 end.z80)" = " 00 00" ] || fail "end.z80 is not version 2 or 3"
for kind in z80 szx; do
  [ "$(region again-$kind.png 256x192+16+16)" = "$(region again-sna.png 256x192+16+16)" ] ||
    fail "the .$kind snapshot plays on to another picture than the SNA"
done

# Failures: one "tovrel: " line and status 1, with tovrel's own words where
# both have them.
echo 'hello' >notes.txt
# expect "<expected stderr>" args...
expect() {
  local want=$1 got status
  shift
  got=$("$run" "$@" 2>&1 >/dev/null)
  status=$?
  [ "$got" = "$want" ] && [ $status -eq 1 ] ||
    fail "tovrel-run $* -> status $status, stderr [$got], want [$want]"
}
expect "tovrel: missing value for --frames" --frames
expect "tovrel: --save-snapshot: end.png does not end in .sna, .z80 or .szx" --save-snapshot end.png
expect "tovrel: --save-snapshot: the C64 has no snapshot format" "${c64[@]}" --save-snapshot c64.szx
expect "tovrel: invalid frame count ten" --frames ten
expect "tovrel: invalid frame count ten" --rewind-check ten
expect "tovrel: missing value for --rewind-check" --rewind-check
expect "tovrel: unknown argument --foo" --foo x --frames ten
expect "tovrel: missing value for --screenshot" --rom "$rom" --screenshot
expect "tovrel: cannot type [" --rom "$rom" --type '[1]'
expect "tovrel: invalid cycle count 1e6" --limit-cycles 1e6
expect "tovrel: invalid address C000 (hex, as 0xC000 or \$C000)" --until-pc C000
expect "tovrel: invalid address 0x10000 (hex, as 0xC000 or \$C000)" --until-pc 0x10000
expect "tovrel: invalid address C005 (hex, as 0xC000 or \$C000)" --break C005
expect "tovrel: --rewind-check cannot be combined with --break" --break 0xC005 --rewind-check 10
expect "tovrel: invalid memory dump FF00:512:x.bin (START:LENGTH:FILE)" --dump-memory FF00:512:x.bin
expect "tovrel: invalid memory dump 0:16 (START:LENGTH:FILE)" --dump-memory 0:16
expect "tovrel: the VIC-II 6567 is not modelled yet" --vic 6567
expect "tovrel: unknown CIA 6510" --cia 6510
# Only regular files are read: a device or a pipe would feed or hold the run for ever.
mkfifo pipe.tap
expect "tovrel: /dev/zero: not a regular file" --tap /dev/zero
expect "tovrel: pipe.tap: not a regular file" --tap pipe.tap
expect "tovrel: the ending options need a ROM: the start program keeps no time" --limit-cycles 100
expect "tovrel: --rewind-check cannot be combined with --debugcart" --debugcart --rewind-check 10
expect "tovrel: notes.txt is not a rom, sna, z80, szx, tap, tzx, pzx, csw, prg, p00, t64, or d64" --autostart notes.txt
expect "tovrel: nowhere/shot.png: No such file or directory (os error 2)" --frames 1 \
  --screenshot nowhere/shot.png
# A program that saves itself: what it saved comes out as TAP, TZX and PZX files
# that tzxlist reads, header and data with good checksums; a run that saved nothing
# says so.
saver="$fixtures/saver.tap"
for extension in tap tzx pzx; do
  ok_run --rom "$rom" --tap "$saver" --fast --type $'\n\n\n' --frames 1200 \
    --save-tape "saved.$extension"
  listing=$(tzxlist "saved.$extension" 2>&1)
  grep -qF 'Program: "keeper    "' <<<"$listing" || fail "saved.$extension: [$listing]"
  [ "$(grep -c '(PASS)' <<<"$listing")" = 2 ] || fail "saved.$extension checksums: [$listing]"
done
expect "tovrel: no recording to save" --rom "$rom" --frames 5 --save-tape none.tap

# C64 ROMs not named are found through the settings' ROM folder, as the window finds them.
mkdir -p settings c64roms
for name in kernal basic chargen; do cp "$fixtures/$name.bin" "c64roms/c64-$name.rom"; done
echo "rom_folder=$work/c64roms" >settings/config.txt
ok_run --machine c64 --frames 5
rm settings/config.txt
head -c 100 "$rom" >short.rom
head -c 20 paint.tap >cut.tap
expect "tovrel: d64 image length 100 is not a supported image" "${c64[@]}" --d64 short.rom
refusals=("--rom short.rom" "--tap cut.tap" "--sna short.rom" "--machine c64"
  "--prg short.rom --kernal short.rom --basic short.rom --chargen short.rom")
for args in "${refusals[@]}"; do
  # shellcheck disable=SC2086
  got=$("$run" $args 2>&1 >/dev/null)
  status=$?
  [ $status -eq 1 ] && [ "${got#tovrel: }" != "$got" ] || fail "$args -> status $status [$got]"
  if [ -n "$tovrel" ]; then
    # shellcheck disable=SC2086
    want=$("$tovrel" $args 2>&1 >/dev/null)
    [ "$got" = "$want" ] || fail "$args: tovrel-run says [$got], tovrel [$want]"
  fi
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "tovrel-run: all checks passed"
