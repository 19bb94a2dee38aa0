# The Windows Installer packages' own cases: what they refuse, their type
# library's rows against regsvr32's, the user's Programs folder, and another
# build of one version. Sourced by installer_test.sh, whose helpers they use.

# run_msi_traced NAME PROGRAM ARGS...: run with Wine's msi trace, which
# shows each launch condition as it is evaluated.
run_msi_traced() { WINEDEBUG=-all,trace+msi run "$@"; }

# expect_refused_by NAME CONDITION: the run failed with 1603 (67 through
# Wine), and it was the launch condition CONDITION that was false.
expect_refused_by() {
  expect_status "$1" 67
  grep -q -F "MSI_EvaluateConditionW 0 <- L\"$2\"" "$work/$1.err" ||
    fail "$1: not refused by the launch condition '$2'"
}

# msi_property MSI NAME: a row of the package's Property table.
msi_property() {
  msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'
}

# The per-user package given ALLUSERS, which would make it a per-machine
# install: refused before anything is written, in either hive or folder.
case_msi_user_allusers() {
  fresh_prefix
  local value
  for value in 1 2; do
    run_msi_traced "allusers-$value" msiexec /i "$(winpath "$msi_per_user")" "ALLUSERS=$value" /qn
    expect_refused_by "allusers-$value" "NOT ALLUSERS"
    expect_products "products-$value" ""
    expect_state_as_before "state-after-allusers-$value"
    expect_no_folder "$local_app_data\\Programs"
    expect_no_folder "C:\\Program Files\\Zembrovast"
  done
}

# The setup's installation of a scope first: the MSI of that scope refuses,
# and the setup's files, rows and entry stay as they are. Once the setup is
# removed, the same package installs.
msi_after_setup_case() {
  local mode=$1 folder=$2 msi=$3 scope=perMachine
  shift 3
  [ "$mode" = machine ] || scope=perUser
  fresh_prefix
  run setup "$setup" "$@"
  expect_status setup 0
  check state-setup state "$(winpath "$work/setup.state")"
  (cd "$(unixpath "$folder")" && sha256sum -- * >"$work/setup-files.sha256")

  run_msi_traced install msiexec /i "$(winpath "$msi")" /qn
  expect_refused_by install "Installed OR NOT ZEMBROVAST_SETUP"
  expect_products products ""
  check installed installed "$mode" "$folder"
  check apps apps "$mode" "$folder" "$version"
  check state-refused state "$(winpath "$work/refused.state")"
  cmp -s "$work/setup.state" "$work/refused.state" || fail "the refused package changed the registry"
  (cd "$(unixpath "$folder")" && sha256sum -c --quiet "$work/setup-files.sha256" >/dev/null 2>&1 &&
    [ "$(ls -A | wc -l)" = "$(wc -l <"$work/setup-files.sha256")" ]) ||
    fail "the refused package changed the files in $folder"

  check uninstall uninstall "$mode"
  settle
  check absent absent
  run install-after msiexec /i "$(winpath "$msi")" /qn
  expect_status install-after 0
  check installed-after installed "$mode" "$folder"
  expect_products products-after "$scope $version"
  run remove msiexec /x "$(winpath "$msi")" /qn
  expect_status remove 0
  settle
  check absent-after absent
  expect_state_as_before
}
case_msi_after_setup_user() {
  msi_after_setup_case user "$local_app_data\\Programs\\Zembrovast" "$msi_per_user" /S
}
case_msi_after_setup_machine() {
  msi_after_setup_case machine "C:\\Program Files\\Zembrovast" "$msi" /AllUsers /S
}

# The type library's and its interface's keys of a state dump.
typelib_rows() {
  grep -i -E '^HKLM\\Software\\Classes\\(TypeLib\\\{08EBF2A2-871B-4DA2-85E0-28CD078B9CB4\}|Interface\\\{CF6798F2-515A-4060-831F-2E480AFDBC84\})[\\| ]' "$1"
}

