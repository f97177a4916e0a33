#!/usr/bin/env bash
# Runs the player's real-window test on a virtual X server; skips (exit 77) when xvfb-run is missing.
# -noreset: by default the server resets when its last client leaves, and a player started in the next
# case could then find no display while it does so.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: the real-window test is skipped"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env SDL_VIDEODRIVER=x11 TESSAROLL_REAL_WINDOW=1 "$1" \
  --gtest_filter='PlayerRealWindow.*'
