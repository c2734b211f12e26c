#!/usr/bin/env bash
# Builds the menu movie if needed and runs its tests: the file checks and the
# movie itself in Ruffle inside Debian's headless Chromium. Screenshots land in
# build/movie/shots/. Ends with "N passed, N failed"; non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
out=build/movie

fail() {
  echo "movie tests: $1" >&2
  echo "0 passed, 1 failed"
  exit 1
}

movie/build.sh "$out" || fail "the movie did not build"

# The pinned player and driver; installed by scripts/setup.d/movie.sh, or here
# when a checkout has not been set up yet.
if ! node tests/movie/lock_check.mjs; then
  (cd tests/movie && npm ci --no-audit --no-fund --loglevel=error) || fail "npm ci failed in tests/movie"
fi

node tests/movie/movie_tests.mjs "$out"
