#!/usr/bin/env bash
# Runs one journey under a virtual display and a session bus of its own:
# run.sh JOURNEY BINARY SHOTS_DIR [ARGUMENTS…], the arguments passed on to the
# journey. For the MCP journey the first argument is a folder where the official
# MCP SDK pinned by tests/e2e is installed first (`npm ci`, only when missing or
# when the lock file changed), for the journey's MCP client. Exits 77 (skipped) when xvfb-run, the Python WebSocket client or,
# for an MCP journey, Node and its packages are missing; under CI (CI=true) that
# fails instead.
set -euo pipefail
src_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/missing_tool.sh
source "$src_dir/../support/missing_tool.sh"
journey=$1
binary=$2
shots=$3
shift 3

if ! command -v xvfb-run >/dev/null 2>&1; then
  missing_tool "xvfb-run is not installed: skipping the journey"
fi
# Debian's client, whatever python3 comes first on PATH.
python=/usr/bin/python3
if ! "$python" -c 'import websocket' 2>/dev/null; then
  missing_tool "python3-websocket is not installed: skipping the journey"
fi
if [[ "$journey" == mcp ]]; then
  node_dir=$1
  if ! command -v node >/dev/null 2>&1; then
    missing_tool "node is not installed: skipping the journey"
  fi
  mkdir -p "$node_dir"
  cp "$src_dir/../e2e/package.json" "$src_dir/../e2e/package-lock.json" "$src_dir/mcp_call.mjs" "$node_dir/"
  if ! cmp -s "$node_dir/package-lock.json" "$node_dir/node_modules/.mq-installed-lock" 2>/dev/null; then
    if ! command -v npm >/dev/null 2>&1 ||
      ! (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error); then
      missing_tool "the MCP SDK cannot be installed (no npm or no registry): skipping the journey"
    fi
    cp "$node_dir/package-lock.json" "$node_dir/node_modules/.mq-installed-lock"
  fi
fi
for tool in dbus-run-session gnome-keyring-daemon gdbus; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
mkdir -p "$shots"
# The keyring the journey starts lives on this private bus, never the user's.
exec xvfb-run -a dbus-run-session -- "$python" -B "$src_dir/${journey}_journey.py" "$binary" "$shots" "$@"
