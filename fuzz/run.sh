#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan when the build folder does not exist yet
# (installing clang through scripts/deps.sh --clang), then runs them one after another, each
# for the given seconds (default 600), under nice, with the seeds that suit it. New inputs go
# into scratch corpora under ${FUZZ_WORK:-/tmp/quorvane-fuzz}/<target>/corpus, never into the
# seed folders; a crash leaves its input beside the corpus as crash-<hash> and the run's
# output in <target>.log. Prints each target's executions.
#   fuzz/run.sh [build folder (default build-fuzz)] [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_comments fuzz_config fuzz_pages fuzz_answers fuzz_http)
work=${FUZZ_WORK:-/tmp/quorvane-fuzz}

if [ ! -d "$build" ]; then
    scripts/deps.sh --clang
    CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
fi
nice -n 19 cmake --build "$build" -j2 --target fuzz_all

seeds_of() {
    case $1 in
    fuzz_comments) echo tests/fixtures/comments ;;
    fuzz_config) echo tests/fixtures/config ;;
    fuzz_pages) echo fuzz/seeds/pages ;;
    fuzz_http) echo fuzz/seeds/http ;;
    fuzz_answers)
        echo tests/fixtures/service-samples/api
        [ -d ../shared/service-samples/api ] && echo ../shared/service-samples/api
        ;;
    esac
}

status=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus"
    # shellcheck disable=SC2046
    if ! (cd "$work/$target" &&
        nice -n 19 "$OLDPWD/$build/bin/$target" -max_total_time="$seconds" -max_len=16384 \
            -print_final_stats=1 corpus $(for s in $(seeds_of "$target"); do echo "$OLDPWD/$s"; done) \
            >"$work/$target.log" 2>&1); then
        status=1
        echo "$target: FAILED, see $work/$target.log"
    fi
    echo "$target: $(grep -E '^(Done|stat::number_of_executed_units)' "$work/$target.log" | tr '\n' ' ')"
done
exit $status
