#!/usr/bin/env bash
# Runs one journey under a virtual display: run.sh JOURNEY BINARY SHOTS_DIR [NODE_DIR].
# With NODE_DIR, the official MCP SDK pinned by tests/e2e is installed there first
# (`npm ci`, only when missing or when the lock file changed), for the journey's
# MCP client. Exits 77 (skipped) when xvfb-run, the Python WebSocket client or,
# for an MCP journey, Node and its packages are missing.
set -euo pipefail
src_dir=$(cd "$(dirname "$0")" && pwd)
journey=$1
binary=$2
shots=$3
node_dir=${4:-}

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipping the journey" >&2
  exit 77
fi
# Debian's client, whatever python3 comes first on PATH.
python=/usr/bin/python3
if ! "$python" -c 'import websocket' 2>/dev/null; then
  echo "python3-websocket is not installed: skipping the journey" >&2
  exit 77
fi
extra=()
if [[ -n "$node_dir" ]]; then
  if ! command -v node >/dev/null 2>&1; then
    echo "node is not installed: skipping the journey" >&2
    exit 77
  fi
  mkdir -p "$node_dir"
  cp "$src_dir/../e2e/package.json" "$src_dir/../e2e/package-lock.json" "$src_dir/mcp_call.mjs" "$node_dir/"
  if ! cmp -s "$node_dir/package-lock.json" "$node_dir/node_modules/.mq-installed-lock" 2>/dev/null; then
    if ! command -v npm >/dev/null 2>&1 ||
      ! (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error); then
      echo "the MCP SDK cannot be installed (no npm or no registry): skipping the journey" >&2
      exit 77
    fi
    cp "$node_dir/package-lock.json" "$node_dir/node_modules/.mq-installed-lock"
  fi
  extra=("$node_dir")
fi
mkdir -p "$shots"
exec xvfb-run -a "$python" "$src_dir/${journey}_journey.py" "$binary" "$shots" "${extra[@]}"