# in_new_prefix LABEL: what follows runs in a fresh prefix in the case's
# subfolder LABEL (fresh_prefix clears the folder it works in); the
# previous one is dropped when nothing has failed.
in_new_prefix() {
  if [ -n "${sub_prefix_done:-}" ]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    [ "$failures" != 0 ] || rm -rf "$prefix"
  fi
  sub_prefix_done=1
  work="$work_root/$case_name/$1"
  prefix="$work/prefix"
  fresh_prefix
}

# The machine package's TypeLib and Interface keys are those that the DLL's
# own registration (regsvr32, RegisterTypeLib) writes, value for value and
# type for type, each in a fresh prefix with the DLL at the same path: the
# default folder, and one chosen with INSTALLDIR.
case_msi_typelib_rows() {
  rm -rf "$work_root/$case_name"
  local -a folders=("C:\\Program Files\\Zembrovast" "C:\\Pro gramme Ä ø 'quoted'\\Zembrovast")
  local -a properties=("" "INSTALLDIR=C:\\Pro gramme Ä ø 'quoted'\\Zembrovast")
  local i folder rows="$work_root/$case_name/rows"
  mkdir -p "$rows"
  for i in "${!folders[@]}"; do
    folder=${folders[$i]}
    in_new_prefix "regsvr32-$i"
    mkdir -p "$(unixpath "$folder")"
    cp "$server_dll" "$(unixpath "$folder")/Zembrovast.dll"
    run register regsvr32 /s "$folder\\Zembrovast.dll"
    expect_status register 0
    check state-registered state "$(winpath "$work/registered.state")"
    typelib_rows "$work/registered.state" >"$rows/regsvr32-$i"

    in_new_prefix "msi-$i"
    run install msiexec /i "$(winpath "$msi")" /qn ${properties[$i]:+"${properties[$i]}"}
    expect_status install 0
    check installed installed machine "$folder"
    check state-installed state "$(winpath "$work/installed.state")"
    typelib_rows "$work/installed.state" >"$rows/msi-$i"

    # Both name the DLL where it is, so neither set can be empty or another path's.
    grep -q -i -F "\\1.0\\409\\win64| = 1:$folder\\Zembrovast.dll" "$rows/regsvr32-$i" ||
      fail "regsvr32 registered no type library at $folder: $(head -c 600 "$rows/regsvr32-$i")"
    if ! cmp -s "$rows/regsvr32-$i" "$rows/msi-$i"; then
      fail "$folder: the package's TypeLib and Interface keys differ from regsvr32's (< regsvr32, > MSI):"
      diff "$rows/regsvr32-$i" "$rows/msi-$i" | head -n 40
    fi
  done
}

