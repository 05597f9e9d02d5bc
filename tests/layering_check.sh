#!/usr/bin/env bash
# Fails on an #include that runs up the engine's folders (kit -> core -> archive -> script ->
# present -> screens -> game; files directly in src/ on top) unless tests/layering.allow lists it,
# on any include of src/game from below it, and on a listed leaf header that includes the engine.
# A unit's test-only header FOLDER/UNIT_state.h (state it keeps to itself, declared for the tests)
# is included by FOLDER/UNIT.cpp, so the compiler checks it against the definitions, and by no
# other file of src/ but src/game/Reset.cpp, which resets every unit through them.
# Usage: layering_check.sh SRC_DIR ALLOW_FILE
set -euo pipefail
src=${1:?SRC_DIR}
allow=${2:?ALLOW_FILE}
[[ -d $src && -r $allow ]] || { echo "layering: no $src or $allow" >&2; exit 2; }

# Every quoted include in src/, as "FILE:LINE:TEXT" with FILE relative to the parent of src/.
includes=$(cd "$src/.." && grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$(basename "$src")" || true)
# Every test-only header, relative to src/.
states=$(cd "$src" && find . -name '*_state.h' | sed 's|^\./||' | sort | tr '\n' ' ')

awk -v allowfile="$allow" -v srcname="$(basename "$src")" -v states="$states" '
  BEGIN {
    n = split("kit core archive script present screens game", order, " ")
    for (i = 1; i <= n; i++) rank[order[i]] = i
    while ((getline line < allowfile) > 0) {
      sub(/#.*/, "", line)
      if (line ~ /^[[:space:]]*$/) continue
      if (split(line, f, " ") == 2 && f[1] == "leaf") { leaf[f[2]] = 1; continue }
      if (split(line, f, " ") != 3 || f[2] != "->") {
        printf "%s: cannot read the line \"%s\"\n", allowfile, line; bad = 1; continue
      }
      allowed[f[1] " -> " f[3]] = 1
    }
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); lineno = rest; sub(/:.*/, "", lineno)
    header = rest; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    # The folder of the including file: src/FOLDER/... ; a file directly in src/ is on top.
    k = split(file, p, "/"); from = (k > 2) ? p[2] : "top"
    if (from != "top" && !(from in rank)) { print file ": " from " is not an engine folder"; bad = 1; next }
    fromrank = (from == "top") ? n + 1 : rank[from]
    to = header; sub(/\/.*/, "", to)
    where = file ":" lineno ": #include \"" header "\""
    if (!(to in rank) || header !~ /\//) {
      print where ": not named by its engine folder (kit, core, ..., game)"; bad = 1; next
    }
    # A test-only header belongs to the .cpp of its name.
    if (header ~ /_state\.h$/) {
      unit = header; sub(/_state\.h$/, ".cpp", unit)
      if (file != srcname "/" unit && file != srcname "/game/Reset.cpp") {
        print where ": " header " is the test-only header of " srcname "/" unit "; only it and the tests include it"
        bad = 1; next
      }
      if (file == srcname "/" unit) ownstate[header] = 1
    }
    # A leaf may include only itself (the .cpp its own header).
    own = file; sub("^" srcname "/", "", own); sub(/\.cpp$/, ".h", own)
    if ((own in leaf) && header != own) {
      print where ": " own " is a leaf and includes nothing else of the engine"; bad = 1
    }
    if (rank[to] <= fromrank) next
    if (to == "game") {
      print where ": only src/main.cpp may include src/game"; bad = 1; next
    }
    if ((file " -> " header) in allowed) { used[file " -> " header] = 1; next }
    print where ": includes upward (" from " -> " to "); move the name down, or list it with its reason in " allowfile
    bad = 1
  }
  END {
    ns = split(states, st, " ")
    for (i = 1; i <= ns; i++) if (!(st[i] in ownstate)) {
      unit = st[i]; sub(/_state\.h$/, ".cpp", unit)
      print srcname "/" st[i] ": " srcname "/" unit " does not include it, so nothing checks it against the definitions"; bad = 1
    }
    # A listed include that is gone leaves room for a new one unseen: the list must stay exact.
    for (key in allowed) if (!(key in used)) {
      print allowfile ": \"" key "\" is listed but no longer included; remove the line"; bad = 1
    }
    exit bad ? 1 : 0
  }
' <<<"$includes"
