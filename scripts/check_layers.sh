#!/usr/bin/env bash
# Fails when a source file includes a file of a layer that cmake/layers.txt does
# not allow it to include (a layer may include itself and the layers it names), or,
# inside a layer whose folders the table orders, a file of a folder above its own.
# A file of an ordered layer that lies in none of its folders fails too, so that a
# new folder is given its place. Prints one line per offending include or file.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -- '*.h' '*.cpp' | awk '
  FNR == NR {
    # An order row may go on over indented lines.
    if ($0 ~ /^order[ \t]/) {
      split($0, head, ":")
      split(head[1], words, " ")
      order_of = words[2]
      ordered[order_of] = 1
      add_folders(head[2])
    } else if ($0 ~ /^[ \t]+[^ \t#]/ && order_of != "") {
      add_folders($0)
    } else if ($0 ~ /^[a-z]/) {
      order_of = ""
      split($0, parts, "|")
      split(parts[1], head, ":")
      name = head[1]; gsub(/ /, "", name)
      n = split(head[2], dirs, " ")
      for (i = 1; i <= n; i++) owner[dirs[i]] = name
      allowed[name " " name] = 1
      m = split(parts[2], deps, " ")
      for (i = 1; i <= m; i++) allowed[name " " deps[i]] = 1
    } else {
      order_of = ""
    }
    next
  }
  function add_folders(text,    m, i, dirs) {
    m = split(text, dirs, " ")
    for (i = 1; i <= m; i++) { rank[dirs[i]] = ++folders; folder_layer[dirs[i]] = order_of }
  }
  # The entry of `table` that is the longest folder prefix of `path`, or "".
  function longest(path, table,    best, dir) {
    best = ""
    for (dir in table) {
      if ((path == dir || index(path, dir "/") == 1) && length(dir) > length(best)) best = dir
    }
    return best
  }
  function layer_of(path,    dir) {
    dir = longest(path, owner)
    return dir == "" ? "" : owner[dir]
  }
  # The ordered folder of `path` inside its layer `layer`, or "".
  function folder_of(path, layer,    dir) {
    dir = longest(path, rank)
    return (dir != "" && folder_layer[dir] == layer) ? dir : ""
  }
  { files[$0] = 1 }
  END {
    bad = 0
    for (file in files) {
      from = layer_of(file)
      if (from == "") continue
      from_folder = ""
      if (from in ordered) {
        from_folder = folder_of(file, from)
        if (from_folder == "") {
          printf "%s: in none of the folders of layer %s\n", file, from
          bad = 1
        }
      }
      line_no = 0
      while ((getline line < file) > 0) {
        line_no++
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        target = line
        sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
        to = layer_of(target)
        if (to == "") continue
        if (!((from " " to) in allowed)) {
          printf "%s:%d: layer %s includes %s (layer %s)\n", file, line_no, from, target, to
          bad = 1
          continue
        }
        if (to != from || from_folder == "") continue
        to_folder = folder_of(target, to)
        if (to_folder != "" && rank[to_folder] <= rank[from_folder]) continue
        printf "%s:%d: folder %s includes %s (%s)\n", file, line_no, from_folder, target,
               to_folder == "" ? "in none of the folders of layer " to : "folder " to_folder ", above it"
        bad = 1
      }
      close(file)
    }
    if (bad) {
      print "Includes against the layer or folder order of cmake/layers.txt." > "/dev/stderr"
      exit 1
    }
  }
' cmake/layers.txt -
