#!/usr/bin/env bash
# Runs the benchmarks that weigh the program against what a user would use
# instead, and prints their figures (ours / theirs): the MCP server against a
# TypeScript-SDK stdio server, the screenshot export against a vips pipeline and
# the PNG encode floor, the window's start-up against a bare web page (under a
# virtual display when there is none). The benchmarks are built first (make bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ "$build" = /* ]] || build="$root/$build"

# The SDK server runs on the SDK that the MCP client test installs from its lock file.
e2e_work="$build/tests/e2e/work"
mkdir -p "$e2e_work"
cp "$root/tests/e2e/package.json" "$root/tests/e2e/package-lock.json" "$e2e_work/"
if ! cmp -s "$e2e_work/package-lock.json" "$e2e_work/node_modules/.mq-installed-lock" 2>/dev/null; then
  if command -v npm >/dev/null 2>&1 && (cd "$e2e_work" && npm ci --no-audit --no-fund --loglevel=error); then
    cp "$e2e_work/package-lock.json" "$e2e_work/node_modules/.mq-installed-lock"
  else
    echo "(the SDK could not be installed: the MCP comparison is skipped)" >&2
  fi
fi

echo "== MCP server"
"$build/bench/mcp_roundtrip_bench" --compare-only
echo
echo "== Screenshot export"
"$build/bench/imaging_export_bench" "${MQ_BENCH_EXPORT_ROUNDS:-7}"
echo
echo "== Window start-up"
if [[ ! -x "$build/bench/startup_bench" ]]; then
  echo "(this build has no window: start-up is not measured)"
elif [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  "$build/bench/startup_bench"
else
  xvfb-run -a "$build/bench/startup_bench"
fi
