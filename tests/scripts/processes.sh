# Process checks the scripts' tests share: sourced, not run.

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
