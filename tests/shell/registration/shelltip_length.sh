#!/usr/bin/env bash
# shelltip --length over every kind of answer a property handler can give,
# through a handler of the tests' own (duration_double.dll, whose Duration is
# the text of the file it is given), registered for the machine as Windows
# reads property handlers: the Length as the tip's total reads, a fraction
# of a second kept, and each refusal with its exit code and message.
#
# usage: shelltip_length.sh WINE-RUN DOUBLE-DLL SHELLTIP WORK-DIR
# WINEPREFIX names the prefix. Every Wine call has its output in files (see
# end_to_end.sh).
set -euo pipefail

wine_run=$1 double=$2 shelltip=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
failures=0

# shellcheck source=wine_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_cases.sh"

clsid='{72FB2AFE-A525-4059-959C-E07B2241A0D9}'
handlers='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers'
class="HKLM\\Software\\Classes\\CLSID\\$clsid"
# Our extensions: one the double handles, one whose CLSID no class has, one
# whose value is no CLSID at all.
keys=("$class" "$handlers\\.zvlength" "$handlers\\.zvnoclass" "$handlers\\.zvnotclsid")
remove_keys() {
    local key
    for key in "${keys[@]}"; do "$wine_run" reg delete "$key" /f >/dev/null 2>&1 </dev/null || true; done
}
trap remove_keys EXIT
remove_keys

registered=0
add() {
    run "reg.$registered" reg add "$@" /f
    [ "$(cat "$work/reg.$registered.status")" = 0 ] || fail "reg add $*: exit $(cat "$work/reg.$registered.status")"
    registered=$((registered + 1))
}
add "$class\\InprocServer32" /ve /d "$(windows_path "$double")"
add "$class\\InprocServer32" /v ThreadingModel /d Both
add "$handlers\\.zvlength" /ve /d "$clsid"
add "$handlers\\.zvnoclass" /ve /d '{83480F8C-119C-46AD-913D-BAEB494A4085}'
add "$handlers\\.zvnotclsid" /ve /d 'not a CLSID'

# Each line: FILE|CONTENT|STATUS|STDOUT|STDERR-TEXT. STDOUT is printf's
# format, - for nothing; STDERR-TEXT must appear in standard error, - for
# nothing at all there. CONTENT - leaves the file out.
cases=(
    'zero.zvlength|0|0|Length: 00:00\n|-'
    'seconds.zvlength|70000000|0|Length: 00:07\n|-'
    'minutes.zvlength|4890000000|0|Length: 8:09\n|-'
    'hours.zvlength|36610000000|0|Length: 1:01:01\n|-'
    'half.zvlength|1855000000|0|Length: 3:05.5\n|-'
    'tick.zvlength|1850000001|0|Length: 3:05.0000001\n|-'
    'largest.zvlength|21474836479999999|0|Length: 596523:14:07.9999999\n|-'
    'beyond.zvlength|21474836480000000|3|-|is beyond the tip'
    'empty.zvlength|empty|1|-|gives no Length'
    'ui4.zvlength|ui4|3|-|not VT_UI8'
    'fail.zvlength|fail|3|-|GetValue(System.Media.Duration) failed: 0x80004005'
    'missing.zvlength|-|1|-|no such file'
    'x.zvnoclass|0|3|-|CoCreateInstance({83480F8C-119C-46AD-913D-BAEB494A4085}, IInitializeWithStream) failed: 0x'
    'x.zvnotclsid|0|3|-|CLSIDFromString(not a CLSID)'
    'x.zvnothing|0|1|-|no property handler is registered for .zvnothing'
    'noextension|0|1|-|the file name has no extension'
)
for line in "${cases[@]}"; do
    IFS='|' read -r file content status out err <<<"$line"
    [ "$content" = - ] || printf '%s' "$content" >"$work/$file"
    run "$file" "$shelltip" --length "$(windows_path "$work/$file")"
    got=$(cat "$work/$file.status")
    # shellcheck disable=SC2059 # the expected output is printf's format by design
    if [ "$out" = - ]; then : >"$work/$file.expected"; else printf "$out" >"$work/$file.expected"; fi
    if [ "$got" != "$status" ]; then
        fail "$file: exit $got, expected $status: $(cat "$work/$file.err")"
    elif ! cmp -s "$work/$file.expected" "$work/$file.out"; then
        fail "$file: printed '$(cat "$work/$file.out")', expected '$(cat "$work/$file.expected")'"
    elif [ "$err" = - ] && [ -s "$work/$file.err" ]; then
        fail "$file: wrote to standard error: $(cat "$work/$file.err")"
    elif [ "$err" != - ] && ! grep -qF -- "$err" "$work/$file.err"; then
        fail "$file: standard error lacks '$err': $(cat "$work/$file.err")"
    else
        echo "ok: $file"
    fi
done

echo "${#cases[@]} cases, $failures failures"
[ "$failures" = 0 ]
