#!/usr/bin/env bash
# The runners' rerun of a program that Wine ended at its start: only a test
# program given --gtest_ flags or reg, only when it failed with nothing on either
# stream, only once; its output and status pass through unchanged.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A stand-in for Wine: its first FAULTS runs end with status 1 and no
# output; later runs write "ran N" to each stream and end with STATUS.
cat >"$work/fake-wine" <<'FAKE'
#!/usr/bin/env bash
count=$(( $(cat "$FAKE_COUNT" 2>/dev/null || echo 0) + 1 ))
echo "$count" >"$FAKE_COUNT"
[ "$count" -gt "$FAKE_FAULTS" ] || exit 1
[ "$FAKE_SILENT" = 1 ] || { echo "ran $count"; echo "ran $count" >&2; }
exit "$FAKE_STATUS"
FAKE
chmod +x "$work/fake-wine"

# case NAME FAULTS STATUS SILENT EXPECTED-STATUS EXPECTED-RUNS EXPECTED-OUT ARGS...
case_() {
  local name=$1 faults=$2 status=$3 silent=$4 want_status=$5 want_runs=$6 want_out=$7
  shift 7
  local got=0
  rm -f "$work/count"
  (
    export FAKE_COUNT=$work/count FAKE_FAULTS=$faults FAKE_STATUS=$status FAKE_SILENT=$silent
    # shellcheck source=tools/wine-start-fault.bash
    . "$here/../../tools/wine-start-fault.bash"
    run_test_program 1 "$work/fake-wine" "$@"
  ) >"$work/$name.out" 2>"$work/$name.err" || got=$?
  [ "$got" = "$want_status" ] || fail "$name: status $got, expected $want_status"
  [ "$(cat "$work/count")" = "$want_runs" ] || fail "$name: $(cat "$work/count") runs, expected $want_runs"
  [ "$(cat "$work/$name.out")" = "$want_out" ] || fail "$name: stdout '$(cat "$work/$name.out")', expected '$want_out'"
  [ "$(cat "$work/$name.err")" = "$want_out" ] || fail "$name: stderr '$(cat "$work/$name.err")', expected '$want_out'"
}

case_ start_fault_then_pass  1 0 0 0 2 "ran 2" tests.exe --gtest_filter=A.B
case_ start_fault_then_fail  1 3 0 3 2 "ran 2" tests.exe --gtest_list_tests
case_ two_start_faults       2 0 0 1 2 ""      tests.exe --gtest_filter=A.B
case_ failure_with_output    0 3 0 3 1 "ran 1" tests.exe --gtest_filter=A.B
case_ passes_first           0 0 0 0 1 "ran 1" tests.exe --gtest_filter=A.B
case_ silent_passes          0 0 1 0 1 ""      tests.exe --gtest_filter=A.B
case_ reg_start_fault        1 0 0 0 2 "ran 2" reg add 'HKCU\\Software\\X' /f
# Not a test program: a silent failure may be its answer, and a second run
# could repeat what it did.
case_ other_program          1 0 0 1 1 ""      regsvr32 /s x.dll
case_ reg_as_an_argument     1 0 0 1 1 ""      regsvr32 /s reg
[ -s "$WINEPREFIX.start-faults.log" ] || fail "the reruns were not logged beside the prefix"

echo "wine_start_fault: $failures failures"
[ "$failures" = 0 ]
