#!/usr/bin/env bash
# Runs scripts/play without a display on the build's own player (a copy of the script in a scratch tree whose
# package installer and cmake are stand-ins), and ends it each way a terminal, a service manager or a job runner
# does: SIGTERM to the script, SIGHUP to its process group (the terminal closed), SIGINT to its group (Ctrl+C),
# while the player plays and at moments spread over the player's first milliseconds; and SIGKILL to the script.
# Each time the script must end (with the player's code: 0 for a signal's orderly end, or the signal's own where
# it came before the player's main), and leave nothing behind: no player, no X server, no folder in its temporary
# folder (the player's own folders go a moment after it ends; a killed script's scratch folder with the next
# run). A project the player cannot play ends the script by itself, with code 1 and the reason on stderr. No
# run's stderr holds a line of xauth's. Skipped (77) where Xvfb or xauth is missing.
# Usage: play_signals_test.sh <scripts/play> <player> <scratch folder>
set -euo pipefail
play="$1"
player=$(readlink -f "$2")
work="$3"
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
  echo "Xvfb or xauth is not installed: scripts/play without a display is not tried"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/tmp"
cp "$play" "$work/tree/scripts/play"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-packages"
# The build is up to date: cmake --build has nothing to do.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/tree/scripts/"* "$work/bin/cmake"
touch "$work/tree/build/release/build.ninja"
ln -s "$player" "$work/tree/build/release/src/app/tessaroll"
player_exe=$(readlink -f "$player")
server_exe=$(readlink -f "$(command -v Xvfb)")
# A project the player cannot play.
printf 'not a project\n' >"$work/unplayable.qtz"

