#!/usr/bin/env bash
# What installing puts on a desktop, checked with the desktop's own tools.
# Usage: dist.sh desktop|metainfo|man|help|install <source folder> [<build folder>]
set -u
check=$1
source=$(cd "$2" && pwd)
build=${3:+$(cd "$3" && pwd)}
dist=$source/dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# quiet <command…>: the command must succeed and print nothing at all.
quiet() {
  local said status
  said=$("$@" 2>&1)
  status=$?
  [ $status -eq 0 ] && [ -z "$said" ] || fail "$* -> status $status: $said"
}

# The options the code compares arguments with, one a line.
source_options() { grep -oh '"--[a-z0-9-]*"' "$@" | tr -d '"' | sort -u; }

# Every option the code knows appears in the manual page, written as roff writes it.
options_documented() {
  local page=$1
  shift
  local option
  for option in $(source_options "$@"); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$(basename "$page") leaves out $option"
  done
}

case $check in
desktop)
  quiet desktop-file-validate "$dist/tovrel.desktop"
  ;;
metainfo)
  # Pedantic notes may be printed; the exit status decides.
  said=$(appstreamcli validate --no-net "$dist/org.tovrel.Tovrel.metainfo.xml" 2>&1) ||
    fail "appstreamcli: $said"
  ;;
man)
  for page in "$dist/tovrel.1" "$dist/tovrel-run.1"; do
    quiet groff -ww -man -z "$page"
    MANWIDTH=80 man --warnings -l "$page" >page.txt 2>err.txt || fail "man $page -> status $?"
    [ -s err.txt ] && fail "man $page warns: $(cat err.txt)"
    [ "$(wc -l <page.txt)" -gt 40 ] || fail "man $page renders $(wc -l <page.txt) lines"
  done
  options_documented "$dist/tovrel.1" "$source/app/launch.cpp"
  options_documented "$dist/tovrel-run.1" "$source/app/launch.cpp" "$source/run/headless.cpp"
  ;;
help)
  # tovrel-run --help lists every option its parser knows, each once, on a line
  # of its own, and nothing else; --open is the window's launcher option.
  "$build/tovrel-run" --help >help.txt 2>err.txt || fail "--help -> status $?"
  [ -s err.txt ] && fail "--help writes to stderr: $(cat err.txt)"
  listed=$(sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p' help.txt | sort)
  known=$(source_options "$source/app/launch.cpp" "$source/run/headless.cpp" | grep -vx -- --open)
  [ "$listed" = "$(sort -u <<<"$listed")" ] || fail "--help lists an option twice"
  [ "$(sort -u <<<"$listed")" = "$known" ] ||
    fail "--help and the parser differ: $(diff <(echo "$listed") <(echo "$known") | grep '^[<>]' | tr '\n' ' ')"
  "$build/tovrel-run" --version | grep -Eqx 'tovrel-run [0-9]+\.[0-9]+\.[0-9]+' || fail "--version"
  ;;
install)
  prefix=$work/prefix
  # As `make install` does it: the programs stripped of their debug information.
  cmake --install "$build" --prefix "$prefix" --strip >install.txt 2>&1 ||
    fail "install: $(cat install.txt)"
  for program in tovrel tovrel-run; do
    readelf -S "$prefix/bin/$program" | grep -qE '\.(debug_info|symtab)' &&
      fail "bin/$program is not stripped"
  done
  for file in bin/tovrel bin/tovrel-run share/applications/tovrel.desktop \
    share/mime/packages/tovrel.xml share/icons/hicolor/scalable/apps/tovrel.svg \
    share/icons/hicolor/48x48/apps/tovrel.png share/icons/hicolor/128x128/apps/tovrel.png \
    share/icons/hicolor/256x256/apps/tovrel.png share/metainfo/org.tovrel.Tovrel.metainfo.xml \
    share/man/man1/tovrel.1 share/man/man1/tovrel-run.1; do
    [ -s "$prefix/$file" ] || fail "$file is not installed"
  done
  for size in 48 128 256; do
    got=$(identify -regard-warnings -format '%w %h' \
      "$prefix/share/icons/hicolor/${size}x${size}/apps/tovrel.png" 2>&1)
    [ "$got" = "$size $size" ] || fail "the ${size} px icon is [$got]"
  done
  # The metainfo read beside the desktop entry and the icon it names.
  said=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli tree: $said"
  # The file types compile into a MIME database.
  XDG_DATA_DIRS=$prefix/share quiet update-mime-database "$prefix/share/mime"
  [ -s "$prefix/share/mime/application/x-zx-spectrum-tap.xml" ] || fail "no MIME type for TAP"
  # The installed programs run from their new place.
  "$prefix/bin/tovrel-run" --frames 5 --screenshot shot.png >out.txt 2>err.txt ||
    fail "installed tovrel-run -> status $?, stderr [$(cat err.txt)]"
  grep -q '^5 frames, ' out.txt || fail "installed tovrel-run printed [$(cat out.txt)]"
  got=$(identify -regard-warnings -format '%w %h' shot.png 2>&1)
  [ "$got" = "288 224" ] || fail "installed tovrel-run's screenshot is [$got]"
  got=$("$prefix/bin/tovrel" --machine pet 2>&1 >/dev/null)
  [ "$got" = "tovrel: unknown machine pet" ] || fail "installed tovrel says [$got]"
  ;;
*)
  fail "unknown check $check"
  ;;
esac

[ $failures -eq 0 ] || exit 1
echo "dist $check: all checks passed"
