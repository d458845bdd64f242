#!/bin/sh
# Runs the zip reader fuzzer for a bounded time on a scratch copy of the
# seed corpus and of the kept crash inputs, so that these are replayed under
# the sanitizers first. A new crash input is left in the scratch folder's
# artifacts/ (kept across runs) for a developer to add to
# tests/fuzz/regressions/.
# Usage: run-fuzzer.sh FUZZER SEED_DIR SCRATCH_DIR SECONDS
set -eu
fuzzer=$1 seeds=$2 scratch=$3 seconds=$4
if [ ! -x "$fuzzer" ]; then
    echo "fuzzer not built (clang++ with libFuzzer missing): skipped"
    exit 77
fi
rm -rf "$scratch/corpus"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
cp "$seeds"/* "$scratch/corpus/"
regressions="$(dirname "$0")/regressions"
for input in "$regressions"/*; do
    case "$input" in *.md) continue ;; esac
    [ -f "$input" ] && cp "$input" "$scratch/corpus/"
done
export TMPDIR="$scratch"
# -malloc_limit_mb: any single allocation of 64 MiB or more is reported as a crash.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 \
    -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/corpus"
