#!/usr/bin/env bash
# zig-verify against a stand-in package: it passes the pinned bytes and stops,
# naming the file, on a missing or altered binary or library file.
#   verify_test.sh ZIG_VERIFY WORK_DIR
set -uo pipefail
verify=$1
work=$2
rm -rf "$work"
mkdir -p "$work/package/lib/std"
printf 'zig binary\n' >"$work/package/zig"
printf 'pub fn main() void {}\n' >"$work/package/lib/std/std.zig"
"$verify" --print "$work/package" >"$work/pins.sha256"
failures=0

# expect NAME STATUS MESSAGE-REGEX: runs zig-verify on the package as it is now.
expect() {
  local name=$1 status=$2 pattern=$3 output actual=0
  output=$("$verify" "$work/package" "$work/pins.sha256" 2>&1) || actual=$?
  if [ "$actual" -ne "$status" ] || ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "FAIL $name: status $actual (want $status), output: $output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect pinned 0 '^$'
cp "$work/package/zig" "$work/zig.good"
printf 'zig binary, altered\n' >"$work/package/zig"
expect altered_binary 1 "$work/package/zig has sha256 [0-9a-f]{64}, but .*pins.sha256 pins"
rm "$work/package/zig"
expect missing_binary 1 "$work/package/zig is missing"
mv "$work/zig.good" "$work/package/zig"
printf '// one more line\n' >>"$work/package/lib/std/std.zig"
expect altered_library 1 "$work/package/lib/ has sha256 .* but .*pins"
cp "$work/pins.sha256" "$work/pins.good"
grep -v '^#' "$work/pins.good" | sed 's/.*/# &/' >"$work/pins.sha256"
expect nothing_pinned 1 "pins nothing"
mv "$work/pins.good" "$work/pins.sha256"
rm -rf "$work/package"
expect missing_package 1 "$work/package/zig is missing"

[ "$failures" -eq 0 ]
