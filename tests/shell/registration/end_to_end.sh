#!/usr/bin/env bash
# The user's way through: `wine regsvr32` on the DLL, then for the bundled
# samples and a few files of our own the tip through shelltip.exe, asked as
# the shell asks (the folder's GetUIObjectOf) and from the registry read by
# hand (--registry), compared byte for byte with playlist-tip.exe (the core
# alone), and the Length the property handler gives (--length) against the
# tip's total; then `wine regsvr32 /u` and no handler left behind. The same
# per user (`/n /i:user`), whose registration Wine's HKEY_CLASSES_ROOT does
# not show, through --registry, and with no property handler. First
# shelltip's usage errors.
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

# shellcheck source=wine_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_cases.sh"

# expect NAME STATUS STDOUT-FILE|- STDERR-TEXT|-: NAME exited STATUS, printed
# exactly the file's bytes (- nothing) and, on standard error, a text holding
# STDERR-TEXT (- nothing at all).
expect() {
    local name=$1 status=$2 out=$3 err=$4
    local got
    got=$(cat "$work/$name.status")
    if [ "$got" != "$status" ]; then
        fail "$name: exit $got, expected $status: $(head -c 300 "$work/$name.err")"
    elif [ "$out" = - ] && [ -s "$work/$name.out" ]; then
        fail "$name: printed $(head -c 100 "$work/$name.out" | od -An -c | head -n 2), expected nothing"
    elif [ "$out" != - ] && ! cmp -s "$out" "$work/$name.out"; then
        fail "$name: printed other bytes than $out:"
        diff <(od -An -c "$out") <(od -An -c "$work/$name.out") | head -n 20 || true
    elif [ "$err" = - ] && [ -s "$work/$name.err" ]; then
        fail "$name: wrote to standard error: $(head -c 300 "$work/$name.err")"
    elif [ "$err" != - ] && ! grep -qF -- "$err" "$work/$name.err"; then
        fail "$name: standard error lacks '$err': $(head -c 300 "$work/$name.err")"
    fi
}

# ---- Usage ------------------------------------------------------------------------

# Each line: the arguments, split on spaces; none of them names a real file.
usage_cases=(
    "--registry"
    "--length"
    "--registry --length x.m3u"
    "--length --length x.m3u"
    "--bogus x.m3u"
    "-r x.m3u"
    "x.m3u --registry y.m3u"
    "-- x.m3u --length"
)
index=0
for line in "${usage_cases[@]}"; do
    read -ra arguments <<<"$line"
    before=$failures
    run "usage.$index" "$shelltip" "${arguments[@]}"
    expect "usage.$index" 2 - "usage: shelltip"
    [ "$failures" = "$before" ] || echo "  (the arguments: $line)"
    index=$((index + 1))
done

run help "$shelltip" --help
[ "$(cat "$work/help.status")" = 0 ] || fail "--help exited $(cat "$work/help.status")"
[ ! -s "$work/help.err" ] || fail "--help wrote to standard error: $(cat "$work/help.err")"
for word in "Usage: shelltip" --registry --length "Exit status"; do
    grep -qF -- "$word" "$work/help.out" || fail "--help does not mention $word"
done
# After --, an option's name is a file's: here one that does not exist.
run end-of-options "$shelltip" -- --length
expect end-of-options 1 - -

# ---- The cases --------------------------------------------------------------------

# Files of our own for what the samples lack: a total that is unknown, zero,
# or known beside unknown lengths; no tip at all; an extension in capitals; a
# file that is not there (missing.m3u, below). Each line: NAME|CONTENT, the
# content as printf's format.
cases_dir=$work/cases
mkdir -p "$cases_dir"
own_cases=(
    'unknown.m3u|#EXTINF:-1,Radio\nhttp://radio.example/\n'
    'silence.m3u|#EXTINF:0,Silence\nsilence.mp3\n'
    'empty.m3u|'
    'mixed.pls|[playlist]\r\nNumberOfEntries=2\r\nFile1=a.mp3\r\nLength1=200\r\nFile2=http://r.example/\r\nLength2=-1\r\n'
    'none.pls|[playlist]\r\nNumberOfEntries=0\r\n'
    'LOUD.M3U8|#EXTINF:3661,Loud\nloud.flac\n'
)
for entry in "${own_cases[@]}"; do
    # shellcheck disable=SC2059 # the content is printf's format by design
    printf "${entry#*|}" >"$cases_dir/${entry%%|*}"
