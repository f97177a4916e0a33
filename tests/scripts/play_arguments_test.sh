#!/usr/bin/env bash
# Runs scripts/play without installing or building anything: a copy of the script in a scratch tree whose
# package installer, cmake, X server (Xvfb, and xauth) and player are stand-ins; the player writes down the
# arguments it was given, the others their calls.
# - Every argument must reach the player as it was written, one for one, with a display and without one (on the
#   virtual X server).
# - The build is brought up to date (by Ninja, through cmake --build) before the player starts; the packages are
#   checked and the folder configured only when it holds no build files or the build fails, and a folder
#   configured before keeps its own options.
# Usage: play_arguments_test.sh <scripts/play> <scratch folder>
set -euo pipefail
play="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/run"
cp "$play" "$work/tree/scripts/play"
# The stand-ins write each call to $CALLS; cmake's build fails once when the file $BUILD_FAILS exists (and
# removes it).
printf '#!/bin/sh\necho install-packages >>"$CALLS"\n' >"$work/tree/scripts/install-packages"
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/sh
echo "cmake $*" >>"$CALLS"
if [ "$1" = --build ] && [ -n "${BUILD_FAILS:-}" ] && [ -f "$BUILD_FAILS" ]; then
  rm -f "$BUILD_FAILS"
  exit 1
fi
exit 0
CMAKE
# Xvfb: writes its display to the descriptor -displayfd names, then waits to be ended.
cat >"$work/bin/Xvfb" <<'XVFB'
#!/usr/bin/env bash
while [[ $# -gt 0 ]]; do
  [[ "$1" != -displayfd ]] || fd="$2"
  shift
done
echo 99 >&"$fd"
eval "exec $fd>&-"
exec sleep 600
XVFB
# shellcheck source=tests/scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
stand_in_xauth "$work/bin/xauth"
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
  # A display SDL needs no X server for, then none at all, so that the script starts its own X server.
  for display in offscreen ""; do
    local out="$work/played"
    rm -f "$out"
    (cd "$work/run" && PATH="$work/bin:$PATH" PLAYED="$out" CALLS=/dev/null SDL_VIDEODRIVER="$display" DISPLAY= \
      WAYLAND_DISPLAY= "$work/tree/scripts/play" "$@") >/dev/null 2>"$work/stderr" || true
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

# check_build <build files: none, cache (configured, build.ninja gone) or built> <the build: passes or fails once>
#   <calls...>
# The build folder as described, then scripts/play; the calls made before the player, in order (with the
# scratch tree's root as ROOT), and the player must have run.
release="$work/tree/build/release"
check_build() {
  local files="$1" outcome="$2"
  shift 2
  rm -f "$release/CMakeCache.txt" "$release/build.ninja" "$work/calls" "$work/played" "$work/fails"
  [[ "$files" == none ]] || touch "$release/CMakeCache.txt"
  [[ "$files" != built ]] || touch "$release/build.ninja"
  [[ "$outcome" == passes ]] || touch "$work/fails"
  (cd "$work/run" && PATH="$work/bin:$PATH" PLAYED="$work/played" CALLS="$work/calls" BUILD_FAILS="$work/fails" \
    SDL_VIDEODRIVER=offscreen "$work/tree/scripts/play") >/dev/null 2>"$work/stderr" || true
  local got want
  got=$(sed "s|$work/tree|ROOT|g" "$work/calls" 2>/dev/null || true)
  want=$(printf '%s\n' "$@")
  if [[ "$got" != "$want" || ! -f "$work/played" ]]; then
    printf 'scripts/play with build files "%s", a build that %s\n  expected the calls:\n%s\n  got:\n%s\n' \
      "$files" "$outcome" "$want" "$got" >&2
    [[ -f "$work/played" ]] || echo "  and the player did not run: $(cat "$work/stderr")" >&2
    failures=$((failures + 1))
  fi
}

build="cmake --build ROOT/build/release -j $(nproc)"
check_build built passes "$build"
check_build built "fails once" "$build" install-packages "$build"
check_build cache passes install-packages "cmake -S ROOT -B ROOT/build/release" "$build"
check_build none passes install-packages \
  "cmake -S ROOT -B ROOT/build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSAROLL_TESTS=OFF -DTESSAROLL_BENCH=OFF" \
  "$build"

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play failed" >&2
  exit 1
fi
echo "scripts/play passes every argument through untouched, and installs and configures only when it must"
