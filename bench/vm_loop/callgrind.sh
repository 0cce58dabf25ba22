#!/bin/sh
# Instructions per iteration of the script loop scenarios of vm_loop_bench, from callgrind:
# each scenario runs with two iteration counts, and the difference of the two totals divided by
# the difference of the counts is the cost of one iteration (set-up and start-up cancel out).
#   bench/vm_loop/callgrind.sh [path/to/vm_loop_bench]
set -eu
. "$(dirname "$0")/../common/callgrind_total.sh"
bench=${1:-build-bench/bench/vm_loop_bench}
small=20000
large=120000
count() {
  callgrind_total "$bench" --scenario="$1" --iterations="$2"
}
per_iteration() {
  a=$(count "$1" $small)
  b=$(count "$1" $large)
  echo $(((b - a) / (large - small)))
}
# The same loop in Lua 5.4, with locals and with globals.
lua_count() {
  src=$(mktemp --suffix=.lua)
  if [ "$1" = local ]; then printf 'local i, s = 0, 0\n' >"$src"; else printf 'i, s = 0, 0\n' >"$src"; fi
  printf 'for n = 1, %d do\n  i = i + 1\n  s = s + i * 3 %% 7\nend\n' "$2" >>"$src"
  callgrind_total lua5.4 "$src"
  rm -f "$src"
}
lua_per_iteration() {
  a=$(lua_count "$1" $small)
  b=$(lua_count "$1" $large)
  echo $(((b - a) / (large - small)))
}
loop=$(per_iteration loop)
bare=$(per_iteration bare)
assign=$(per_iteration assign-const)
empty=$(per_iteration empty)
condition=$(per_iteration condition)
echo "instructions per iteration, loop { i = i + 1; s = s + i*3%7 }: $loop"
if command -v lua5.4 >/dev/null; then
  echo "  Lua 5.4 with locals:  $(lua_per_iteration local)"
  echo "  Lua 5.4 with globals: $(lua_per_iteration global)"
fi
echo "instructions per iteration, loop {} (loop end alone):           $bare"
echo "instructions per command, x = 5 (command 39, constant):         $((assign - bare))"
echo "instructions per command, no-operation (command 9):             $((empty - bare))"
echo "instructions per condition block, if i < 5 {} (commands 30, 34):  $((condition - bare))"