# shellcheck source=tests/scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# Whether process $1 runs and blocks SIGINT and SIGTERM, which the player does once it is ready to take them.
takes_signals() {
  local line
  while read -r line; do
    [[ "$line" == SigBlk:* ]] || continue
    line=${line#SigBlk:}
    (((0x${line//[[:space:]]/} & 0x4002) == 0x4002))
    return
  done <"/proc/$1/status" 2>/dev/null
  return 1
}

# The player's private folders (made with the demo's music) in the temporary folder.
player_folders() {
  find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'tessaroll-*' ! -name 'tessaroll-play.*' | wc -l
}

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

script=
player_pid=
server_pid=
# launch [ARGUMENTS...]: scripts/play in a session of its own, so that its process group is signalled as a
# terminal signals its foreground group; started with every signal at its default, as from a terminal, whatever
# this test was started with (nohup, a job runner's ignored signals; env takes its options before the first
# assignment: one after it would be an assignment).
launch() {
  player_pid=
  server_pid=
  (cd "$work" && exec env --default-signal -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS=detect_leaks=0 \
    setsid "$work/tree/scripts/play" "$@") >/dev/null 2>"$work/stderr" &
  script=$!
}

# Notes the player and the X server among the script's children, once each runs its program.
look() {
  local child children=()
  # The list ends without a newline: read says it met the end, having read it.
  { read -r -a children <"/proc/$script/task/$script/children"; } 2>/dev/null || true
  for child in "${children[@]}"; do
    if [[ -z "$player_pid" && "/proc/$child/exe" -ef "$player_exe" ]]; then
      player_pid=$child
    elif [[ -z "$server_pid" && "/proc/$child/exe" -ef "$server_exe" ]]; then
      server_pid=$child
    fi
  done
}

# Waits up to two minutes for the player to run on the X server, take signals and extract the demo's music.
wait_until_playing() {
  local tries
  for ((tries = 0; tries < 1200; ++tries)); do
    look
    if [[ -n "$player_pid" ]] && takes_signals "$player_pid" && (($(player_folders) > 0)); then return 0; fi
    running "$script" || break
    sleep 0.1
  done
  [[ -n "$player_pid" && -n "$server_pid" ]] && takes_signals "$player_pid"
}

# ends <case> <codes...>: the script ends within a minute, by itself or on what the case sent it, with one of the
# codes; then nothing is left.
ends() {
  local name="$1"
  shift
  if ! ended_within "$script" 600; then
    fail "$name: scripts/play still runs a minute later"
    kill -s KILL "$script" $player_pid $server_pid 2>/dev/null || true
  fi
  local code=0
  wait "$script" 2>/dev/null || code=$?
  [[ " $* " == *" $code "* ]] || fail "$name: scripts/play exited with $code, not ${*// / or }: $(cat "$work/stderr")"
  nothing_left "$name"
}

# nothing_left <case>: no player, no X server (no child of this script: it is given a moment to go) nor its lock
# file, nothing in the temporary folder, and no line of xauth's on stderr.
nothing_left() {
  local lock tries
  if [[ -n "$player_pid" ]] && ! ended_within "$player_pid" 600; then
    fail "$1: the player still runs"
    kill -s KILL "$player_pid" 2>/dev/null || true
  fi
  if [[ -n "$server_pid" ]] && ! ended_within "$server_pid" 100; then
    fail "$1: the X server still runs"
    kill -s KILL "$server_pid" 2>/dev/null || true
  fi
  for lock in /tmp/.X*-lock; do
    if [[ -n "$server_pid" && -f "$lock" && "$(tr -d ' \n' <"$lock" 2>/dev/null)" == "$server_pid" ]]; then
      fail "$1: the X server's lock $lock is left"
      rm -f "$lock" "/tmp/.X11-unix/X$(basename "$lock" | tr -dc 0-9)"
    fi
  done
  # The player's folders go a moment after it ends, removed by a process of their own.
  for ((tries = 0; tries < 300; ++tries)); do
    [[ -n "$(ls -A "$work/tmp")" ]] || break
    sleep 0.1
  done
  if [[ -n "$(ls -A "$work/tmp")" ]]; then
    fail "$1: left in the temporary folder: $(ls -A "$work/tmp")"
    rm -rf "${work:?}/tmp"/*
  fi
  ! grep -q '^xauth:' "$work/stderr" || fail "$1: xauth wrote on stderr: $(grep '^xauth:' "$work/stderr")"
}

# try <signal> <script|group>: the signal while the player plays.
try() {
  local signal="$1" whom="$2"
  launch
  if ! wait_until_playing; then
    fail "SIG$signal to the $whom: the player did not start on a virtual X server: $(cat "$work/stderr")"
    kill -s KILL "$script" $player_pid $server_pid 2>/dev/null || true
    wait "$script" 2>/dev/null || true
    rm -rf "${work:?}/tmp"/*
    return
  fi
  if [[ "$whom" == group ]]; then kill -s "$signal" -- "-$script"; else kill -s "$signal" "$script"; fi
  ends "SIG$signal to the $whom" 0
}

try TERM script
try HUP group
try INT group

# Ctrl+C (SIGINT to the group), or SIGTERM to the group, in the player's first moments: from its exec (the
# dynamic loader's work, where the signal ends it with its own code) to its first frames.
runs=0
for delay in 0 0 0.01 0.03 0.06 0.1 0.2 0.4; do
  signal=$( ((runs++ % 2 == 0)) && echo INT || echo TERM)
  launch
  for ((tries = 0; tries < 1200; ++tries)); do
    look
    [[ -z "$player_pid" ]] || break
    running "$script" || break
    sleep 0.005
  done
  sleep "$delay"
  kill -s "$signal" -- "-$script" 2>/dev/null || true
  look
  ends "SIG$signal to the group ${delay}s into the player's start" 0 $((128 + $(kill -l "$signal")))
done

# A project the player cannot play: it says why and ends by itself, where nobody could close a message box.
launch "$work/unplayable.qtz"
for ((tries = 0; tries < 1200; ++tries)); do
  look
  [[ -z "$server_pid" ]] || break
  running "$script" || break
  sleep 0.05
done
ends "a project the player cannot play" 1
grep -q 'Cannot open file: Wrong file format\.' "$work/stderr" ||
  fail "a project the player cannot play: stderr does not say so: $(cat "$work/stderr")"

# SIGKILL to the script: the player (which removes its folders as it ends) and the X server end with it; the next
# run removes the scratch folder (with the X server's cookie) that the killed one could not.
launch
if wait_until_playing; then
  kill -s KILL "$script"
  wait "$script" 2>/dev/null || true
  ended_within "$player_pid" 600 || fail "SIGKILL to the script: the player still runs a minute later"
  ended_within "$server_pid" 600 || fail "SIGKILL to the script: the X server still runs a minute later"
  kill -s KILL "$player_pid" "$server_pid" 2>/dev/null || true
  for ((tries = 0; tries < 300; ++tries)); do
    (($(player_folders) > 0)) || break
    sleep 0.1
  done
  (($(player_folders) == 0)) || fail "SIGKILL to the script: the player's folders are left: $(ls -A "$work/tmp")"
  launch
  if wait_until_playing; then
    kill -s TERM "$script"
    ends "SIGTERM to the run after a SIGKILL to the script" 0
  else
    fail "the run after a SIGKILL to the script: the player did not start: $(cat "$work/stderr")"
    kill -s KILL "$script" $player_pid $server_pid 2>/dev/null || true
  fi
else
  fail "SIGKILL to the script: the player did not start on a virtual X server: $(cat "$work/stderr")"
  kill -s KILL "$script" $player_pid $server_pid 2>/dev/null || true
fi

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play without a display failed" >&2
  exit 1
fi
echo "scripts/play without a display ends with the player at every moment and on every signal, ends by itself on a"
echo "project it cannot play, and leaves nothing, killed or not"
