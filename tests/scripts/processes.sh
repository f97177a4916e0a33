# Process checks and stand-ins the scripts' tests share: sourced, not run.

# Whether process $1 runs (an ended child not yet waited for does not).
running() {
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  # shellcheck disable=SC2206 # numbers and a state letter, split at blanks
  fields=(${stat##*) })
  [[ "${fields[0]}" != Z ]]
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

# stand_in_xauth <file>: writes there an xauth for the tests: "add DISPLAY . COOKIE" adds a line to the file -f
# names, or where it cannot write the file says so and exits 0, as the real one does; "list DISPLAY" prints that
# display's lines.
stand_in_xauth() {
  cat >"$1" <<'XAUTH'
#!/usr/bin/env bash
words=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    -f) file="$2" && shift ;;
    -q) ;;
    *) words+=("$1") ;;
  esac
  shift
done
if [[ "${words[0]}" == add ]]; then
  echo "${words[1]}  MIT-MAGIC-COOKIE-1  ${words[3]}" >>"$file" 2>/dev/null ||
    echo "xauth:  unable to write authority file $file-n" >&2
elif [[ "${words[0]}" == list ]]; then
  grep "^${words[1]}  " "$file" || true
fi
exit 0
XAUTH
  chmod +x "$1"
}
