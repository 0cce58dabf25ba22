#!/bin/sh
# Instructions of one composed frame of compose_bench's eight-layer 1080p scene, from callgrind
# (every thread counted): the scene is composed for two frame counts, and the difference of the
# totals divided by the difference of the counts is the cost of one frame (set-up cancels out).
#   bench/compose/callgrind.sh [path/to/compose_bench] [workers]
set -eu
. "$(dirname "$0")/../common/callgrind_total.sh"
bench=${1:-build-bench/bench/compose_bench}
workers=${2:-2}
small=2
large=6
count() {
  callgrind_total "$bench" --frames="$1" --workers="$workers"
}
a=$(count $small)
b=$(count $large)
echo "instructions per frame, 8 alpha layers at 1920 x 1080, $workers worker(s): $(((b - a) / (large - small)))"
