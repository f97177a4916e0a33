#!/usr/bin/env bash
# Runs scripts/play without a display and without installing, building or playing anything: a copy of the script
# in a scratch tree whose package installer, cmake, X server (Xvfb, and xauth) and player are stand-ins, started
# as a terminal starts a command (a session of its own here, so that its group can be signalled as Ctrl+C does).
# The stand-in server and player write down the signals they take and end on SIGTERM, HUP and INT as the real
# ones do. Each case asserts how the script ends (within a minute, with which code) and that nothing is left:
# no stand-in still running, nothing in the temporary folder or the runtime folder.
# - Ctrl+C (SIGINT to the group) while the player plays reaches the player and not the X server, which is ended
#   only after the player, by the script.
# - A signal to the group at every moment of the start (the build check, the X server's start, the player's
#   first milliseconds, its play): the script ends, and never waits for the X server.
# - SIGKILL to the script: the player and the X server end with it, and the next run removes the scratch folder
#   the killed one left (with the X server's cookie).
# - SIGINT to the script's own process during its build check ends it there, before anything plays.
# - A TMPDIR that is missing or a file: the script plays all the same, with the player given that TMPDIR.
# - What the start's sweep takes: only the scratch folders of this script's runs that no run holds.
# Usage: play_ends_test.sh <scripts/play> <scratch folder>
set -euo pipefail
play="$1"
work="$2"
if ! command -v setpriv >/dev/null 2>&1 || ! command -v flock >/dev/null 2>&1; then
  echo "setpriv or flock (util-linux) is not installed: scripts/play without a display is not tried"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/tmp" "$work/run" "$work/out"
cp "$play" "$work/tree/scripts/play"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-packages"
touch "$work/tree/build/release/build.ninja"
# cmake: the build is up to date; with $BUILDING set it marks that file and takes ten seconds.
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/sh
if [ -n "${BUILDING:-}" ]; then
  touch "$BUILDING"
  sleep 10
