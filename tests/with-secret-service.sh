#!/bin/sh
# Runs a test program on a session bus of its own that carries gnome-keyring's secret service,
# unlocked with a throwaway password in a throwaway home folder, and tells the program to
# expect it.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" QUORVANE_EXPECT_SECRET_SERVICE=1
status=0
dbus-run-session -- sh -c \
    'printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
    sh "$@" || status=$?
exit $status
