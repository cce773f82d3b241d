#!/usr/bin/env bash
# Fails when a C++ file of the project does not match .clang-format; lists the files.
# Run `clang-format -i <file>` to mend one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests tools bench fuzz utils -name '*.cpp' -o -name '*.h' | sort)
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${bad[@]}"
    exit 1
fi
echo "${#files[@]} files formatted"
