#!/usr/bin/env bash
# Runs scripts/play without a display and without installing, building or playing anything: a copy of the script
# in a scratch tree whose package installer, cmake, X server (Xvfb, and xauth) and player are stand-ins, started
# as a terminal starts a command (a session of its own here, so that its group can be signalled as Ctrl+C does).
# The stand-in server and player write down the signals they take and end on SIGTERM, HUP and INT as the real
# ones do. Each case asserts how the script ends (within a minute, with which code) and that nothing is left:
# no stand-in still running, nothing in the temporary folder or the runtime folder.
# - SIGINT while the player plays, to the script alone or to its group (Ctrl+C), reaches the player (as SIGTERM
#   while the player still ignores SIGINT) and not the X server, which is ended only after the player, by the
#   script.
# - A signal to the group at every moment of the start (the build check, the X server's start, the player's
#   first milliseconds, its play): the script ends, and never waits for the X server.
# - SIGKILL to the script: the player and the X server end with it, and the next run, started at once, removes the
#   scratch folder the killed one left (with the X server's cookie); no command the script starts (a sleep, the X
#   server, the player) holds that folder open, whose lock it would keep.
# - Two runs at the same moment: one whose sweep removes the other's folder between its making and its lock leaves
#   that run to make another in the same place.
# - SIGINT to the script's own process during its build check ends it there, before anything plays.
# - A TMPDIR that is missing or a file: the script plays all the same, with the player given that TMPDIR.
# - What the start's sweep takes: only the scratch folders of this script's runs that no run holds (and, where this
#   test may give a folder away, not another user's).
# The script is started with its signals at their defaults, as a terminal starts it, whatever this test was started
# with; each run checks that it was.
# Usage: play_ends_test.sh <scripts/play> <scratch folder>
set -euo pipefail
play="$1"
work="$2"
if ! command -v setpriv >/dev/null 2>&1 || ! command -v flock >/dev/null 2>&1; then
  echo "setpriv or flock (util-linux) is not installed: scripts/play without a display is not tried"
  exit 77
fi
# shellcheck source=tests/scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/tmp" "$work/run" "$work/out" \
  "$work/out-b"
real_flock=$(command -v flock)
real_sleep=$(command -v sleep)
cp "$play" "$work/tree/scripts/play"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-packages"
touch "$work/tree/build/release/build.ninja"
# cmake: the build is up to date; it writes down the signals the script left ignored (a child keeps those, where the
# ones the script traps are set back); with $BUILDING set it marks that file and takes ten seconds.
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/sh
grep '^SigIgn:' /proc/self/status >"$OUT/cmake.ignored"
if [ -n "${BUILDING:-}" ]; then
  touch "$BUILDING"
  sleep 10
fi
exit 0
CMAKE
stand_in_xauth "$work/bin/xauth"
# flock: the real one; with $FLOCK_GATE set, the script's wait for the lock of the folder it has just made (the one
# lock it takes without -n) first writes $FLOCK_GATE.waiting and waits for $FLOCK_GATE.open.
cat >"$work/bin/flock" <<'FLOCK'
#!/bin/sh
if [ -n "${FLOCK_GATE:-}" ] && [ "$1" = -x ]; then
  touch "$FLOCK_GATE.waiting"
  while [ ! -e "$FLOCK_GATE.open" ]; do "$REAL_SLEEP" 0.01; done
fi
exec "$REAL_FLOCK" "$@"
FLOCK
# held-folders <pid> <name>: writes down, in $OUT/held, the folders process <pid> holds open. The stand-ins of the
# commands the script starts once its scratch folder exists call it: none may hold that folder open, whose lock it
# would then keep (a sleep that outlived a SIGKILL to the script by a moment kept a next run from taking the
# folder, now and then).
cat >"$work/bin/held-folders" <<'HELD'
#!/usr/bin/env bash
for fd in "/proc/$1/fd/"*; do
  [[ ! -d "$fd" ]] || echo "$2 holds $(readlink "$fd")" >>"$OUT/held"
