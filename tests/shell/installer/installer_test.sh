#!/usr/bin/env bash
# The installers under Wine, as a user runs them:
#   installer_test.sh prepare CONFIG   the base prefix: a fresh one, seeded with
#                                      another program's keys
#   installer_test.sh CASE CONFIG      one case in a copy of the base prefix
# CONFIG (written by the build) names the programs and packages. Each case
# checks after an install that our rows are in the right hive, and after the
# removal that the keys installs touch are exactly as before (none of ours
# left, the other program's intact). Every Wine call has its output in files
# under the case's work folder: a helper process that Wine starts inherits
# the caller's streams and must not keep the test runner's open.
set -uo pipefail
case_name=$1
# shellcheck source=/dev/null
. "$2"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Wine reads the arguments it passes on in the locale's character set.
export LC_ALL=C.UTF-8
work="$work_root/$case_name"
prefix="$work/prefix"
failures=0
user=$(id -un)
local_app_data="C:\\users\\$user\\AppData\\Local"

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

winpath() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }
# The Unix path of a C: path of the prefix.
unixpath() {
  local path=${1#C:\\}
  printf '%s/drive_c/%s' "$prefix" "${path//\\//}"
}

# run NAME PROGRAM ARGS...: NAME.out, NAME.err and NAME.status in the work folder.
run() {
  local name=$1
  shift
  local status=0
  WINEPREFIX=$prefix wine "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
  echo "$status" >"$work/$name.status"
}
# The same with Wine tracing the shell's calls, for SHChangeNotify.
run_traced() { WINEDEBUG=-all,trace+shell run "$@"; }
status() { cat "$work/$1.status"; }

# expect_status NAME CODE: the program NAME ran ended with CODE (Wine passes
# on the low 8 bits).
expect_status() {
  [ "$(status "$1")" = "$2" ] || fail "$1: exit $(status "$1"), expected $2: $(head -c 2000 "$work/$1.out" "$work/$1.err")"
}

# notified NAME: the run told the shell that associations changed.
notified() { grep -q 'SHChangeNotify (0x08000000,0x00000000,0000000000000000,0000000000000000)' "$work/$1.err"; }
expect_notified() { notified "$1" || fail "$1: the shell was not told (SHChangeNotify)"; }
expect_not_notified() { ! notified "$1" || fail "$1: the shell was told although nothing changed"; }

# check NAME install_check-ARGS...: a check from inside the prefix.
# A check that only reads prints a line for every fault it finds, so its
# failure with nothing written is Wine ending it at its start (see
# tools/wine-start-fault.bash): such a one is run once more. One that acts
# (uninstall) runs once, whatever it printed.
check() {
  local name=$1
  shift
  run "$name" "$install_check" "$@"
  case $1 in
    state | installed | absent | apps | products)
      if [ "$(status "$name")" != 0 ] && [ ! -s "$work/$name.out" ] && [ ! -s "$work/$name.err" ]; then
        echo "$(date -u +%FT%TZ) $case_name $name: status $(status "$name") with no output, run once more" \
          >>"$work_root/start-faults.log"
        run "$name" "$install_check" "$@"
      fi
      ;;
  esac
  [ "$(status "$name")" = 0 ] || fail "$name: exit $(status "$name"): $(cat "$work/$name.out" "$work/$name.err")"
}

# Waits until every process of the prefix has ended (an NSIS uninstaller
# returns at once and goes on from a copy of itself).
settle() { WINEPREFIX=$prefix wineserver -w; }

# A restart of the prefix's Windows: files and folders marked for deletion
# at the next restart go (Wine also does it when a prefix's server starts).
restart() {
  settle
  WINEPREFIX=$prefix wineboot -r >"$work/restart.out" 2>&1 </dev/null
  settle
}

# hold KIND WHAT: install_check holds WHAT (a file: hold as a loader does,
# lock sharing no deletion; or a mutex's name) in the background until
# release.
hold() {
  local kind=$1 what=$2 waited=0
  rm -f "$work/held" "$work/release"
  WINEPREFIX=$prefix wine "$install_check" "$kind" "$what" "$(winpath "$work/held")" \
    "$(winpath "$work/release")" >"$work/hold.out" 2>&1 </dev/null &
  holder=$!
  while [ ! -e "$work/held" ] && [ "$waited" -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -e "$work/held" ] || fail "$kind $what could not be held: $(cat "$work/hold.out")"
}
release() {
  touch "$work/release"
  wait "$holder"
  settle
}

fresh_prefix() {
  rm -rf "$work"
  mkdir -p "$work"
  cp -a "$base_prefix" "$prefix"
  # Wine names the folder of a prefix's server in this file: a copy that kept
  # it would share the base's folder, and a reused inode another case's server.
  rm -f "$prefix/wineserver"
  check state-before state "$(winpath "$work/before.state")"
}

