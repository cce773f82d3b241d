#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, only when missing.
# With --clang, also clang for the sanitized build and the fuzz targets.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev libqt5websockets5-dev
    libvlc-dev vlc-plugin-base vlc-plugin-video-output
    # Builds libVLC's plugin cache; without it each process loads every plugin.
    libvlc-bin
    nlohmann-json3-dev libsimdjson-dev zlib1g-dev libbrotli-dev libboost-stacktrace-dev libx11-dev libxcb1-dev
    libcpp-httplib-dev ffmpeg
    # The login: the desktop's secret store and the QR code.
    qtkeychain-qt5-dev libqrencode-dev
    xvfb xauth fonts-wqy-microhei
    pciutils util-linux bsdutils x11-utils curl
    # Real pointer drags in the end-to-end tests.
    xdotool
    clang-format
    # The lint_tidy test and scripts/check-tidy.sh.
    clang-tidy
)
# The login test's own secret service on a session bus of its own.
packages+=(gnome-keyring dbus-daemon)
# The live-comment tests make a throwaway self-signed certificate for a wss server.
packages+=(openssl)
# The install check: validators of the desktop entry and the metainfo, and dpkg-shlibdeps
# for the package's library dependencies.
packages+=(desktop-file-utils appstream dpkg-dev)
# With --clang: clang with its sanitizer and libFuzzer runtimes, for ./test's sanitized build
# and the fuzz targets (fuzz/run.sh); ./run does without.
if [ "${1:-}" = "--clang" ]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
