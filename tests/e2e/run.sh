#!/usr/bin/env bash
# Runs the MCP client test: installs the pinned SDK into the build folder with
# `npm ci` (only when missing or when the lock file changed), then drives the
# server binary with it, and the test server with the media library when given. Exits 77 (skipped) when npm cannot install the packages.
set -euo pipefail
src_dir=$(cd "$(dirname "$0")" && pwd)
work_dir=$1
binary=$2
library_binary=${3:-}

mkdir -p "$work_dir"
cp "$src_dir/package.json" "$src_dir/package-lock.json" "$src_dir"/*.mjs "$work_dir/"
cd "$work_dir"
if ! cmp -s package-lock.json node_modules/.mq-installed-lock 2>/dev/null; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "npm is not installed: skipping the MCP client test" >&2
    exit 77
  fi
  if ! npm ci --no-audit --no-fund --loglevel=error; then
    echo "npm ci failed (no registry?): skipping the MCP client test" >&2
    exit 77
  fi
  cp package-lock.json node_modules/.mq-installed-lock
fi
MQ_BINARY="$binary" node mcp_client_test.mjs
if [[ -n "$library_binary" ]]; then
  MQ_LIBRARY_BINARY="$library_binary" node library_client_test.mjs
fi
