#!/usr/bin/env bash
# Checks the desktop install of a built tree: scripts/check-install.sh <build folder>
#  1. cmake --install into a scratch root: the application folder with the executable and
#     the shipped utils/ files (nothing a run left in the build folder), the launcher, the
#     desktop entry, the icon and the metainfo; desktop-file-validate and appstreamcli accept
#     them.
#  2. The installed program, started from a folder it cannot write, keeps its settings, logs
#     and cache in the per-user folder and leaves a user's changes there alone.
#  3. cpack -G DEB: the package holds the same files and depends on the runtime libraries,
#     and apt accepts it for installing on this system (simulated: nothing is installed).
set -euo pipefail

build=$(cd "${1:?usage: $0 <build folder>}" && pwd)
id=io.github.quorvane.Quorvane
shipped="danmu.png qdark.qss splash.jpg vtb.csv"

work=$(mktemp -d)
chmod 755 "$work"
program=""
cleanup() {
    if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== install into $work/root"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.txt" ||
    { cat "$work/install.txt"; fail "cmake --install"; }
usr="$work/root/usr"
app="$usr/lib/quorvane"

[ -x "$app/Quorvane" ] && [ -f "$app/Quorvane" ] || fail "no executable $app/Quorvane"
[ "$(readlink "$usr/bin/quorvane")" = ../lib/quorvane/Quorvane ] ||
    fail "bin/quorvane does not point at ../lib/quorvane/Quorvane"
[ "$(readlink -f "$usr/bin/quorvane")" = "$(readlink -f "$app/Quorvane")" ] ||
    fail "bin/quorvane does not resolve to the executable"
[ "$(ls "$app/utils" | tr '\n' ' ')" = "$shipped " ] ||
    fail "utils/ holds '$(ls "$app/utils" | tr '\n' ' ')', not '$shipped'"
[ "$(ls "$app" | tr '\n' ' ')" = "Quorvane utils " ] ||
    fail "the application folder holds more than the executable and utils/: $(ls "$app")"
cmp -s "$app/utils/qdark.qss" "$(dirname "$0")/../utils/qdark.qss" || fail "qdark.qss differs"

desktop="$usr/share/applications/$id.desktop"
icon="$usr/share/icons/hicolor/256x256/apps/$id.png"
metainfo="$usr/share/metainfo/$id.metainfo.xml"
for f in "$desktop" "$icon" "$metainfo"; do [ -f "$f" ] || fail "missing $f"; done
# PNG signature, then the IHDR width and height (big-endian) at bytes 16 to 23.
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "icon is no PNG"
[ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')" = "0 0 1 0 0 0 1 0" ] ||
    fail "icon is not 256x256"
grep -qx "Exec=quorvane" "$desktop" || fail "the desktop entry does not start bin/quorvane"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon"

echo "== desktop-file-validate"
# Some errors are only printed ("will be fatal in the future"): any output fails.
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
    fail "desktop-file-validate: $report"
echo "== appstreamcli validate --no-net --strict"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate"
echo "== appstreamcli validate-tree --no-net"
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"

echo "== installed program in a folder it cannot write"
home="$work/home"
mkdir -m 777 "$home"
perUser="$home/.local/share/Quorvane"
if [ "$(id -u)" -eq 0 ]; then
    # Root writes anywhere; run as nobody, for whom the root-owned folder is read-only.
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    runner=()
    chmod -R a-w "$app"
fi
if "${runner[@]}" touch "$app/probe" 2>/dev/null; then
    fail "the application folder can be written; the check would prove nothing"
fi

# Starts the installed launcher, waits for the main window, ends it with SIGTERM.
start_installed() {
    local log="$work/run$1.txt"
    "${runner[@]}" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
        QT_QPA_PLATFORM=offscreen \
        QUORVANE_SERVICE_URL=http://127.0.0.1:9 QUORVANE_DANMAKU_URL=ws://127.0.0.1:9/sub \
        QUORVANE_VLC_ARGS="--gl=none --gles2=none" \
        "$usr/bin/quorvane" </dev/null >"$log" 2>&1 &
    program=$!
    local started=0
    for _ in $(seq 1 1200); do
        if cat "$perUser"/logs/log-*.txt 2>/dev/null | grep -c "UI构造完毕" |
            grep -qx "$1"; then
            started=1
            break
        fi
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    if [ $started -ne 1 ]; then
        cat "$log" "$perUser"/logs/log-*.txt 2>/dev/null || true
        fail "start $1 of the installed program did not reach its main window"
    fi
    kill -TERM "$program"
    wait "$program" || fail "start $1 ended with status $?"
    program=""
}

start_installed 1
grep -q "应用目录: $perUser (程序目录不可写，使用用户目录)" "$perUser"/logs/log-*.txt ||
    fail "the log does not name the per-user folder"
for f in $shipped; do
    cmp -s "$app/utils/$f" "$perUser/utils/$f" || fail "$f was not copied to the per-user folder"
done
[ "$(ls "$app" | tr '\n' ' ')" = "Quorvane utils " ] || fail "the program wrote into $app"
[ -d "$perUser/cache" ] || fail "no cache in the per-user folder"

# A user's change survives the next start; a file the user lost comes back.
echo "/* mine */" >>"$perUser/utils/qdark.qss"
cp "$perUser/utils/qdark.qss" "$work/mine.qss"
rm "$perUser/utils/vtb.csv"
start_installed 2
cmp -s "$perUser/utils/qdark.qss" "$work/mine.qss" || fail "the user's qdark.qss was overwritten"
cmp -s "$app/utils/vtb.csv" "$perUser/utils/vtb.csv" || fail "vtb.csv was not copied again"
grep -q "复制到用户目录: vtb.csv$" "$perUser"/logs/log-*.txt || fail "the copy is not logged"

echo "== cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.txt" 2>&1 ||
    { cat "$work/cpack.txt"; fail "cpack"; }
deb=$(ls "$work"/package/quorvane_*.deb)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; print substr($0, 6) }' >"$work/contents.txt"
for path in ./usr/lib/quorvane/Quorvane "./usr/bin/quorvane -> ../lib/quorvane/Quorvane" \
    ./usr/share/applications/$id.desktop ./usr/share/icons/hicolor/256x256/apps/$id.png \
    ./usr/share/metainfo/$id.metainfo.xml; do
    grep -qxF "$path" "$work/contents.txt" || fail "the package lacks $path"
done
for f in $shipped; do
    grep -qxF "./usr/lib/quorvane/utils/$f" "$work/contents.txt" || fail "the package lacks $f"
done
[ "$(grep -c '^\./usr/lib/quorvane/utils/.' "$work/contents.txt")" -eq 4 ] ||
    fail "the package's utils/ holds more than the shipped files"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libqt5websockets5 libvlc5 \
    libqt5keychain1 libqrencode4 \
    libvlc-bin vlc-plugin-base vlc-plugin-video-output; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$p\b" || fail "Depends lacks $p: $depends"
done
echo "== apt-get install --simulate"
apt-get install --simulate "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt refuses the package"; }
grep -q '^Inst quorvane ' "$work/apt.txt" || { cat "$work/apt.txt"; fail "apt would not install the package"; }
echo "install check passed"
