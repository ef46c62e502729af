# shellcheck shell=bash
# Sourced by the test scripts. `missing_tool MESSAGE` ends a test that cannot run
# because a tool is missing: skipped (77) on a developer's machine, failed under CI
# (CI=true), which installs every tool, so that a skip there cannot hide a broken
# set-up.
missing_tool() {
  echo "$1" >&2
  if [[ "${CI:-}" == true ]]; then
    echo "CI=true: a missing tool fails the test instead of skipping it" >&2
    exit 1
  fi
  exit 77
}
