#!/usr/bin/env bash
# The user's way through: `wine regsvr32` on the DLL, the tips of the bundled
# samples through shelltip.exe (the registry and COM, as Explorer asks),
# compared byte for byte with playlist-tip.exe (the core alone), then
# `wine regsvr32 /u` and no handler left behind.
#
# usage: end_to_end.sh WINE-RUN DLL SHELLTIP PLAYLIST-TIP SAMPLES-DIR WORK-DIR
# WINEPREFIX names the prefix. Every Wine call has its output in files: a
# helper process Wine starts inherits the caller's streams, and must not keep
# the test runner's open.
set -euo pipefail

wine_run=$1 dll=$2 shelltip=$3 playlist_tip=$4 samples=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
failures=0

windows_path() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }

# run NAME PROGRAM ARGS...: NAME.out, NAME.err, NAME.status
run() {
    local name=$1
    shift
    local status=0
    "$wine_run" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
    echo "$status" >"$work/$name.status"
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

run register regsvr32 /s "$(windows_path "$dll")"
[ "$(cat "$work/register.status")" = 0 ] || { fail "regsvr32 exited $(cat "$work/register.status")"; exit 1; }

count=0
for sample in "$samples"/*.m3u "$samples"/*.m3u8 "$samples"/*.pls; do
    [ -e "$sample" ] || continue
    name=$(basename "$sample")
    run "$name.shelltip" "$shelltip" "$(windows_path "$sample")"
    run "$name.playlist-tip" "$playlist_tip" "$(windows_path "$sample")"
    shelltip_status=$(cat "$work/$name.shelltip.status")
    if [ "$shelltip_status" != 0 ]; then
        fail "$name: shelltip exited $shelltip_status: $(cat "$work/$name.shelltip.err")"
    elif [ ! -s "$work/$name.shelltip.out" ]; then
        fail "$name: shelltip printed nothing"
    elif ! cmp -s "$work/$name.shelltip.out" "$work/$name.playlist-tip.out"; then
        fail "$name: shelltip and playlist-tip differ"
        diff "$work/$name.playlist-tip.out" "$work/$name.shelltip.out" || true
    else
        echo "ok: $name ($(wc -c <"$work/$name.shelltip.out") bytes)"
    fi
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no samples in $samples"

run unregister regsvr32 /s /u "$(windows_path "$dll")"
[ "$(cat "$work/unregister.status")" = 0 ] || fail "regsvr32 /u exited $(cat "$work/unregister.status")"

# The handler is gone: no tip, and nothing printed.
for sample in "$samples"/*.m3u; do
    [ -e "$sample" ] || continue
    name=$(basename "$sample")
    run "$name.after" "$shelltip" "$(windows_path "$sample")"
    [ "$(cat "$work/$name.after.status")" = 1 ] || fail "$name: shelltip after removal exited $(cat "$work/$name.after.status")"
    [ ! -s "$work/$name.after.out" ] || fail "$name: shelltip after removal printed a tip"
    break
done

echo "$count samples compared, $failures failures"
[ "$failures" = 0 ]
