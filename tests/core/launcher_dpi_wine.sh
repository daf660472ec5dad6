#!/usr/bin/env bash
# The launcher's window under Wine at 96, 144 and 192 DPI: for each, LogPixels
# is set in the test prefix, the window test runs in a new process, and the
# prefix's own value is put back at the end (also on failure). The caller
# holds the Wine lock, as for every Windows test; CTest runs this test alone
# (RUN_SERIAL), since the other Windows tests share the prefix.
# Usage: launcher_dpi_wine.sh TEST_LAUNCHER_WIN32_EXE
set -u
exe=$1
key='HKCU\Control Panel\Desktop'
old=$(wine reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" {print $3}')
restore() {
  if [ -n "$old" ]; then
    wine reg add "$key" /v LogPixels /t REG_DWORD /d $((old)) /f >/dev/null 2>&1
  else
    wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
status=0
for dpi in 96 144 192; do
  # Each new process reads the DPI when it starts: no wineserver restart is needed
  # (nor waited for: another program may be running in the shared prefix).
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  echo "== $dpi DPI"
  VORLIX_EXPECT_DPI=$dpi wine "$exe" --gtest_brief=1 \
    --gtest_filter='LauncherWindow.TheWindowIsTheDesignSizeTimesTheDpiScale' || status=1
done
[ $status -eq 0 ] && echo "the window scales with the DPI at 96, 144 and 192"
exit $status
