#!/usr/bin/env bash
# Runs scripts/play's argument handling without installing or building anything: a copy of the script in
# a scratch tree whose package installer, cmake, xvfb-run and player are stand-ins; the player writes down
# the arguments it was given. Every argument must reach the player as it was written, one for one, with a
# display and without one (through xvfb-run).
# Usage: play_arguments_test.sh <scripts/play> <scratch folder>
set -euo pipefail
play="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/run"
cp "$play" "$work/tree/scripts/play"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-packages"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
# xvfb-run: takes its own options (as far as the first word that is not one), then runs the rest.
cat >"$work/bin/xvfb-run" <<'XVFB'
#!/usr/bin/env bash
while [[ $# -gt 0 && "$1" == -* ]]; do
  case "$1" in
    -s | -n | -e | -f | -p | -w) shift 2 ;;
    *) shift ;;
  esac
done
exec "$@"
XVFB
# The player: one line per argument, then a line "end", so that an empty or missing argument shows.
cat >"$work/tree/build/release/src/app/tessaroll" <<'PLAYER'
#!/usr/bin/env bash
for a in "$@"; do printf '[%s]\n' "$a"; done >"$PLAYED"
echo end >>"$PLAYED"
PLAYER
chmod +x "$work/tree/scripts/"* "$work/bin/"* "$work/tree/build/release/src/app/tessaroll"

failures=0
# check <expected lines...> -- <arguments...>
check() {
  local expected=()
  while [[ "$1" != "--" ]]; do expected+=("$1"); shift; done
  shift
  local display
  # A display SDL needs no X server for, then none at all, so that the script goes through xvfb-run.
  for display in offscreen ""; do
    local out="$work/played"
    rm -f "$out"
    (cd "$work/run" && PATH="$work/bin:$PATH" PLAYED="$out" SDL_VIDEODRIVER="$display" DISPLAY= WAYLAND_DISPLAY= \
      "$work/tree/scripts/play" "$@") >/dev/null 2>"$work/stderr" || true
    local got
    got=$(cat "$out" 2>/dev/null || echo "(the player did not run: $(cat "$work/stderr"))")
    local want
    want=$(printf '%s\n' "${expected[@]}" end)
    if [[ "$got" != "$want" ]]; then
      printf 'scripts/play %s (SDL_VIDEODRIVER=%s)\n  expected:\n%s\n  the player got:\n%s\n' "$*" "$display" \
        "$want" "$got" >&2
      failures=$((failures + 1))
    fi
  done
}

check --
check '[--help]' -- --help
check '[-x]' -- -x
check '[demo.qtz]' -- demo.qtz
check '[../projects/a b.qtz]' -- '../projects/a b.qtz'
check '[/no/such/file]' -- /no/such/file
check '[]' -- ''
check '[first]' '[--second]' -- first --second

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play's arguments failed" >&2
  exit 1
fi
echo "scripts/play passes every argument through untouched"
