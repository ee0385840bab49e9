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

# The daemon forks and takes its bus name a moment later. A test that asks
# before then gets a second daemon started by the bus, without our unlocked
# keyring, so wait until ours owns the name and has its default collection.
# NameHasOwner never starts a service itself.
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
has_default() {
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q 'collection/'
}
tries=0
until owned && has_default; do
    tries=$((tries + 1))
    [ "$tries" -ge 200 ] && { echo "with_keyring.sh: the keyring daemon did not come up" >&2; exit 1; }
    sleep 0.05
done
export ORVEX_KEYRING_SESSION=1
"$@"
rc=$?
exit $rc
