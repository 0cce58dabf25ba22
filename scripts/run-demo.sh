#!/usr/bin/env bash
# Compiles a game's sources and runs it: `make run` calls this as
#   scripts/run-demo.sh BUILD_DIR GAME_DIR
# 1. When BUILD_DIR/kxc exists and GAME_DIR holds a project (project.kxp), the sources are
#    compiled into GAME_DIR/kxbin.
# 2. BUILD_DIR/talven runs the game: in a window when a display is there; without one headless
#    with a virtual clock for at most 1500 frames (the demo ends by itself before that),
#    writing a screenshot to out/demo.png.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR GAME_DIR" >&2
  exit 2
fi
build_dir=$1
game_dir=$2
talven="$build_dir/talven"
kxc="$build_dir/kxc"

if [[ ! -x "$talven" ]]; then
  echo "run-demo: $talven is missing; build first (make build)" >&2
  exit 1
fi
if [[ ! -d "$game_dir" ]]; then
  echo "run-demo: the game folder $game_dir does not exist" >&2
  exit 1
fi

if [[ -x "$kxc" ]] && compgen -G "$game_dir/*.kxp" >/dev/null; then
  echo "run-demo: compiling $game_dir into $game_dir/kxbin"
  "$kxc" "$game_dir" -o "$game_dir/kxbin"
elif [[ ! -x "$kxc" ]]; then
  echo "run-demo: $kxc not built; running the game's existing kxbin"
else
  echo "run-demo: no project file in $game_dir; running its existing kxbin"
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$talven" "$game_dir"
fi

mkdir -p out
screenshot=out/demo.png
rm -f "$screenshot"
status=0
"$talven" --headless --virtual-clock --frames 1500 --screenshot "$screenshot" "$game_dir" || status=$?
if [[ -f "$screenshot" ]]; then
  echo "run-demo: screenshot written to $(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot")"
fi
if [[ $status -ne 0 ]]; then
  echo "run-demo: talven ended with status $status" >&2
fi
exit $status
