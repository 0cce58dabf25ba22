#!/bin/sh
# Instructions of one compile of kxc_bench's generated script for 10,000 and 100,000 lines, from
# callgrind: each size is run once compiling and once only generating the script, and the
# difference is the compiler's own count. Linear time means the 100k count is about ten times the
# 10k one.
#   bench/kxc/callgrind.sh [path/to/kxc_bench]
set -eu
. "$(dirname "$0")/../common/callgrind_total.sh"
bench=${1:-build-bench/bench/kxc_bench}
count() {
  callgrind_total "$bench" "$@"
}
first=0
for lines in 10000 100000; do
  all=$(count --lines=$lines)
  generate=$(count --lines=$lines --generate-only)
  own=$((all - generate))
  [ "$first" -eq 0 ] && first=$own
  echo "kxc compile, $lines lines: $own instructions (run $all, generating alone $generate)" \
    "$(awk -v a="$own" -v b="$first" 'BEGIN { printf "x%.2f of 10k", a / b }')"
done
