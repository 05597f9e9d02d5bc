#!/usr/bin/env bash
# The include check itself: on a copy of src/ it passes as it stands, and each planted fault below
# makes it fail naming the planted line.
# Usage: layering_check_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?SOURCE_DIR}
check=$root/tests/layering_check.sh
allow=$root/tests/layering.allow
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$root/src" "$work/src"
"$check" "$work/src" "$allow" || { echo "FAIL: the unchanged tree does not pass"; exit 1; }

# FILE | LINE TO ADD | WHAT THE CHECK MUST SAY
cases=(
  'kit/Fit.cpp|#include "present/Graph.h"|src/kit/Fit.cpp:.*"present/Graph.h": includes upward \(kit -> present\)'
  'core/Global.h|  #  include "archive/File.h"|src/core/Global.h:.*"archive/File.h": includes upward \(core -> archive\)'
  'present/Win.cpp|#include "screens/Roll.h"|src/present/Win.cpp:.*"screens/Roll.h": includes upward \(present -> screens\)'
  'screens/Save.cpp|#include "game/Main.h"|src/screens/Save.cpp:.*"game/Main.h": only src/main.cpp may include src/game'
  'script/Script.cpp|#include "game/Init.h"|src/script/Script.cpp:.*"game/Init.h": only src/main.cpp may include src/game'
  'core/Sjis.cpp|#include "core/Global.h"|src/core/Sjis.cpp:.*"core/Global.h": core/Sjis.h is a leaf'
  'kit/Draw.h|#include "../core/Global.h"|src/kit/Draw.h:.*"\.\./core/Global.h": not named by its engine folder'
  'present/Win.cpp|#include "present/Sound_state.h"|src/present/Win.cpp:.*"present/Sound_state.h": present/Sound_state.h is the test-only header of src/present/Sound.cpp'
  'script/Script.cpp|#include "screens/Save_state.h"|src/script/Script.cpp:.*"screens/Save_state.h": screens/Save_state.h is the test-only header of src/screens/Save.cpp'
  'present/Sound.h|#include "present/Sound_state.h"|src/present/Sound.h:.*"present/Sound_state.h": present/Sound_state.h is the test-only header of src/present/Sound.cpp'
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  printf '%s\n' "$line" >>"$work/src/$file"
  if out=$("$check" "$work/src" "$allow" 2>&1); then
    echo "FAIL: planting '$line' in $file passed"; failed=1
  elif ! grep -qE -- "$want" <<<"${out//$work\//}"; then
    echo "FAIL: planting '$line' in $file: expected /$want/, got:"; echo "$out"; failed=1
  fi
  cp "$root/src/$file" "$work/src/$file"
done

# A listed include that is gone must be struck from the list.
sed -i '/#include "screens\/Log.h"/d' "$work/src/present/Win.cpp"
out=$("$check" "$work/src" "$allow" 2>&1) && { echo "FAIL: a stale line of the list passed"; failed=1; }
grep -q 'src/present/Win.cpp -> screens/Log.h" is listed but no longer included' <<<"$out" ||
  { echo "FAIL: the stale line is not named: $out"; failed=1; }
cp "$root/src/present/Win.cpp" "$work/src/present/Win.cpp"

# A unit's test-only header that its own .cpp does not include is checked against nothing.
sed -i '/#include "present\/Sound_state.h"/d' "$work/src/present/Sound.cpp"
out=$("$check" "$work/src" "$allow" 2>&1) && { echo "FAIL: a test-only header its unit leaves out passed"; failed=1; }
grep -q 'src/present/Sound_state.h: src/present/Sound.cpp does not include it' <<<"$out" ||
  { echo "FAIL: the test-only header left out is not named: $out"; failed=1; }
exit $failed
