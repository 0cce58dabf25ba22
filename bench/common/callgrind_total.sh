# Sourced by the instruction-count scripts of bench/.
# callgrind_total COMMAND [ARGUMENT...] prints how many instructions the command executes (every
# thread counted), from callgrind.
callgrind_total() {
  callgrind_out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$callgrind_out" "$@" >/dev/null 2>&1
  grep '^summary:' "$callgrind_out" | awk '{print $2}'
  rm -f "$callgrind_out"
}
