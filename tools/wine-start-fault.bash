# Sourced by the Wine runners: run_test_program N RUNNER... PROGRAM ARGS...,
# where N counts the words of RUNNER.
#
# Now and then, in a loaded run, Wine ends a program at its start with a
# failure status before the program has written a byte (seen with status 1
# in 0.01 s, where a warm start of the smallest program takes 0.07 s; seen
# with a test program, a tool, an installer check and reg.exe). Two kinds of
# program always write before they can fail: a test program asked to list
# or run its tests (a --gtest_ flag), and Wine's reg, which reports every
# outcome and whose commands the tests repeat freely. A failure of one of
# them with nothing on either stream can only be such a start: it is run
# once more, and only the second run counts. Any other program runs once,
# as it is; so does one of these that wrote anything. The output streams through as it comes, so that a
# hung test still shows how far it got.
run_test_program() {
  local runner_words=$1 arg always_writes=0
  shift
  case "${*:runner_words+1:1}" in reg | reg.exe) always_writes=1 ;; esac
  for arg in "${@:runner_words+2}"; do
    case $arg in --gtest_*) always_writes=1 ;; esac
  done
  [ "$always_writes" = 1 ] || exec "$@"
  local out err attempt status out_pid err_pid
  out=$(mktemp) err=$(mktemp)
  for attempt in 1 2; do
    : >"$out"
    : >"$err"
    exec 5> >(tee -a "$out")
    out_pid=$!
    exec 6> >(tee -a "$err" >&2)
    err_pid=$!
    status=0
    "$@" >&5 2>&6 5>&- 6>&- || status=$?
    exec 5>&- 6>&-
    wait "$out_pid" "$err_pid" || true
    if [ "$status" = 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" = 2 ]; then break; fi
    echo "$(date -u +%FT%TZ) status $status with no output, run once more: $*" >>"$WINEPREFIX.start-faults.log"
  done
  rm -f "$out" "$err"
  exit "$status"
}