# LocalAppData\Programs, which the base prefix does not have: the per-user
# package that creates it removes it with itself, after a repair and after
# an upgrade too; one that was there before, empty or not, stays as it was.
case_msi_user_programs_folder() {
  fresh_prefix
  local programs="$local_app_data\\Programs" unix content
  unix=$(unixpath "$programs")
  [ ! -e "$unix" ] || fail "the base prefix has $programs already: this case shows nothing"

  run install msiexec /i "$(winpath "$msi_per_user")" /qn
  expect_status install 0
  [ -d "$unix/Zembrovast" ] || fail "the package did not install into $programs"
  run repair msiexec /i "$(winpath "$msi_per_user")" /qn
  expect_status repair 0
  run remove msiexec /x "$(winpath "$msi_per_user")" /qn
  expect_status remove 0
  settle
  expect_no_folder "$programs"

  run install-old msiexec /i "$(winpath "$msi_per_user")" /qn
  expect_status install-old 0
  run upgrade msiexec /i "$(winpath "$next_msi_per_user")" /qn
  expect_status upgrade 0
  expect_products products-upgraded "perUser $next_version"
  run remove-upgraded msiexec /x "$(winpath "$next_msi_per_user")" /qn
  expect_status remove-upgraded 0
  settle
  expect_no_folder "$programs"

  for content in empty other; do
    mkdir -p "$unix"
    [ "$content" = empty ] || { mkdir -p "$unix/Other Player" && printf 'theirs' >"$unix/Other Player/player.txt"; }
    (cd "$unix" && find . | sort >"$work/programs-$content.before")
    run "install-$content" msiexec /i "$(winpath "$msi_per_user")" /qn
    expect_status "install-$content" 0
    run "remove-$content" msiexec /x "$(winpath "$msi_per_user")" /qn
    expect_status "remove-$content" 0
    settle
    if [ ! -d "$unix" ]; then
      fail "$programs, there before the install ($content), was removed"
    else
      (cd "$unix" && find . | sort | cmp -s - "$work/programs-$content.before") ||
        fail "$programs ($content) is not as before: $(cd "$unix" && find . | tr '\n' ' ')"
      [ "$content" = empty ] || [ "$(cat "$unix/Other Player/player.txt")" = theirs ] ||
        fail "the other program's file in $programs changed"
    fi
    rm -rf "$unix"
  done
  check absent absent
  expect_state_as_before
}

# Another build of the installed version (here: another icon) has another
# product code and replaces the installed product: one product, not two.
# The same inputs give the same code as the build's own packages.
case_msi_rebuild() {
  fresh_prefix
  local same="$work/same" other="$work/other"
  cp "$icon" "$work/other.ico"
  printf 'x' >>"$work/other.ico"
  "$make_packages" --dll "$server_dll" --dll-arm64 "$arm64_dll" --arm64-if-built --actions "$actions_dll" \
    --icon "$icon" --out "$same" >"$work/same.log" 2>&1 || fail "make-packages: $(cat "$work/same.log")"
  "$make_packages" --dll "$server_dll" --dll-arm64 "$arm64_dll" --arm64-if-built --actions "$actions_dll" \
    --icon "$work/other.ico" --out "$other" >"$work/other.log" 2>&1 || fail "make-packages: $(cat "$work/other.log")"

  local mode folder built rebuilt scope code
  for mode in user machine; do
    if [ "$mode" = user ]; then
      folder="$local_app_data\\Programs\\Zembrovast" built=$msi_per_user scope=perUser
      rebuilt="Zembrovast-$version-x64-peruser.msi"
    else
      folder="C:\\Program Files\\Zembrovast" built=$msi scope=perMachine
      rebuilt="Zembrovast-$version-x64.msi"
    fi
    code=$(msi_property "$built" ProductCode)
    [ -n "$code" ] && [ "$(msi_property "$same/$rebuilt" ProductCode)" = "$code" ] ||
      fail "$mode: the same inputs gave the product code $(msi_property "$same/$rebuilt" ProductCode), not $code"
    [ "$(msi_property "$other/$rebuilt" ProductCode)" != "$code" ] || fail "$mode: another icon kept the product code $code"
    [ "$(msi_property "$other/$rebuilt" UpgradeCode)" = "$(msi_property "$built" UpgradeCode)" ] ||
      fail "$mode: another build has another upgrade code"

    run "install-$mode" msiexec /i "$(winpath "$built")" /qn
    expect_status "install-$mode" 0
    run "rebuilt-$mode" msiexec /i "$(winpath "$other/$rebuilt")" /qn
    expect_status "rebuilt-$mode" 0
    expect_products "products-$mode" "$scope $version"
    check "installed-$mode" installed "$mode" "$folder"
    run "remove-$mode" msiexec /x "$(winpath "$other/$rebuilt")" /qn
    expect_status "remove-$mode" 0
    settle
    check "absent-$mode" absent
    expect_no_folder "$folder"
  done
  expect_no_folder "$local_app_data\\Programs"
  expect_state_as_before
}
