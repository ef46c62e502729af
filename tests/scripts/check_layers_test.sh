#!/usr/bin/env bash
# The include check over small trees of its own: a table of layers and folder
# orders like cmake/layers.txt, a few files, and one include planted per case.
# Each case says whether the check passes and, when it fails, the line it prints.
# Usage: check_layers_test.sh <path of scripts/check_layers.sh>
set -euo pipefail
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A layer `low` below a layer `top`, whose folders are ordered: base, then mid
# (its subfolder mid/deep on its own row, above up), then up.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts" "$work/tree/cmake"
  cp "$checker" "$work/tree/scripts/check_layers.sh"
  cat > "$work/tree/cmake/layers.txt" <<'TABLE'
# layer : folders | may include
low     : src/low   |
top     : src/top   | low

# order <layer> : folders, bottom to top
order top : src/top/base src/top/mid
            src/top/up src/top/mid/deep
TABLE
  local file
  for file in src/low/a.h src/top/base/b.h src/top/mid/c.h src/top/up/d.h src/top/mid/deep/e.h; do
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '#pragma once\n' > "$work/tree/$file"
  done
  # What the order allows: each folder includes its own and those before it.
  printf '#include "src/low/a.h"\n' >> "$work/tree/src/top/base/b.h"
  printf '#include "src/top/base/b.h"\n#include "src/top/mid/c.h"\n' >> "$work/tree/src/top/up/d.h"
  printf '#include "src/top/up/d.h"\n' >> "$work/tree/src/top/mid/deep/e.h"
}

run_case() {
  local name=$1 file=$2 include=$3 expected=$4
  make_tree
  if [[ -n "$file" ]]; then
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '#include "%s"\n' "$include" >> "$work/tree/$file"
  fi
  (cd "$work/tree" && git init -q && git add -A)
  local out status=0
  out=$("$work/tree/scripts/check_layers.sh" 2>&1) || status=$?
  if [[ -z "$expected" ]]; then
    if ((status != 0)); then
      printf 'FAIL %s: the check failed:\n%s\n' "$name" "$out"
      return 1
    fi
  elif ((status == 0)) || [[ "$out" != *"$expected"* ]]; then
    printf 'FAIL %s: wanted a failure naming\n  %s\ngot (exit %d):\n%s\n' "$name" "$expected" "$status" "$out"
    return 1
  fi
  printf 'ok   %s\n' "$name"
}

failed=0
while IFS='|' read -r name file include expected; do
  run_case "$name" "$file" "$include" "$expected" || failed=1
done <<'CASES'
the tree as it is|||
a folder includes its own folder|src/top/mid/x.h|src/top/mid/c.h|
a folder includes the folder above it|src/top/base/b.h|src/top/mid/c.h|src/top/base/b.h:3: folder src/top/base includes src/top/mid/c.h (folder src/top/mid, above it)
the last folder of a continued row counts|src/top/up/d.h|src/top/mid/deep/e.h|folder src/top/up includes src/top/mid/deep/e.h (folder src/top/mid/deep, above it)
a subfolder on its own row is not its parent|src/top/mid/c.h|src/top/mid/deep/e.h|folder src/top/mid includes src/top/mid/deep/e.h
a file in none of the folders|src/top/loose.h|src/low/a.h|src/top/loose.h: in none of the folders of layer top
an include of a file in none of the folders|src/top/up/d.h|src/top/loose.h|(in none of the folders of layer top)
a layer below includes one above|src/low/a.h|src/top/base/b.h|src/low/a.h:2: layer low includes src/top/base/b.h (layer top)
CASES
exit "$failed"
