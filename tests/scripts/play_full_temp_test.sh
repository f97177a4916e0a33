#!/usr/bin/env bash
# Runs scripts/play without a display on the build's own player and a real X server (a copy of the script in a
# scratch tree whose package installer and cmake are stand-ins), with its temporary folders on a full disk: small
# tmpfs mounts filled to their last byte, in a mount namespace of this test's own (and a user namespace where the
# test does not run as root). A full disk still lets a folder be made, marked and given empty files, and then takes
# no byte: xauth says it cannot write the cookie file and exits 0, and the X server ends at once where it cannot
# write its display number, its words of it lost with its log.
# - TMPDIR full: the script makes its scratch folder in the next place (the runtime folder), and the player plays,
#   given that TMPDIR, with the demo's tracks skipped, a line each.
# - The system's temporary folder full, TMPDIR and XDG_RUNTIME_DIR not set: the scratch folder goes to /dev/shm,
#   and the player plays; where the X server needs /tmp itself (it compiles its keymap there when it may not
#   write its own folder, as for a user other than root), it does not start, and the script says so in its words.
# - Every place full: the script says that no scratch folder could be made and written there, and ends with 1.
# No run's stderr holds a line of xauth's, and each leaves nothing in any of the places but what filled them.
# Skipped (77) where Xvfb or xauth is missing, or where this user can make no namespace to mount a tmpfs in.
# Usage: play_full_temp_test.sh <scripts/play> <player> <scratch folder>
set -euo pipefail
if [[ -z "${TESSAROLL_FULL_TEMP_INSIDE:-}" ]]; then
  if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
    echo "Xvfb or xauth is not installed: scripts/play without a display is not tried"
    exit 77
  fi
  namespace=(unshare --mount)
  (($(id -u) == 0)) || namespace+=(--map-root-user)
  # The namespace, and in it a tmpfs and a bind mount on /mnt, which the test's own tree is reached through.
  if ! "${namespace[@]}" sh -c 'mount -t tmpfs -o size=16k tmpfs /mnt && mount --bind /mnt /mnt' 2>/dev/null; then
    echo "No mount namespace with a tmpfs of its own can be made here ($(id -un)): scripts/play on a full disk is" \
      "not tried"
    exit 77
  fi
  exec env TESSAROLL_FULL_TEMP_INSIDE=1 "${namespace[@]}" bash "$0" "$@"
fi

play="$1"
player=$(readlink -f "$2")
work="$3"
# shellcheck source=tests/scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
rm -rf "$work"
mkdir -p "$work"
# The scratch tree and the player are reached through /mnt, so that a tmpfs mounted over /tmp or /dev/shm hides
# neither where the build lies there.
mount --bind "$work" /mnt
work=/mnt
mkdir -p "$work/tree/scripts" "$work/tree/build/release/src/app" "$work/bin" "$work/full" "$work/run"
cp "$play" "$work/tree/scripts/play"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-packages"
# The build is up to date: cmake --build has nothing to do.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/tree/scripts/"* "$work/bin/cmake"
touch "$work/tree/build/release/build.ninja"
# The player's folder (with its resource module beside it) in place of the tree's.
mount --bind "$(dirname "$player")" "$work/tree/build/release/src/app"
player="$work/tree/build/release/src/app/$(basename "$player")"

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# mount_full <folder>: a small tmpfs there, filled to its last byte (by the file .fill).
mount_full() {
  mount -t tmpfs -o size=256k,mode=1777 tmpfs "$1"
  dd if=/dev/zero of="$1/.fill" bs=4k 2>/dev/null || true
  if (echo x >"$1/.probe") 2>/dev/null; then
    echo "the tmpfs at $1 is not full" >&2
    exit 1
  fi
  rm -f "$1/.probe"
}
# mount_empty <folder>: an empty tmpfs there, so that what a run leaves in it shows.
mount_empty() {
  mount -t tmpfs -o size=16m,mode=1777 tmpfs "$1"
}

# What a folder holds besides what filled it and the X server's folder of sockets.
left_in() {
  find "$1" -mindepth 1 -maxdepth 1 ! -name .fill ! -name .X11-unix -printf '%f '
}

script=
player_pid=
# launch <-u VARIABLE | VARIABLE=VALUE>...: scripts/play in a session of its own, started as from a terminal (env
# takes its options before the first assignment).
launch() {
  player_pid=
  (cd "$work" && exec env --default-signal -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
    PATH="$work/bin:$PATH" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS=detect_leaks=0 \
    setsid "$work/tree/scripts/play") >/dev/null 2>"$work/stderr" &
  script=$!
}

