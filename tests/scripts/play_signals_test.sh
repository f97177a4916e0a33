#!/usr/bin/env bash
# Runs scripts/play without a display on the build's own player (a copy of the script in a scratch tree whose
# package installer and cmake are stand-ins), and ends it each way a terminal or a service manager does: SIGTERM
# to the script, SIGHUP to its process group (the terminal closed), SIGINT to its group (Ctrl+C). Each time the
# script must exit with the player's code (0, a signal's orderly end), and leave nothing behind: no player, no X
# server, no folder in its temporary folder (the player's own folders go a moment after it ends). Skipped (77)
# where Xvfb or xauth is missing.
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

# Whether process $1 runs (an ended child not yet waited for does not).
running() {
  local state
  state=$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null) && [[ -n "$state" && "$state" != Z ]]
}

# Whether process $1 has ended within $2 tenths of a second.
ended_within() {
  local tries
  for ((tries = 0; tries < $2; ++tries)); do
    running "$1" || return 0
    sleep 0.1
  done
  ! running "$1"
}

# The children of process $1, one a line.
children() {
  cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -v '^$' || true
}

# Whether process $1 runs and blocks SIGINT and SIGTERM, which the player does once it is ready to take them.
takes_signals() {
  local blocked
  blocked=$(awk '/^SigBlk:/ {print $2}' /proc/"$1"/status 2>/dev/null) || return 1
  [[ -n "$blocked" ]] && (((0x$blocked & 0x4002) == 0x4002))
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

# try <signal> <script|group>
try() {
  local signal="$1" whom="$2"
  local script="" player_pid="" server_pid="" display="" code=""
  rm -rf "${work:?}/tmp"/*
  # A session of its own, so that its process group is signalled as a terminal signals its foreground group;
  # started with SIGINT at its default, as from a terminal (a background command of this script ignores it).
  (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PATH="$work/bin:$PATH" \
    TMPDIR="$work/tmp" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS=detect_leaks=0 --default-signal=INT,QUIT \
    setsid "$work/tree/scripts/play") >/dev/null 2>"$work/stderr" &
  script=$!
  # Up to two minutes for the player to run on the X server, take signals and extract the demo's music.
  local tries
  for ((tries = 0; tries < 1200; ++tries)); do
    for child in $(children "$script"); do
      case "$(readlink -f /proc/"$child"/exe 2>/dev/null)" in
        "$player_exe") player_pid=$child ;;
        */Xvfb) server_pid=$child ;;
      esac
    done
    if [[ -n "$player_pid" ]] && takes_signals "$player_pid" && (($(player_folders) > 0)); then break; fi
    running "$script" || break
    sleep 0.1
  done
  if [[ -z "$player_pid" || -z "$server_pid" ]] || ! takes_signals "$player_pid"; then
    fail "SIG$signal to the $whom: the player did not start on a virtual X server: $(cat "$work/stderr")"
    kill -s KILL "$script" $player_pid $server_pid 2>/dev/null || true
    wait "$script" 2>/dev/null || true
    return
  fi
  display=$(tr '\0' '\n' <"/proc/$player_pid/environ" | sed -n 's/^DISPLAY=://p')
  if [[ "$whom" == group ]]; then kill -s "$signal" -- "-$script"; else kill -s "$signal" "$script"; fi
  if ! ended_within "$script" 600; then
    fail "SIG$signal to the $whom: scripts/play still runs a minute later"
    kill -s KILL "$script" "$player_pid" "$server_pid" 2>/dev/null || true
  fi
  code=0
  wait "$script" || code=$?
  [[ "$code" == 0 ]] || fail "SIG$signal to the $whom: scripts/play exited with $code, not the player's 0: $(cat "$work/stderr")"
  if running "$player_pid"; then
    fail "SIG$signal to the $whom: the player still runs"
    kill -s KILL "$player_pid" 2>/dev/null || true
  fi
  # The X server is no child of this script: give it the moment its parent takes to see it end.
  if ! ended_within "$server_pid" 50; then
    fail "SIG$signal to the $whom: the X server still runs"
    kill -s KILL "$server_pid" 2>/dev/null || true
  fi
  if [[ -e "/tmp/.X$display-lock" ]]; then
    fail "SIG$signal to the $whom: the X server's lock /tmp/.X$display-lock is left"
    rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
  fi
  # The player's folders go a moment after it ends, removed by a process of their own.
  for ((tries = 0; tries < 300; ++tries)); do
    [[ -n "$(ls -A "$work/tmp")" ]] || break
    sleep 0.1
  done
  [[ -z "$(ls -A "$work/tmp")" ]] || fail "SIG$signal to the $whom: left in the temporary folder: $(ls -A "$work/tmp")"
}

try TERM script
try HUP group
try INT group

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play without a display failed" >&2
  exit 1
fi
echo "scripts/play without a display ends with the player on SIGTERM, SIGHUP and SIGINT, and leaves nothing"
