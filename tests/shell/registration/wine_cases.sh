# What the shell-level case scripts share: sourced after they set wine_run
# and work, and failures=0.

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