# Waits up to two minutes for the player to run and say that it skipped a track; true once it has.
plays_without_tracks() {
  local tries child children
  for ((tries = 0; tries < 1200; ++tries)); do
    if [[ -z "$player_pid" ]]; then
      children=()
      # The list ends without a newline: read says it met the end, having read it.
      { read -r -a children <"/proc/$script/task/$script/children"; } 2>/dev/null || true
      for child in "${children[@]}"; do
        [[ "/proc/$child/exe" -ef "$player" ]] && player_pid=$child
      done
    fi
    [[ -n "$player_pid" ]] && grep -q '^tessaroll: track ".*" skipped' "$work/stderr" && return 0
    running "$script" || return 1
    sleep 0.1
  done
  return 1
}

# The folder of the cookie file the player was given, or nothing.
players_scratch() {
  local variable
  while IFS= read -r -d '' variable; do
    [[ "$variable" != XAUTHORITY=* ]] || dirname "${variable#XAUTHORITY=}"
  done <"/proc/$player_pid/environ" 2>/dev/null
}

# ends <case> <code>: the script ends within a minute with the code, with no line of xauth's on stderr.
ends() {
  if ! ended_within "$script" 600; then
    fail "$1: scripts/play still runs a minute later"
    kill -s KILL -- "-$script" 2>/dev/null || true
  fi
  local code=0
  wait "$script" 2>/dev/null || code=$?
  ((code == $2)) || fail "$1: scripts/play exited with $code, not $2: $(cat "$work/stderr")"
  ! grep -q 'xauth' "$work/stderr" || fail "$1: xauth's words reached stderr: $(grep xauth "$work/stderr")"
}

# nothing_left <case> <folder...>: the folders hold nothing but what filled them (the player's own folders go a
# moment after it ends).
nothing_left() {
  local name="$1" folder tries
  shift
  for folder in "$@"; do
    for ((tries = 0; tries < 300; ++tries)); do
      [[ -n "$(left_in "$folder")" ]] || break
      sleep 0.1
    done
    [[ -z "$(left_in "$folder")" ]] || fail "$name: left in $folder: $(left_in "$folder")"
  done
}

# plays <case> <expected scratch place> <folders to check> -- <launch arguments...>: the player plays with its
# tracks skipped, its scratch folder in the expected place; SIGTERM ends it all with code 0.
plays() {
  local name="$1" place="$2" folders=()
  shift 2
  while [[ "$1" != -- ]]; do folders+=("$1"); shift; done
  shift
  launch "$@"
  if plays_without_tracks; then
    local scratch
    scratch=$(players_scratch)
    [[ "$(dirname "$scratch")" == "$place" ]] || fail "$name: the scratch folder was made in '$scratch', not in $place"
    kill -s TERM "$script"
    ends "$name" 0
  else
    fail "$name: the player did not play: $(cat "$work/stderr")"
    kill -s KILL -- "-$script" 2>/dev/null || true
    wait "$script" 2>/dev/null || true
  fi
  ! grep -q 'did not start' "$work/stderr" || fail "$name: $(cat "$work/stderr")"
  nothing_left "$name" "${folders[@]}"
}

mount_full "$work/full"
mount_empty /dev/shm
plays "TMPDIR full" "$work/run" "$work/full" "$work/run" /dev/shm -- \
  TMPDIR="$work/full" XDG_RUNTIME_DIR="$work/run"

mount_full /tmp
name="/tmp full, TMPDIR and XDG_RUNTIME_DIR not set"
# The X server compiles its keymap into a folder of its own where it may write there (root may), and into /tmp
# otherwise: on a full /tmp it then cannot start, and the script says so in the server's words.
if [[ -w /var/lib/xkb && -x /var/lib/xkb ]]; then
  plays "$name" /dev/shm /tmp /dev/shm -- -u TMPDIR -u XDG_RUNTIME_DIR
else
  launch -u TMPDIR -u XDG_RUNTIME_DIR
  ends "$name" 1
  grep -q '^The virtual X server did not start (Xvfb ended with code [0-9]*):$' "$work/stderr" &&
    grep -q 'Fatal server error' "$work/stderr" ||
    fail "$name: the script did not say in the server's words why it did not start: $(cat "$work/stderr")"
  nothing_left "$name" /tmp /dev/shm
fi

mkdir -p "$work/run-full"
mount_full "$work/run-full"
mount_full /dev/shm
launch TMPDIR="$work/full" XDG_RUNTIME_DIR="$work/run-full"
ends "every place full" 1
grep -q "^No scratch folder for the virtual X server could be made and written in $work/full $work/run-full /tmp /dev/shm\.$" \
  "$work/stderr" || fail "every place full: the script did not say so: $(cat "$work/stderr")"
nothing_left "every place full" "$work/full" "$work/run-full" /tmp /dev/shm

if ((failures > 0)); then
  echo "$failures case(s) of scripts/play on a full disk failed" >&2
  exit 1
fi
echo "scripts/play without a display plays with its temporary folder full, and says so where every place is full"
