#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over C++ files of the project; exits non-zero
# when it reports anything.
#
#   scripts/check-tidy.sh             the files changed in the working tree (staged, unstaged,
#                                     untracked) and in the last commit
#   scripts/check-tidy.sh <rev>       the files changed since the branch left <rev>, working
#                                     tree included: `main` checks a whole branch, `HEAD` only
#                                     what is not committed yet (the lint_tidy test of ./test)
#   scripts/check-tidy.sh --all       every file the build compiles
#
# Options: -p <build folder> (default build: it must have been built once, for the files moc
# generates, and holds compile_commands.json), -j <jobs> (default: the number of cores).
# A changed header is checked through its own .cpp, or else through one file that includes
# it; findings in the project's headers show up with the file that includes them. Files the
# build does not compile (the fuzz targets in a g++ build) are not checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build"
jobs="$(nproc)"
all=0
base=""
while [ $# -gt 0 ]; do
    case "$1" in
        --all) all=1 ;;
        -p) build="$2"; shift ;;
        -p*) build="${1#-p}" ;;
        -j) jobs="$2"; shift ;;
        -j*) jobs="${1#-j}" ;;
        -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) base="$1" ;;
    esac
    shift
done

database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "no $database: configure and build $build first (cmake -S . -B $build ...)" >&2
    exit 2
fi
build="$(cd "$build" && pwd)"
database="$build/compile_commands.json"
cd "$root"

# The project's own sources in the compile database (not the files moc generates).
mapfile -t compiled < <(grep -o '"file": *"[^"]*"' "$database" | sed -E 's/.*"([^"]*)"$/\1/' |
    sed "s#^$root/##" | grep -vE '^/|_autogen/' | sort -u)

files=()
if [ $all -eq 1 ]; then
    files=("${compiled[@]}")
else
    if ! git rev-parse --git-dir >/dev/null 2>&1; then
        echo "not a git checkout: nothing to compare; use --all" >&2
        exit 2
    fi
    changed=()
    if [ -n "$base" ]; then
        from="$(git merge-base "$base" HEAD)"
        mapfile -t changed < <(git diff --name-only --diff-filter=d "$from" --)
    else
        mapfile -t changed < <(git diff --name-only --diff-filter=d HEAD --)
        # A first commit has no parent: then only the working tree counts.
        if git rev-parse -q --verify HEAD^ >/dev/null; then
            mapfile -t -O "${#changed[@]}" changed < <(git diff --name-only --diff-filter=d HEAD^ HEAD --)
        fi
    fi
    mapfile -t -O "${#changed[@]}" changed < <(git ls-files --others --exclude-standard)
    in_build() { printf '%s\n' "${compiled[@]}" | grep -qxF "$1"; }
    for f in $(printf '%s\n' "${changed[@]}" | grep -E '\.(cpp|h)$' | sort -u); do
        [ -f "$f" ] || continue
        case "$f" in
            *.cpp) in_build "$f" && files+=("$f") ;;
            *.h)
                if in_build "${f%.h}.cpp"; then
                    files+=("${f%.h}.cpp")
                else
                    name="$(basename "$f")"
                    for c in "${compiled[@]}"; do
                        if grep -qE "^#include [\"<]([^\">]*/)?$name[\">]" "$c"; then
                            files+=("$c")
                            break
                        fi
                    done
                fi
                ;;
        esac
    done
    if [ ${#files[@]} -gt 0 ]; then
        mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
    fi
fi

if [ ${#files[@]} -eq 0 ]; then
    echo "no changed C++ file to check"
    exit 0
fi

echo "clang-tidy: ${#files[@]} files, $jobs at a time"
[ $all -eq 1 ] || printf '  %s\n' "${files[@]}"
lock="$(mktemp)"
# The test programs' precompiled header may be gcc's, which clang cannot read: a copy of the
# database leaves it out (each test file includes what it stands for itself).
tidydb="$(mktemp -d)"
trap 'rm -rf "$lock" "$tidydb"' EXIT
sed -E 's# -Winvalid-pch##g; s# -include [^ "]*cmake_pch\.hxx##g' "$database" \
    >"$tidydb/compile_commands.json"
# One clang-tidy per file; each prints its findings in one piece, so parallel runs do not mix.
# "N warnings generated" counts what the header filter and the checks then drop. Compiler
# warnings are the compiler's business: -Wno-error keeps a strict build folder's -Werror
# from turning clang's own warnings into findings here.
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
    out="$(clang-tidy -p "$1" --quiet --warnings-as-errors="*" --extra-arg=-Wno-error "$3" 2>&1)"
    st=$?
    out="$(grep -vE "^[0-9]+ (warning|error)s? generated\.$" <<<"$out")"
    if [ -n "$out" ]; then flock "$2" printf "%s\n" "$out"; fi
    exit $st' _ "$tidydb" "$lock" || status=1
if [ $status -ne 0 ]; then
    echo "clang-tidy found problems (see above)"
else
    echo "clang-tidy: clean"
fi
exit $status
