#!/usr/bin/env bash
# Keeps the dependencies pointing one way: app -> subsystems -> widgets/base.
# Prints every include that breaks a rule and exits non-zero when there is one.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"
status=0
complain() {
    echo "$1"
    status=1
}
while IFS= read -r line; do
    file="${line%%:*}"
    folder="${file%%/*}"
    target="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")"
    case "$target" in */*) target_folder="${target%%/*}" ;; *) continue ;; esac
    [ "$target_folder" = "$folder" ] && continue
    case "$folder:$target_folder" in
        *:app) complain "$file includes $target: only src/app includes app/" ;;
        base:*) complain "$file includes $target: base includes nothing above it" ;;
        widgets:base) ;;
        widgets:*) complain "$file includes $target: shared widgets stand on base only" ;;
    esac
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^#include "[^"]+"' . | sed 's#^\./##; s#:[0-9]*:#:#')
exit $status