done
files=()
sample_count=0
for file in "$samples"/*.m3u "$samples"/*.m3u8 "$samples"/*.pls "$cases_dir"/*; do
    [ -e "$file" ] || continue
    files+=("$file")
    [ "${file#"$cases_dir"/}" != "$file" ] || sample_count=$((sample_count + 1))
done
[ "$sample_count" -gt 0 ] || fail "no samples in $samples"
missing=$cases_dir/missing.m3u

# The tip of each file as the core gives it, and the Length line its total
# makes: none when the total is unknown or there is no tip.
for file in "${files[@]}" "$missing"; do
    name=$(basename "$file")
    run "$name.expected" "$playlist_tip" "$(windows_path "$file")"
    total=$(sed -n 's/^Total playing time: //p' "$work/$name.expected.out" | tail -n 1)
    if [ -n "$total" ] && [ "$total" != "--:--" ]; then
        printf 'Length: %s\n' "$total" >"$work/$name.length.expected"
    fi
done
[ ! -s "$work/missing.m3u.expected.out" ] || fail "playlist-tip gave a tip for a file that is not there"

# check_tips MODE NAME: every file's tip through shelltip MODE ("" for the
# shell's way) is the core's.
check_tips() {
    local mode=$1 pass=$2 file name
    for file in "${files[@]}" "$missing"; do
        name=$(basename "$file")
        run "$pass.$name" "$shelltip" ${mode:+"$mode"} "$(windows_path "$file")"
        if [ -s "$work/$name.expected.out" ]; then
            expect "$pass.$name" 0 "$work/$name.expected.out" -
        else
            expect "$pass.$name" 1 - -
        fi
    done
}

# check_lengths PASS: every file's Length through the registered property
# handler reads as its tip's total.
check_lengths() {
    local pass=$1 file name
    for file in "${files[@]}" "$missing"; do
        name=$(basename "$file")
        run "$pass.$name" "$shelltip" --length "$(windows_path "$file")"
        if [ -e "$work/$name.length.expected" ]; then
            expect "$pass.$name" 0 "$work/$name.length.expected" -
        elif [ -e "$file" ]; then
            expect "$pass.$name" 1 - "gives no Length"
        else
            expect "$pass.$name" 1 - "no such file"
        fi
    done
}

# check_gone PASS MESSAGE: no tip either way for any file, and --length names
# MESSAGE.
check_gone() {
    local pass=$1 message=$2 file name
    for file in "${files[@]}"; do
        name=$(basename "$file")
        run "$pass.shell.$name" "$shelltip" "$(windows_path "$file")"
        expect "$pass.shell.$name" 1 - -
        run "$pass.registry.$name" "$shelltip" --registry "$(windows_path "$file")"
        expect "$pass.registry.$name" 1 - -
        run "$pass.length.$name" "$shelltip" --length "$(windows_path "$file")"
        expect "$pass.length.$name" 1 - "$message"
    done
}

# ---- For the machine --------------------------------------------------------------

before=$failures
run register regsvr32 /s "$(windows_path "$dll")"
expect register 0 - -
check_tips "" machine.shell
check_tips --registry machine.registry
check_lengths machine.length
run unregister regsvr32 /s /u "$(windows_path "$dll")"
expect unregister 0 - -
check_gone machine.removed "no property handler is registered for"
[ "$failures" = "$before" ] && echo "ok: per machine: ${#files[@]} files, the tip both ways and the Length"

# ---- For the user -----------------------------------------------------------------

before=$failures
# A copy in a folder with spaces, its path longer than the first guess of
# shelltip's registry reads.
user_dll="$work/a folder of one user's own, with spaces/Zembrovast.dll"
mkdir -p "$(dirname "$user_dll")"
cp "$dll" "$user_dll"
run register-user regsvr32 /s /n /i:user "$(windows_path "$user_dll")"
expect register-user 0 - -
check_tips --registry user.registry
# The property system reads the machine's handlers only, and a per-user
# registration writes none.
for file in "${files[@]}"; do
    name=$(basename "$file")
    run "user.length.$name" "$shelltip" --length "$(windows_path "$file")"
    expect "user.length.$name" 1 - "no property handler is registered for"
done
run unregister-user regsvr32 /s /u /n /i:user "$(windows_path "$user_dll")"
expect unregister-user 0 - -
check_gone user.removed "no property handler is registered for"
[ "$failures" = "$before" ] && echo "ok: per user: ${#files[@]} files, the tip through --registry, no Length"

echo "$sample_count samples and ${#own_cases[@]} files of our own, $failures failures"
[ "$failures" = 0 ]
