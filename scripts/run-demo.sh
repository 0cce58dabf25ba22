#!/usr/bin/env bash
# Compiles a game's sources and runs it: `make run` calls this as
#   scripts/run-demo.sh BUILD_DIR GAME_DIR
# 1. When BUILD_DIR/kxc exists and GAME_DIR holds a project (project.kxp), the sources are
#    compiled into GAME_DIR/kxbin.
# 2. BUILD_DIR/talven runs the game: in a window when a display is there; without one headless
#    with a virtual clock until the game ends itself (at most 120 s), writing a screenshot to
#    out/demo.png, and then says what the run did.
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
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The game ends itself with `quit`; the time limit only guards against a game that never does.
timeout 120 "$talven" --headless --virtual-clock --screenshot "$screenshot" "$game_dir" 2> >(tee "$log" >&2) ||
  status=$?
wait
messages=$(grep -c '^text: ' "$log" || true)
echo
case $status in
  0)
    echo "run-demo: the game ran to its end and quit (exit status 0)"
    # The demo checks its own results with `call expect(...)`: a failed check ends it with an
    # error, so reaching the end means they all passed.
    if grep -qs '^sub expect' "$game_dir"/*.kxs; then
      echo "run-demo: every check the demo makes (call expect) passed"
    fi
    ;;
  124) echo "run-demo: the game did not end within 120 s; stopped" >&2 ;;
  *) echo "run-demo: talven ended with status $status; the first error line above says why" >&2 ;;
esac
echo "run-demo: $messages message(s) typed out (the text: lines above)"
if [[ -f "$screenshot" ]]; then
  echo "run-demo: screenshot of the last frame: $(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot")"
  # The reference says whether the player runs the layer commands yet; without them nothing
  # is drawn.
  reference=$([[ -x "$kxc" ]] && "$kxc" --reference 2>/dev/null || true)
  if grep -q '^| 1 | `layer` | not yet' <<<"$reference"; then
    echo "run-demo: (it is black: the player does not run the layer commands yet)"
  fi
fi
exit $status
