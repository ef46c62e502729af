#!/usr/bin/env bash
# Runs the MCP client test: installs the pinned SDK into the build folder with
# `npm ci` (only when missing or when the lock file changed), then drives the
# server binary with it, and the test server with the media library when given.
# Exits 77 (skipped) when Node is missing or npm cannot install the packages; under
# CI (CI=true) that fails instead.
set -euo pipefail
src_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/missing_tool.sh
source "$src_dir/../support/missing_tool.sh"
work_dir=$1
binary=$2
library_binary=${3:-}

mkdir -p "$work_dir"
cp "$src_dir/package.json" "$src_dir/package-lock.json" "$src_dir"/*.mjs "$work_dir/"
cd "$work_dir"
if ! command -v node >/dev/null 2>&1; then
  missing_tool "node is not installed: skipping the MCP client test"
fi
if ! cmp -s package-lock.json node_modules/.mq-installed-lock 2>/dev/null; then
  if ! command -v npm >/dev/null 2>&1; then
    missing_tool "npm is not installed: skipping the MCP client test"
  fi
  if ! npm ci --no-audit --no-fund --loglevel=error; then
    missing_tool "npm ci failed (no registry?): skipping the MCP client test"
  fi
  cp package-lock.json node_modules/.mq-installed-lock
fi
MQ_BINARY="$binary" node mcp_client_test.mjs
if [[ -n "$library_binary" ]]; then
  MQ_LIBRARY_BINARY="$library_binary" node library_client_test.mjs
fi