# The keys installs touch, as they were before the first install. Removal
# never deletes the keys it shares with others (the extensions' keys, CLSID,
# and the type library's Interface and TypeLib): such a key that
# registration created stays, empty.
expect_state_as_before() {
  local name=${1:-state-after} differences
  settle
  check "$name" state "$(winpath "$work/$name.state")"
  differences=$(diff "$work/before.state" "$work/$name.state" | grep -E '^[<>]' |
    grep -v -i -x -E '> HK(LM|CU)\\Software\\Classes\\(\.PlS|\.M3U|\.M3U8|CLSID|Interface|TypeLib) = ')
  if [ -n "$differences" ]; then
    fail "$name: the registry differs from before the install:"
    head -n 40 <<<"$differences"
  fi
}

# expect_same_file FILE BUILT WHAT: the installed FILE is the BUILT one.
expect_same_file() {
  cmp -s "$1" "$2" || fail "$3: $1 is not $2"
}

# unpack_setup SETUP: the setup's files as 7-Zip unpacks them, into the
# folder $unpacked.
unpack_setup() {
  unpacked="$work/unpacked-$(basename "$1")"
  rm -rf "$unpacked"
  # -aou: the two DLLs have one name; the second is renamed, not dropped.
  7z x -y -aou "-o$unpacked" "$1" >"$work/7z.log" 2>&1 || fail "7z cannot unpack $1: $(tail -n 5 "$work/7z.log")"
}
# The DLLs unpacked, one a line.
unpacked_dlls() { find "$unpacked" -iname 'Zembrovast*.dll' | sort; }

expect_no_folder() {
  [ ! -e "$(unixpath "$1")" ] || fail "left behind: $1 ($(ls -A "$(unixpath "$1")" | tr '\n' ' '))"
}

