#!/usr/bin/env bash
# Fails when a source file includes a file of a layer that cmake/layers.txt does
# not allow it to include (a layer may include itself and the layers it names).
# Prints one line per offending include.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -- '*.h' '*.cpp' | awk '
  FNR == NR {
    if ($0 ~ /^[a-z]/) {
      split($0, parts, "|")
      split(parts[1], head, ":")
      name = head[1]; gsub(/ /, "", name)
      n = split(head[2], dirs, " ")
      for (i = 1; i <= n; i++) owner[dirs[i]] = name
      allowed[name " " name] = 1
      m = split(parts[2], deps, " ")
      for (i = 1; i <= m; i++) allowed[name " " deps[i]] = 1
    }
    next
  }
  function layer_of(path,    best, best_len, dir) {
    best = ""; best_len = 0
    for (dir in owner) {
      if ((path == dir || index(path, dir "/") == 1) && length(dir) > best_len) {
        best = owner[dir]; best_len = length(dir)
      }
    }
    return best
  }
  { files[$0] = 1 }
  END {
    bad = 0
    for (file in files) {
      from = layer_of(file)
      if (from == "") continue
      line_no = 0
      while ((getline line < file) > 0) {
        line_no++
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        target = line
        sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
        to = layer_of(target)
        if (to == "" || (from " " to) in allowed) continue
        printf "%s:%d: layer %s includes %s (layer %s)\n", file, line_no, from, target, to
        bad = 1
      }
      close(file)
    }
    if (bad) {
      print "Includes against the layer order of cmake/layers.txt." > "/dev/stderr"
      exit 1
    }
  }
' cmake/layers.txt -
