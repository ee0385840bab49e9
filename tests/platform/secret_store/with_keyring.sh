#!/bin/sh
# Runs a command with a private, unlocked Secret Service keyring. Meant to be
# started through dbus-run-session, which gives it its own session bus; the
# keyring lives in a temporary folder and is removed afterwards, so the
# user's own keyring is never touched.
set -u
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime" HOME="$tmp"
printf 'orvex-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
export ORVEX_KEYRING_SESSION=1
"$@"
rc=$?
exit $rc