done
HELD
# sleep: the real one, once its folders are written down.
cat >"$work/bin/sleep" <<'SLEEP'
#!/usr/bin/env bash
held-folders $$ sleep
exec "$REAL_SLEEP" "$@"
SLEEP
# Xvfb: writes its process id and its cookie file, and display 99 to the descriptor -displayfd names, then runs
# until a signal, which it writes down (with its own SIGINT at its default, as the real server takes SIGINT).
cat >"$work/bin/Xvfb" <<'XVFB'
#!/usr/bin/env bash
while [[ $# -gt 0 ]]; do
  [[ "$1" != -displayfd ]] || fd="$2"
  [[ "$1" != -auth ]] || auth="$2"
  shift
done
held-folders $$ Xvfb
echo $$ >"$OUT/server.pid"
echo "$auth" >"$OUT/server.auth"
exec env --default-signal=INT bash -c '
  for s in INT TERM HUP; do trap "echo $s >>\"\$OUT/server.signals\"; kill \$!; exit 0" $s; done
  echo 99 >&'"$fd"'
  exec '"$fd"'>&-
  sleep 600 &
  wait'
XVFB
# The player: writes its process id and what it was given; with $PLAYER_WAITS it runs until a signal, which it
# writes down, and ends with code 0 (as the real one ends on SIGINT, SIGTERM and SIGHUP); else it ends at once.
# With $PLAYER_IGNORES_INT it ignores SIGINT, as the real one does in its first moments.
cat >"$work/tree/build/release/src/app/tessaroll" <<'PLAYER'
#!/usr/bin/env bash
held-folders $$ player
echo $$ >"$OUT/player.pid"
echo "TMPDIR=${TMPDIR-} UNSEEN=${TESSAROLL_DISPLAY_UNSEEN-}" >"$OUT/played"
[[ -n "${PLAYER_WAITS:-}" ]] || exit 0
for s in INT TERM HUP; do trap "echo $s >>\"$OUT/player.signals\"; kill \$!; exit 0" $s; done
[[ -z "${PLAYER_IGNORES_INT:-}" ]] || trap '' INT
sleep 600 &
echo $! >"$OUT/player.sleep"
touch "$OUT/player.ready"
wait
PLAYER
chmod +x "$work/tree/scripts/"* "$work/bin/"* "$work/tree/build/release/src/app/tessaroll"

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}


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
# start [VARIABLE=VALUE...]: scripts/play in a session of its own, as from a terminal (every signal at its default,
# whatever this test was started with: nohup, a job runner's own ignored signals). env takes its options before the
# first assignment: one after it would be an assignment itself.
start() {
  local out="$work/out" arg
  for arg in "$@"; do [[ "$arg" != OUT=* ]] || out=${arg#OUT=}; done
  rm -rf "${out:?}"/*
  (cd "$work" && exec env --default-signal -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    PATH="$work/bin:$PATH" REAL_FLOCK="$real_flock" REAL_SLEEP="$real_sleep" OUT="$work/out" TMPDIR="$work/tmp" \
    XDG_RUNTIME_DIR="$work/run" \
    "$@" setsid "$work/tree/scripts/play") >/dev/null 2>"$work/stderr" &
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
  started_as_from_a_terminal "$name" "$work/out"
  [[ ! -s "$work/out/held" ]] || fail "$name: a command of the script's held a folder open: $(cat "$work/out/held")"
  nothing_left "$name"
}

# started_as_from_a_terminal <case> <out folder>: the script did not start with SIGHUP or SIGINT ignored (its
# stand-in cmake, started before any signal could come, says what it left ignored).
started_as_from_a_terminal() {
  local line
  line=$(cat "$2/cmake.ignored" 2>/dev/null) || return 0
  line=${line#SigIgn:}
  (((0x${line//[[:space:]]/} & 3) == 0)) || fail "$1: scripts/play was started with SIGHUP or SIGINT ignored"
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

# SIGINT while the player plays, to the script alone (a supervisor that signals the process it started) and to its
# group (Ctrl+C), with a player that takes SIGINT and with one that still ignores it (as the real one does in its
# first moments): the player ends on SIGINT, or on the SIGTERM sent in its place where it ignores SIGINT; the X
# server takes no SIGINT, and is ended after the player, with SIGTERM. (Ctrl+C reaches the player twice, from the
# terminal and from the script.)
for row in "script takes INT" "group takes INT" "script ignores TERM" "group ignores TERM"; do
  read -r whom player_int expected <<<"$row"
  name="SIGINT to the $whom while playing, the player $player_int SIGINT"
  if [[ "$player_int" == ignores ]]; then start PLAYER_WAITS=1 PLAYER_IGNORES_INT=1; else start PLAYER_WAITS=1; fi
  if appears "$work/out/player.ready"; then
    if [[ "$whom" == group ]]; then kill -s INT -- "-$script"; else kill -s INT "$script"; fi
    finished "$name" 0
    taken=$({ sort -u "$work/out/player.signals" 2>/dev/null || true; } | tr '\n' ' ')
    [[ "$taken" == "$expected " ]] || fail "$name: the player took '$taken', not $expected alone"
    [[ "$(cat "$work/out/server.signals" 2>/dev/null)" == TERM ]] ||
      fail "$name: the X server took '$(tr '\n' ' ' <"$work/out/server.signals" 2>/dev/null)', not TERM alone"
  else
    fail "$name: the player did not start: $(cat "$work/stderr")"
    kill -s KILL -- "-$script" 2>/dev/null || true
  fi
done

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

# The player killed (the out-of-memory killer, a crash): the script ends with its code, as a shell gives it, and with
# no line of its own on stderr (bash's note of a job that a signal ended, "line N: PID Killed ...").
start PLAYER_WAITS=1
if appears "$work/out/player.ready"; then
  kill -s KILL "$(cat "$work/out/player.pid")"
  finished "the player killed" 137
  # The killed player's own sleep outlives it, as any child of a killed process does: not the script's to end.
  kill "$(cat "$work/out/player.sleep")" 2>/dev/null || true
  [[ "$(cat "$work/stderr")" == "No display: playing on a virtual X server (Xvfb), where nothing is seen." ]] ||
    fail "the player killed: the script wrote more than its first line: $(cat "$work/stderr")"
else
  fail "the player killed: the player did not start: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi

# SIGKILL to the script: the player and the X server end with it; the next run, started at once, removes the
# scratch it left. That run's sweep takes the folder only where no process still holds its lock, which is why no
# command the script starts may hold it (each case checks that none did).
start PLAYER_WAITS=1
if appears "$work/out/player.ready"; then
  player=$(cat "$work/out/player.pid")
  server=$(cat "$work/out/server.pid")
  folder=$(dirname "$(cat "$work/out/server.auth")")
  kill -s KILL "$script"
  wait "$script" 2>/dev/null || true
  ended_within "$player" 600 || fail "SIGKILL to the script: the player still runs a minute later"
  ended_within "$server" 600 || fail "SIGKILL to the script: the X server still runs a minute later"
  kill -s KILL "$player" "$server" 2>/dev/null || true
  [[ -n "$(ls -A "$work/tmp")" ]] || fail "SIGKILL to the script: it left no scratch folder for the next run to take"
  start PLAYER_WAITS=1
  appears "$work/out/player.ready" || fail "the run after the killed one did not play: $(cat "$work/stderr")"
  [[ ! -e "$folder" ]] || fail "the run after a SIGKILL to the script: it left the killed run's scratch folder"
  kill -s TERM "$script"
  finished "the run after a SIGKILL to the script" 0
else
  fail "SIGKILL to the script: the player did not start: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi

# Two runs at the same moment: the first has made its folder and opened it, and waits for its lock, when the
# second's sweep finds it empty, unmarked and unlocked, as a start killed there would leave it, and removes it. The
# first then holds the lock of a folder that is gone: it makes another in the same place, and plays.
start FLOCK_GATE="$work/gate"
first=$script
if appears "$work/gate.waiting"; then
  script=
  start OUT="$work/out-b"
  finished "the second of two runs at the same moment" 0
  [[ -e "$work/out-b/played" ]] || fail "the second of two runs at the same moment did not play: $(cat "$work/stderr")"
  touch "$work/gate.open"
  script=$first
  finished "the first of two runs at the same moment, its folder removed by the second" 0
  [[ "$(cat "$work/out/server.auth" 2>/dev/null)" == "$work/tmp/"* ]] ||
    fail "the first of two runs at the same moment made its scratch folder elsewhere: $(cat "$work/out/server.auth")"
else
  fail "two runs at the same moment: the first did not make its folder: $(cat "$work/stderr")"
  kill -s KILL -- "-$script" 2>/dev/null || true
fi
rm -f "$work/gate".*

# SIGINT to the script's own process while it checks the build: it ends there, by that signal, and plays nothing.
rm -f "$work/building"
start BUILDING="$work/building"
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
# Another user's, marked and unmarked, where this test may give one away (as root): a sweep run by root must
# leave them. (A user other than root cannot open another user's folder of these modes, and so cannot take it.)
owners_tried=
if (($(id -u) == 0)); then
  owners_tried=1
  make_folder "$(scratch_name 0123456789b3)" 1700 no kept
  make_folder "$(scratch_name 0123456789b4)" 700 no kept
  chown 65534:65534 "$work/sweep/$(scratch_name 0123456789b3)" "$work/sweep/$(scratch_name 0123456789b4)"
fi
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
# The holder's sleep as well, which would otherwise hold the lock, and the test's output, for two minutes more.
kill $(cat "/proc/$holder/task/$holder/children" 2>/dev/null) "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
[[ -n "$owners_tried" ]] || echo "Another user's scratch folders were not tried: only root can give a folder away."

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play's end failed" >&2
  exit 1
fi
echo "scripts/play ends at every moment, with the player and the X server, and its sweep takes only its own"