# compare_tips MODE NAME: each sample's tip through the installed handler is
# playlist-tip.exe's, byte for byte: through the registry and COM
# (shelltip.exe) for the machine; from the DLL the user's hive names, per user.
compare_tips() {
  local mode=$1 name=$2 sample base count=0
  for sample in "$samples"/*.m3u "$samples"/*.m3u8 "$samples"/*.pls; do
    [ -e "$sample" ] || continue
    base=$(basename "$sample")
    run "$name.$base.expected" "$playlist_tip" "$(winpath "$sample")"
    if [ "$mode" = machine ]; then
      run "$name.$base.tip" "$shelltip" "$(winpath "$sample")"
    else
      run "$name.$base.tip" "$install_check" tip user "$(winpath "$sample")"
    fi
    if [ "$(status "$name.$base.tip")" != 0 ] || [ ! -s "$work/$name.$base.tip.out" ]; then
      fail "$name: no tip for $base (exit $(status "$name.$base.tip")): $(cat "$work/$name.$base.tip.err")"
    elif ! cmp -s "$work/$name.$base.expected.out" "$work/$name.$base.tip.out"; then
      fail "$name: the tip of $base differs from playlist-tip's:"
      diff <(od -An -c "$work/$name.$base.expected.out") <(od -An -c "$work/$name.$base.tip.out") | head -n 20
    fi
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || fail "no samples in $samples"
}

# The Windows Installer products installed, one "scope version" a line.
expect_products() {
  local name=$1 expected=$2
  check "$name" products
  [ "$(tr -d '\r' <"$work/$name.out")" = "$expected" ] || fail "$name: products '$(cat "$work/$name.out")', expected '$expected'"
}

# A passing case's prefix goes (each is a few hundred MB); a failing one's
# stays for a look.
finish() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  echo "$case_name: $failures failures"
  [ "$failures" = 0 ] || return 1
  [ "$prefix" = "$base_prefix" ] || rm -rf "$prefix"
}

# ---- The cases -----------------------------------------------------------------

# Files a finished prefix holds that the cases run or load; wineboot writes
# system32 in name order, so the last names show a cut-off set-up.
prefix_complete() {
  local file
  for file in msi.dll msiexec.exe oleaut32.dll regsvr32.exe shell32.dll ucrtbase.dll user32.dll xcopy.exe; do
    [ -e "$prefix/drive_c/windows/system32/$file" ] || return 1
  done
}

case_prepare() {
  local attempt
  # On a loaded machine a prefix has been seen to come out with half of
  # system32; such a one is made again rather than copied into every case.
  for attempt in 1 2 3; do
    rm -rf "$base_prefix" "$work"
    mkdir -p "$work" "$(dirname "$base_prefix")"
    prefix=$base_prefix
    WINEPREFIX=$prefix wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
    WINEPREFIX=$prefix wineserver -w
    prefix_complete && break
    echo "the new prefix lacks system files (attempt $attempt); made again"
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  done
  prefix_complete || fail "no complete prefix in $attempt attempts"
  check seed seed
  WINEPREFIX=$prefix wineserver -w
}

# regsvr32 per user, in a folder whose name has spaces, letters beyond ASCII
# and a quote; twice; a command line it refuses; removal; removal again;
# and a user without a Classes key yet.
case_regsvr32_user() {
  fresh_prefix
  local folder="$local_app_data\\Pro gramme Ä ø 'quoted'"
  mkdir -p "$(unixpath "$folder")"
  cp "$server_dll" "$(unixpath "$folder")/Zembrovast.dll"
  local dll="$folder\\Zembrovast.dll"

  run_traced register regsvr32 /s /n /i:user "$dll"
  expect_status register 0
  expect_notified register
  check installed installed user "$folder"
  compare_tips user tips
  run_traced again regsvr32 /s /n /i:user "$dll"
  expect_status again 0
  check installed-again installed user "$folder"

  check state-registered state "$(winpath "$work/registered.state")"
  run_traced refused regsvr32 /s /n /i:machine "$dll"
  expect_status refused 5
  expect_not_notified refused
  check state-refused state "$(winpath "$work/refused.state")"
  cmp -s "$work/registered.state" "$work/refused.state" || fail "a refused command line changed the registry"

  run_traced remove regsvr32 /s /u /n /i:user "$dll"
  expect_status remove 0
  expect_notified remove
  check absent absent
  expect_state_as_before
  # Nothing left to remove: a failure, and nothing changes.
  run_traced remove-again regsvr32 /s /u /n /i:user "$dll"
  expect_status remove-again 5
  expect_not_notified remove-again
  expect_state_as_before state-after-second-removal

  run delete-classes reg delete 'HKCU\Software\Classes' /f
  expect_status delete-classes 0
  run without-classes regsvr32 /s /n /i:user "$dll"
  expect_status without-classes 0
  check installed-without-classes installed user "$folder"
  run remove-without-classes regsvr32 /s /u /n /i:user "$dll"
  expect_status remove-without-classes 0
  check absent-without-classes absent
}

# The setup for the user, silent, in its default folder; run again over
# itself, it repairs; removed by the entry's quiet command.
case_setup_user() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  [ ! -e "$(unixpath "$local_app_data\\Programs")" ] || fail "the prefix has a Programs folder already"
  run_traced setup "$setup" /S
  expect_status setup 0
  expect_notified setup
  check installed installed user "$folder"
  expect_same_file "$(unixpath "$folder")/Zembrovast.dll" "$server_dll" "x64 Windows gets the x64 DLL"
  check apps apps user "$folder" "$version"
  compare_tips user tips

  # Repair: a row and the DLL lost, then the same setup again.
  run lose-row reg delete "HKCU\\Software\\Classes\\.M3U8\\ShellEx\\{00021500-0000-0000-C000-000000000046}" /f
  expect_status lose-row 0
  rm -f "$(unixpath "$folder")/Zembrovast.dll"
  run repair "$setup" /S
  expect_status repair 0
  check repaired installed user "$folder"
  check apps-repaired apps user "$folder" "$version"

  check uninstall uninstall user
  settle
  check absent absent
  expect_no_folder "$folder"
  # The setup made it, so its removal takes it.
  expect_no_folder "$local_app_data\\Programs"
  expect_state_as_before
}

# The setup carries the x64 DLL and, once the windows-arm64 preset is built,
# the ARM64 one, each as built (the uninstaller's copy shares their data);
# without the ARM64 build, the x64 one alone.
case_setup_contents() {
  rm -rf "$work"
  mkdir -p "$work"
  local found expected
  unpack_setup "$setup"
  found=$(unpacked_dlls | xargs -r sha256sum | cut -d' ' -f1 | sort)
  if [ -f "$arm64_dll" ]; then
    expected=$(sha256sum "$server_dll" "$arm64_dll" | cut -d' ' -f1 | sort)
  else
    echo "no ARM64 build ($arm64_dll): the setup must hold the x64 DLL alone"
    expected=$(sha256sum "$server_dll" | cut -d' ' -f1)
  fi
  [ "$found" = "$expected" ] ||
    fail "the setup's DLLs (sha256) are '$(echo $found)', the builds' '$(echo $expected)' (build the windows preset again)"
}

# On ARM64 Windows the setup installs the ARM64 DLL, which x64 Wine cannot
# load: the setup that takes this machine for an ARM64 one fails to register
# it (the loader refusing that very file as an image of another machine)
# and takes everything back. A setup of the x64 DLL alone refuses to run
# there, and changes nothing.
case_setup_as_arm64() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  if [ -f "$arm64_dll" ]; then
    WINEDEBUG=-all,warn+module run setup "$setup_as_arm64" /S
    expect_status setup 3
    grep -q 'Failed to load module L".*Zembrovast\.dll"; status=c000007b' "$work/setup.err" ||
      fail "the setup registered no DLL that x64 Wine refuses: $(grep -i 'zembrovast' "$work/setup.err" | head -n 5)"
  else
    echo "no ARM64 build ($arm64_dll): this setup has the x64 DLL alone"
    run setup "$setup_as_arm64" /S
    expect_status setup 216
  fi
  expect_no_folder "$folder"
  expect_state_as_before state-after-arm64
  run x64-only "$setup_x64_only_as_arm64" /S
  expect_status x64-only 216
  run x64-only-machine "$setup_x64_only_as_arm64" /AllUsers /S
  expect_status x64-only-machine 216
  expect_no_folder "$folder"
  expect_no_folder "C:\\Program Files\\Zembrovast"
  expect_state_as_before state-after-refusal
}

# An odd folder chosen with /D=, and the DLL deleted by hand before removal.
case_setup_user_odd_folder() {
  fresh_prefix
  local folder="$local_app_data\\Pro gramme Ä ø 'quoted'\\Zembrovast"
  run setup "$install_check" start "\"$(winpath "$setup")\" /S /D=$folder"
  expect_status setup 0
  check installed installed user "$folder"
  check apps apps user "$folder" "$version"
  rm -f "$(unixpath "$folder")/Zembrovast.dll"
  check uninstall uninstall user
  settle
  check absent absent
  expect_no_folder "$folder"
  # The setup made the parent too, so the removal takes it.
  expect_no_folder "$local_app_data\\Pro gramme Ä ø 'quoted'"
  expect_state_as_before
}

# The setup for the machine: Program Files, HKLM, and Explorer's way to the tip.
case_setup_machine() {
  fresh_prefix
  local folder="C:\\Program Files\\Zembrovast"
  run_traced setup "$setup" /AllUsers /S
  expect_status setup 0
  expect_notified setup
  check installed installed machine "$folder"
  expect_same_file "$(unixpath "$folder")/Zembrovast.dll" "$server_dll" "x64 Windows gets the x64 DLL"
  check apps apps machine "$folder" "$version"
  compare_tips machine tips
  check uninstall uninstall machine
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
}

# A higher version over an installed DLL that is held as a loaded one is:
# renamed, not overwritten. One entry remains, of the new version.
case_setup_upgrade() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  run setup "$setup" /S
  expect_status setup 0
  hold hold "$folder\\Zembrovast.dll"
  run upgrade "$next_setup" /S
  expect_status upgrade 0
  check installed installed user "$folder"
  check apps apps user "$folder" "$next_version"
  release
  local left
  left=$(cd "$(unixpath "$folder")" && ls -A | grep -v -x -e Zembrovast.dll -e Zembrovast-uninstall.exe | tr '\n' ' ')
  [ -z "$left" ] || fail "the old DLL was not deleted once free: $left"
  check uninstall uninstall user
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
}

# /AllUsers from an account without administrator rights: the setup asks for
# elevation; refused, it says so and writes nothing; granted, the elevated
# run installs (and likewise removes). The elevating run ends with the
# elevated one's exit code, a failure's too.
case_setup_machine_rights() {
  fresh_prefix
  run no-rights "$setup_no_rights" /AllUsers /S
  expect_status no-rights 5
  expect_state_as_before state-after-refusal
  expect_no_folder "C:\\Program Files\\Zembrovast"
  expect_no_folder "$local_app_data\\Programs\\Zembrovast"

  local folder="C:\\Program Files\\Zembrovast"
  run elevated "$setup_elevates" /AllUsers /S
  expect_status elevated 0
  check installed installed machine "$folder"
  check apps apps machine "$folder" "$version"
  hold lock "$folder\\Zembrovast.dll"
  run elevated-held "$setup_elevates" /AllUsers /S
  expect_status elevated-held 32
  run uninstall-held "$install_check" uninstall machine
  expect_status uninstall-held 32
  release
  check installed-held installed machine "$folder"
  setup_at elevated-foreign "$setup_elevates" "C:\\Program Files\\Common Files" /AllUsers /S
  expect_status elevated-foreign 145
  check uninstall uninstall machine
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
}

# ---- What the setup refuses, and what it moves ------------------------------------

# setup_at NAME SETUP FOLDER ARGS...: SETUP run with ARGS and /D=FOLDER last,
# as the command line has it (a setup's /D= takes no quotes).
setup_at() {
  local name=$1 program=$2 folder=$3
  shift 3
  run "$name" "$install_check" start "\"$(winpath "$program")\" $* /D=$folder"
}

# Nothing of ours anywhere: the registry as before, no default folder.
expect_nothing_written() {
  expect_state_as_before "$1"
  expect_no_folder "$local_app_data\\Programs"
  expect_no_folder "C:\\Program Files\\Zembrovast"
}

# Another program's folder chosen with /D=, for the user and for the
# machine: refused before anything is written. Its files (a generic
# uninstall.exe and a .old of our name among them) keep their bytes, and
# nothing is added.
case_setup_foreign_folder() {
  fresh_prefix
  local scope folder unix args
  for scope in user machine; do
    if [ "$scope" = machine ]; then
      folder="C:\\Program Files\\Other Player" args="/AllUsers /S"
    else
      folder="$local_app_data\\Other Player" args="/S"
    fi
    unix=$(unixpath "$folder")
    mkdir -p "$unix"
    head -c 70000 /dev/urandom >"$unix/uninstall.exe"
    head -c 90000 /dev/urandom >"$unix/player.exe"
    printf 'theirs' >"$unix/Zembrovast.1234.old"
    (cd "$unix" && sha256sum -- * >"$work/other-$scope.sha256")
    # shellcheck disable=SC2086
    setup_at "foreign-$scope" "$setup" "$folder" $args
    expect_status "foreign-$scope" 145
    (cd "$unix" && sha256sum -c --quiet "$work/other-$scope.sha256" >/dev/null 2>&1) ||
      fail "the other program's files in $folder changed"
    [ "$(ls -A "$unix" | wc -l)" = 3 ] || fail "files were added to $folder: $(ls -A "$unix" | tr '\n' ' ')"
  done
  expect_nothing_written state-after-refusals
}

# /D= values that name no folder the setup may use: each refused with its
# exit code and nothing written. The longest folder whose uninstaller path
# stays under MAX_PATH installs; one unit more is refused. A trailing
# backslash is only trimmed.
case_setup_bad_folders() {
  fresh_prefix
  touch "$(unixpath 'C:\blocker')"
  local a120 b110
  a120=$(printf 'a%.0s' $(seq 1 120))
  b110=$(printf 'b%.0s' $(seq 1 110))
  # "C:\" + 120 + "\" + 110 + "\Zembrovast-uninstall.exe" is 259 units.
  local longest="C:\\$a120\\$b110" too_long="C:\\$a120\\${b110}b"
  local -a names=(relative drive-only pipe star dot-dot dot no-drive no-share file-in-way too-long root)
  local -a folders=("Tools\\Zembrovast" "C:" "C:\\Tools\\a|b" "C:\\Tools\\*" "C:\\Tools\\..\\Zembrovast"
    "C:\\Tools\\.\\Zembrovast" "Q:\\Zembrovast" "\\\\nohost\\noshare\\Zembrovast" "C:\\blocker\\Zembrovast"
    "$too_long" "C:\\")
  local -a codes=(161 161 161 161 161 161 161 161 161 206 161)
  local i
  for i in "${!names[@]}"; do
    setup_at "${names[$i]}" "$setup" "${folders[$i]}" /S
    expect_status "${names[$i]}" "${codes[$i]}"
  done
  # A folder that takes our names but cannot hold our files (a folder where
  # the uninstaller goes): the write fails and is taken back.
  local unwritable="$local_app_data\\Unwritable"
  mkdir -p "$(unixpath "$unwritable")/Zembrovast-uninstall.exe"
  setup_at unwritable "$setup" "$unwritable" /S
  expect_status unwritable 82
  [ "$(ls -A "$(unixpath "$unwritable")")" = Zembrovast-uninstall.exe ] ||
    fail "the failed install left $(ls -A "$(unixpath "$unwritable")" | tr '\n' ' ')"
  rm -rf "$(unixpath "$unwritable")"
  [ -f "$(unixpath 'C:\blocker')" ] || fail "C:\\blocker is no longer the file it was"
  expect_no_folder "C:\\Tools"
  expect_no_folder "C:\\$a120"
  expect_nothing_written state-after-refusals

  setup_at longest "$setup" "$longest" /S
  expect_status longest 0
  check installed-longest installed user "$longest"
  check uninstall-longest uninstall user
  check absent-longest absent
  restart
  expect_no_folder "C:\\$a120"

  local trimmed="$local_app_data\\Trailing"
  setup_at trailing "$setup" "$trimmed\\" /S
  expect_status trailing 0
  check installed-trailing installed user "$trimmed"
  check apps-trailing apps user "$trimmed" "$version"
  check uninstall-trailing uninstall user
  check absent-trailing absent
  restart
  expect_no_folder "$trimmed"
  expect_state_as_before
}

# The MSI of a scope installed first: the setup of that scope refuses (183)
# and the MSI's installation stays whole, until the MSI removes it.
setup_after_msi_case() {
  local mode=$1 folder=$2 msi=$3 scope=perMachine
  shift 3
  [ "$mode" = machine ] || scope=perUser
  fresh_prefix
  run install msiexec /i "$(winpath "$msi")" /qn
  expect_status install 0
  run setup "$setup" "$@"
  expect_status setup 183
  check installed installed "$mode" "$folder"
  expect_products products "$scope $version"
  compare_tips "$mode" tips
  run remove msiexec /x "$(winpath "$msi")" /qn
  expect_status remove 0
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
}
case_setup_after_msi_user() { setup_after_msi_case user "$local_app_data\\Programs\\Zembrovast" "$msi_per_user" /S; }
case_setup_after_msi_machine() { setup_after_msi_case machine "C:\\Program Files\\Zembrovast" "$msi" /AllUsers /S; }

# The DLL held by a program that shares no deletion: the entry's quiet
# command, run as written, waits for the removal and reports its failure
# (32), and so does a setup over it; the installation stays whole. Once it
# is free, the command returns when everything is gone.
case_setup_held_removal() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  run setup "$setup" /S
  expect_status setup 0
  check state-installed state "$(winpath "$work/installed.state")"
  hold lock "$folder\\Zembrovast.dll"
  run uninstall "$install_check" uninstall user
  expect_status uninstall 32
  run repair "$setup" /S
  expect_status repair 32
  release
  check still-installed installed user "$folder"
  check apps apps user "$folder" "$version"
  check state-held state "$(winpath "$work/held.state")"
  cmp -s "$work/installed.state" "$work/held.state" || fail "a failed removal changed the registry"
  compare_tips user tips
  # No settle: the command returns when the removal is done. Only the file
  # of the running uninstaller may wait for the restart: Wine, unlike
  # Windows, moves no running program's file.
  check uninstall-free uninstall user
  check absent absent
  [ ! -e "$(unixpath "$folder")/Zembrovast.dll" ] || fail "the DLL was still there when the removal returned"
  restart
  expect_no_folder "$folder"
  expect_no_folder "$local_app_data\\Programs"
  expect_state_as_before
}

# A folder of the user's own, empty when chosen: removal takes our files
# from it, and it stays, even after a restart.
case_setup_users_empty_folder() {
  fresh_prefix
  local folder="$local_app_data\\My Extensions"
  mkdir -p "$(unixpath "$folder")"
  setup_at setup "$setup" "$folder" /S
  expect_status setup 0
  check installed installed user "$folder"
  check uninstall uninstall user
  check absent absent
  restart
  [ -d "$(unixpath "$folder")" ] || fail "the user's own folder $folder went with the removal"
  [ -z "$(ls -A "$(unixpath "$folder")")" ] || fail "left in $folder: $(ls -A "$(unixpath "$folder")" | tr '\n' ' ')"
  expect_state_as_before
}

# Over an installation of the setup as released in 2.2.0, whose uninstaller
# had a generic name: the new setup takes its place, that uninstall.exe goes
# (its entry named it ours), and removal leaves nothing of either.
case_setup_over_released() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  run released "$setup_released" /S
  expect_status released 0
  [ -e "$(unixpath "$folder")/uninstall.exe" ] || fail "the released setup wrote no uninstall.exe"
  run setup "$setup" /S
  expect_status setup 0
  check installed installed user "$folder"
  check apps apps user "$folder" "$version"
  local files
  files=$(ls -A "$(unixpath "$folder")" | sort | tr '\n' ' ')
  [ "$files" = "Zembrovast-uninstall.exe Zembrovast.dll " ] || fail "the folder holds $files"
  compare_tips user tips
  check uninstall uninstall user
  check absent absent
  restart
  expect_no_folder "$folder"
  expect_state_as_before
}

# The setup for the user beside the Windows Installer package for the
# machine: each has its own installation, and removing one keeps the other.
case_setup_user_beside_msi_machine() {
  fresh_prefix
  local user_folder="$local_app_data\\Programs\\Zembrovast" machine_folder="C:\\Program Files\\Zembrovast"
  run setup "$setup" /S
  expect_status setup 0
  run install msiexec /i "$(winpath "$msi")" /qn
  expect_status install 0
  check apps apps user "$user_folder" "$version"
  expect_products products "perMachine $version"
  compare_tips user user-tips
  compare_tips machine machine-tips
  check uninstall uninstall user
  restart
  expect_no_folder "$user_folder"
  expect_products products-after "perMachine $version"
  check installed installed machine "$machine_folder"
  compare_tips machine machine-tips-after
  run remove msiexec /x "$(winpath "$msi")" /qn
  expect_status remove 0
  settle
  check absent absent
  expect_no_folder "$machine_folder"
  expect_state_as_before
}

# A second run with another /D=: the installation moves, the entry follows,
# and the first folder loses our files only, keeping the user's own, which
# the entry's size never counted.
case_setup_move() {
  fresh_prefix
  local first="$local_app_data\\Programs\\Zembrovast" second="$local_app_data\\Moved Zembrovast"
  run setup "$setup" /S
  expect_status setup 0
  head -c 3000000 /dev/urandom >"$(unixpath "$first")/my notes.txt"
  run repair "$setup" /S
  expect_status repair 0
  check apps-with-own-file apps user "$first" "$version"
  setup_at move "$setup" "$second" /S
  expect_status move 0
  check installed installed user "$second"
  check apps apps user "$second" "$version"
  compare_tips user tips
  [ "$(ls -A "$(unixpath "$first")")" = "my notes.txt" ] ||
    fail "the first folder holds '$(ls -A "$(unixpath "$first")" | tr '\n' ' ')', not the user's file alone"
  check uninstall uninstall user
  check absent absent
  restart
  expect_no_folder "$second"
  [ "$(ls -A "$(unixpath "$first")")" = "my notes.txt" ] || fail "the user's file went with the removal"
  expect_state_as_before
}

# Another setup or removal running (its mutex held): refused (170) with
# nothing written or removed.
case_setup_busy() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  hold mutex 'Local\Zembrovast.Setup'
  run busy "$setup" /S
  expect_status busy 170
  release
  expect_nothing_written state-while-busy
  run setup "$setup" /S
  expect_status setup 0
  hold mutex 'Local\Zembrovast.Setup'
  run uninstall "$install_check" uninstall user
  expect_status uninstall 170
  release
  check installed installed user "$folder"
  check uninstall-free uninstall user
  check absent absent
  expect_state_as_before
}

# An older setup over a newer installation: refused as the MSI refuses it,
# with ERROR_PRODUCT_VERSION (1638, of which Wine passes on 102).
case_setup_downgrade() {
  fresh_prefix
  local folder="$local_app_data\\Programs\\Zembrovast"
  run newer "$next_setup" /S
  expect_status newer 0
  run older "$setup" /S
  expect_status older 102
  check installed installed user "$folder"
  check apps apps user "$folder" "$next_version"
  check uninstall uninstall user
  check absent absent
  expect_state_as_before
}

# msi_case SCOPE FOLDER MSI [PROPERTIES...]: install, check, remove, check.
msi_case() {
  local mode=$1 folder=$2 msi=$3
  shift 3
  local scope=perMachine
  [ "$mode" = machine ] || scope=perUser
  fresh_prefix
  run_traced install msiexec /i "$(winpath "$msi")" /qn "$@"
  expect_status install 0
  expect_notified install
  check installed installed "$mode" "$folder"
  expect_products products "$scope $version"
  compare_tips "$mode" tips
  # Again over itself: still one product, the same rows.
  run again msiexec /i "$(winpath "$msi")" /qn "$@"
  expect_status again 0
  check installed-again installed "$mode" "$folder"
  expect_products products-again "$scope $version"
  # The DLL deleted by hand first, when the case asks for it: the rows go
  # all the same.
  [ -z "${delete_dll_before_removal:-}" ] || rm -f "$(unixpath "$folder")/Zembrovast.dll"
  run_traced remove msiexec /x "$(winpath "$msi")" /qn
  expect_status remove 0
  expect_notified remove
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
  # Removing it again changes nothing (Wine's msiexec reports success here,
  # where Windows gives 1605).
  run remove-again msiexec /x "$(winpath "$msi")" /qn
  expect_state_as_before state-after-second-removal
}

case_msi_machine() { msi_case machine "C:\\Program Files\\Zembrovast" "$msi"; }
case_msi_user() { msi_case user "$local_app_data\\Programs\\Zembrovast" "$msi_per_user"; }
case_msi_machine_odd_folder() {
  local delete_dll_before_removal=1
  msi_case machine "C:\\Pro gramme Ä ø 'quoted'\\Zembrovast" "$msi" "INSTALLDIR=C:\\Pro gramme Ä ø 'quoted'\\Zembrovast"
  rmdir "$(unixpath "C:\\Pro gramme Ä ø 'quoted'")" 2>/dev/null || fail "the odd folder's parent is not empty"
}

# A major upgrade: the higher version replaces the installed one; removing
# it leaves nothing.
msi_upgrade_case() {
  local mode=$1 folder=$2 msi=$3 next=$4 scope=perMachine
  [ "$mode" = machine ] || scope=perUser
  fresh_prefix
  run install msiexec /i "$(winpath "$msi")" /qn
  expect_status install 0
  run upgrade msiexec /i "$(winpath "$next")" /qn
  expect_status upgrade 0
  expect_products products "$scope $next_version"
  check installed installed "$mode" "$folder"
  # The older package no longer installs over the newer one.
  run downgrade msiexec /i "$(winpath "$msi")" /qn
  [ "$(status downgrade)" != 0 ] || fail "the older package installed over the newer one"
  expect_products products-after-downgrade "$scope $next_version"
  run remove msiexec /x "$(winpath "$next")" /qn
  expect_status remove 0
  settle
  check absent absent
  expect_no_folder "$folder"
  expect_state_as_before
}

case_msi_upgrade_machine() { msi_upgrade_case machine "C:\\Program Files\\Zembrovast" "$msi" "$next_msi"; }
case_msi_upgrade_user() {
  msi_upgrade_case user "$local_app_data\\Programs\\Zembrovast" "$msi_per_user" "$next_msi_per_user"
}

# Signing with a throwaway certificate: every file verifies against it, the
# installed DLL and uninstaller too; unsigned ones do not.
case_signing() {
  fresh_prefix
  local keys="$work/keys" out="$work/signed"
  mkdir -p "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zembrovast test signing" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/key.pem" -out "$keys/cert.pem" >"$work/openssl.log" 2>&1 ||
    fail "openssl: $(cat "$work/openssl.log")"
  ZEMBROVAST_SIGN_CERT="$keys/cert.pem" ZEMBROVAST_SIGN_KEY="$keys/key.pem" \
    "$make_packages" --dll "$server_dll" --dll-arm64 "$arm64_dll" --arm64-if-built --actions "$actions_dll" --icon "$icon" --out "$out" >"$work/package.log" 2>&1 ||
    fail "make-packages: $(cat "$work/package.log")"
  verify() {
    osslsigncode verify -CAfile "$keys/cert.pem" "$1" >"$work/verify.log" 2>&1 ||
      fail "not signed: $1: $(tail -n 5 "$work/verify.log")"
  }
  local file signed_setup="$out/Zembrovast-$version-setup.exe"
  for file in "$signed_setup" "$out/Zembrovast-$version-x64.msi" "$out/Zembrovast-$version-x64-peruser.msi"; do
    verify "$file"
  done
  msiextract -C "$work/extracted" "$out/Zembrovast-$version-x64.msi" >/dev/null 2>&1 || fail "msiextract failed"
  file=$(find "$work/extracted" -name Zembrovast.dll | head -n 1)
  if [ -z "$file" ]; then fail "no Zembrovast.dll in the MSI"; else verify "$file"; fi
  # Both DLLs the setup carries, the one for ARM64 Windows too, and the
  # plug-ins it unpacks to run.
  unpack_setup "$signed_setup"
  local carried=0 plugins=0
  while IFS= read -r file; do
    verify "$file"
    carried=$((carried + 1))
  done < <(unpacked_dlls)
  while IFS= read -r file; do
    verify "$file"
    plugins=$((plugins + 1))
  done < <(find "$unpacked" -ipath '*PLUGINSDIR*' -iname '*.dll')
  [ "$plugins" -ge 2 ] || fail "the signed setup carries $plugins plug-ins, not System and UserInfo at least"
  local want=1
  [ ! -f "$arm64_dll" ] || want=2
  [ "$carried" = "$want" ] || fail "the signed setup carries $carried DLLs, not $want"
  # The same check refuses what is not signed.
  ! osslsigncode verify -CAfile "$keys/cert.pem" "$setup" >/dev/null 2>&1 || fail "an unsigned setup verified"

  local folder="$local_app_data\\Programs\\Zembrovast"
  run setup "$signed_setup" /S
  expect_status setup 0
  verify "$(unixpath "$folder")/Zembrovast.dll"
  verify "$(unixpath "$folder")/Zembrovast-uninstall.exe"
  check uninstall uninstall user
  settle
  check absent absent
}

. "$(dirname "${BASH_SOURCE[0]}")/msi_cases.sh"
if ! declare -F "case_$case_name" >/dev/null; then
  echo "installer_test.sh: no case $case_name" >&2
  exit 2
fi
"case_$case_name"
finish