fi
exit 0
CMAKE
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xauth"
# Xvfb: writes its process id, and display 99 to the descriptor -displayfd names, then runs until a signal,
# which it writes down (with its own SIGINT at its default, as the real server takes SIGINT).
cat >"$work/bin/Xvfb" <<'XVFB'
#!/usr/bin/env bash
while [[ $# -gt 0 ]]; do
  [[ "$1" != -displayfd ]] || fd="$2"
  shift
done
echo $$ >"$OUT/server.pid"
exec env --default-signal=INT bash -c '
  for s in INT TERM HUP; do trap "echo $s >>\"\$OUT/server.signals\"; kill \$!; exit 0" $s; done
  echo 99 >&'"$fd"'
  exec '"$fd"'>&-
  sleep 600 &
  wait'
XVFB
# The player: writes its process id and what it was given; with $PLAYER_WAITS it runs until a signal, which it
# writes down, and ends with code 0 (as the real one ends on SIGINT, SIGTERM and SIGHUP); else it ends at once.
cat >"$work/tree/build/release/src/app/tessaroll" <<'PLAYER'
#!/usr/bin/env bash
echo $$ >"$OUT/player.pid"
echo "TMPDIR=${TMPDIR-} UNSEEN=${TESSAROLL_DISPLAY_UNSEEN-}" >"$OUT/played"
[[ -n "${PLAYER_WAITS:-}" ]] || exit 0
for s in INT TERM HUP; do trap "echo $s >>\"$OUT/player.signals\"; kill \$!; exit 0" $s; done
sleep 600 &
touch "$OUT/player.ready"
wait
PLAYER
chmod +x "$work/tree/scripts/"* "$work/bin/"* "$work/tree/build/release/src/app/tessaroll"

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# shellcheck source=tests/scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# Waits up to a minute for the file $1.
appears() {
  local tries
  for ((tries = 0; tries < 1200; ++tries)); do
    [[ ! -e "$1" ]] || return 0
    sleep 0.05
  done
  return 1
}

script=
# start [VARIABLE=VALUE...]: scripts/play in a session of its own, as from a terminal (SIGINT at its default).
start() {
  rm -rf "${work:?}/out"/*
  (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PATH="$work/bin:$PATH" OUT="$work/out" \
    TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" "$@" --default-signal=INT,QUIT \
    setsid "$work/tree/scripts/play") >/dev/null 2>"$work/stderr" &
  script=$!
  # Signalled as a group only once it leads one.
  local tries stat fields
  for ((tries = 0; tries < 6000; ++tries)); do
    { read -r stat <"/proc/$script/stat"; } 2>/dev/null || return 0
    # shellcheck disable=SC2206 # numbers and a state letter, split at blanks
    fields=(${stat##*) })
    [[ "${fields[2]}" != "$script" ]] || return 0
    sleep 0.01
  done
}

# finished <case> <allowed codes...>: the script ends within a minute with one of the codes; nothing is left.
finished() {
  local name="$1"
  shift
  if ! ended_within "$script" 600; then
    fail "$name: scripts/play still runs a minute later"
    kill -s KILL -- "-$script" 2>/dev/null || true
  fi
  local code=0
  wait "$script" 2>/dev/null || code=$?
  local allowed=" $* "
  [[ "$allowed" == *" $code "* ]] || fail "$name: scripts/play exited with $code, not one of $*: $(cat "$work/stderr")"
  nothing_left "$name"
}

# nothing_left <case>: no stand-in runs (given a moment to end), and the temporary and runtime folders are empty.
nothing_left() {
  local whom pid
  for whom in player server; do
    pid=$(cat "$work/out/$whom.pid" 2>/dev/null) || continue
    if ! ended_within "$pid" 100; then
      fail "$1: the $whom still runs"
      kill -s KILL "$pid" 2>/dev/null || true
    fi
  done
  local left
  left=$(ls -A "$work/tmp" "$work/run")
  if [[ -n "$(ls -A "$work/tmp")$(ls -A "$work/run")" ]]; then
    fail "$1: left behind: $left"
    rm -rf "${work:?}/tmp"/* "${work:?}/run"/*
  fi
}

# Ctrl+C while the player plays: the player takes it and ends; the X server takes no SIGINT, and is ended after
# the player, with SIGTERM.
start PLAYER_WAITS=1
if appears "$work/out/player.ready"; then
  kill -s INT -- "-$script"
  finished "Ctrl+C while playing" 0
  [[ "$(cat "$work/out/player.signals" 2>/dev/null)" == INT ]] ||
    fail "Ctrl+C while playing: the player took '$(cat "$work/out/player.signals" 2>/dev/null)', not INT"
  [[ "$(cat "$work/out/server.signals" 2>/dev/null)" == TERM ]] ||
    fail "Ctrl+C while playing: the X server took '$(tr '\n' ' ' <"$work/out/server.signals" 2>/dev/null)', not TERM alone"
else
  fail "Ctrl+C while playing: the player did not start: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi

# A signal to the group at moments spread over the start: most in the player's first moments, when it ends at
# once on the signal while the script is still taking up the same signal (the moment the script once lost the
# player's end at, now and then, and waited for the X server instead), and the others over the script's own start
# (its build check, its scratch folder, the X server's start) and the player's play.
signals=(INT TERM HUP)
runs=0
for delay in 0 0 0 0 0 0 0 0 0 0 0 0 0.001 0.002 0.005 0.01 0.05 0.2; do
  signal=${signals[runs++ % 3]}
  start PLAYER_WAITS=1
  appears "$work/out/player.pid" || true
  sleep "$delay"
  kill -s "$signal" -- "-$script" 2>/dev/null || true
  finished "SIG$signal to the group ${delay}s after the player was started" 0 $((128 + $(kill -l "$signal")))
done
for delay in 0 0.1 0.3 0.6; do
  signal=${signals[runs++ % 3]}
  start PLAYER_WAITS=1
  sleep "$delay"
  kill -s "$signal" -- "-$script" 2>/dev/null || true
  finished "SIG$signal to the group ${delay}s after the script was started" 0 $((128 + $(kill -l "$signal")))
done

# SIGKILL to the script: the player and the X server end with it; the next run removes the scratch it left.
start PLAYER_WAITS=1
if appears "$work/out/player.ready"; then
  player=$(cat "$work/out/player.pid")
  server=$(cat "$work/out/server.pid")
  kill -s KILL "$script"
  wait "$script" 2>/dev/null || true
  ended_within "$player" 600 || fail "SIGKILL to the script: the player still runs a minute later"
  ended_within "$server" 600 || fail "SIGKILL to the script: the X server still runs a minute later"
  kill -s KILL "$player" "$server" 2>/dev/null || true
  [[ -n "$(ls -A "$work/tmp")" ]] || fail "SIGKILL to the script: it left no scratch folder for the next run to take"
  start PLAYER_WAITS=1
  appears "$work/out/player.ready" || fail "the run after the killed one did not play: $(cat "$work/stderr")"
  kill -s TERM "$script"
  finished "the run after a SIGKILL to the script" 0
else
  fail "SIGKILL to the script: the player did not start: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi

# SIGINT to the script's own process while it checks the build: it ends there, by that signal, and plays nothing.
start BUILDING="$work/building"
rm -f "$work/building"
if appears "$work/building"; then
  kill -s INT "$script"
  finished "SIGINT to the script during its build check" 130
  [[ ! -e "$work/out/played" ]] || fail "SIGINT to the script during its build check: the player was started"
else
  fail "the build check did not start: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi
rm -f "$work/building"

# A TMPDIR that cannot be used: the script plays all the same, and the player is given that TMPDIR (where it
# skips what it would extract, as it does when started alone).
touch "$work/a-file"
for tmpdir in "$work/missing" "$work/a-file"; do
  start TMPDIR="$tmpdir"
  finished "TMPDIR=$tmpdir" 0
  [[ "$(cat "$work/out/played" 2>/dev/null)" == "TMPDIR=$tmpdir UNSEEN=1" ]] ||
    fail "TMPDIR=$tmpdir: the player was given '$(cat "$work/out/played" 2>/dev/null)': $(cat "$work/stderr")"
done

# What the start's sweep takes: the scratch folders of runs that ended (marked, or empty and unmarked), and
# nothing else of the same prefix: a user's, a near miss of the name, one with files but no mark, a living run's
# (locked), a link.
# The name of a scratch folder of the script's with random part $1: its check is the 32-bit FNV-1a hash of a fixed
# text and the random part, in hexadecimal.
scratch_name() {
  local text="tessaroll-play scratch:$1" hash=2166136261 i code
  for ((i = 0; i < ${#text}; ++i)); do
    printf -v code '%d' "'${text:i:1}"
    hash=$(((hash ^ code) * 16777619 & 0xffffffff))
  done
  printf 'tessaroll-play.%s.%08x' "$1" "$hash"
}
mkdir -p "$work/sweep"
declare -A expected=()
make_folder() { # <name> <mode> <files: yes|no> <kept|taken>
  mkdir -p "$work/sweep/$1"
  [[ "$3" == no ]] || echo mine >"$work/sweep/$1/notes"
  chmod "$2" "$work/sweep/$1"
  expected[$1]=$4
}
make_folder "$(scratch_name 0123456789ab)" 1700 yes taken
make_folder "$(scratch_name 0123456789ac)" 700 no taken
make_folder "$(scratch_name 0123456789ad)" 700 yes kept
make_folder "$(scratch_name 0123456789ae)" 1777 yes kept
make_folder "$(scratch_name 0123456789af)" 755 no kept
near=$(scratch_name 0123456789b0)
make_folder "${near%?}$([[ "${near: -1}" == 0 ]] && echo 1 || echo 0)" 1700 yes kept
make_folder tessaroll-play.share 1777 yes kept
make_folder tessaroll-play.Ab12Cd 700 no kept
living=$(scratch_name 0123456789b1)
make_folder "$living" 1700 yes kept
ln -s "$work/sweep/$living" "$work/sweep/$(scratch_name 0123456789b2)"
expected[$(scratch_name 0123456789b2)]=kept
# A living run's: held by a process of its own while the sweep runs.
flock "$work/sweep/$living" sleep 120 &
holder=$!
for ((tries = 0; tries < 600; ++tries)); do
  flock -n "$work/sweep/$living" true || break
  sleep 0.1
done
start TMPDIR="$work/sweep"
finished "the sweep" 0
for name in "${!expected[@]}"; do
  if [[ "${expected[$name]}" == taken && -e "$work/sweep/$name" ]]; then
    fail "the sweep left $name"
  elif [[ "${expected[$name]}" == kept && ! -e "$work/sweep/$name" && ! -L "$work/sweep/$name" ]]; then
    fail "the sweep removed $name"
  elif [[ "${expected[$name]}" == kept && -d "$work/sweep/$name" && ! -L "$work/sweep/$name" &&
          "$(cat "$work/sweep/$name/notes" 2>/dev/null || echo none)" != "$([[ -f "$work/sweep/$name/notes" ]] && echo mine || echo none)" ]]; then
    fail "the sweep changed $name"
  fi
done
left=$(ls -A "$work/sweep" | grep -c . || true)
((left == ${#expected[@]} - 2)) || fail "the sweep: $left entries left where $((${#expected[@]} - 2)) were to stay: $(ls -A "$work/sweep")"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play's end failed" >&2
  exit 1
fi
echo "scripts/play ends at every moment, with the player and the X server, and its sweep takes only its own"
